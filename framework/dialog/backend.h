// What the back ends share at start-up; not for programs.
#pragma once

#include <string>
#include <vector>

namespace dialog_backend {

// Answers --help and --version (args[0]: the program as started); -1 when the program should start.
// prepareOutput, when given, is called before anything is printed.
int AnswerCommandLine(const std::vector<std::string>& args, void (*prepareOutput)() = nullptr);

// Runs the application object: InitInstance, the message loop when it asks for one, ExitInstance.
// A failure escaping them is shown. Returns the process exit code.
int RunApplication(int (*messageLoop)());

// The executable's file name without its extension (the back end's own).
std::string ExecutableBaseName();

}  // namespace dialog_backend
