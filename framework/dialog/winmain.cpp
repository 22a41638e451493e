// The program's entry point belongs to the framework: it starts the application object.
#include "framework/dialog/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
