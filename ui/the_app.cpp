// The program's one application object, made before the framework's start-up runs.
#include "ui/converter_app.h"

CConverterApp theApp;
