// The Windows console as the command-line programs need it: arguments in UTF-8, standard
// streams that carry bytes, what counts as a terminal, and Ctrl-C. Built on Windows only; on
// Linux the programs use the POSIX calls directly.
#pragma once

#include <string>

// Replaces argc and argv with the UTF-8 arguments of the program's UTF-16 command line, so
// that names outside the ANSI code page arrive whole. The strings live as long as the process.
void UseUtf8Arguments(int& argc, char**& argv);

// Standard input and output in binary mode: no CR inserted before LF, no end at Ctrl-Z.
void UseBinaryStandardStreams();

// A console the program writes to shows UTF-8 (the names in messages) and understands the
// escape sequences of the progress line; the console's own code page is put back at the end.
void UseUtf8Console();

// Whether descriptor fd is a console (the NUL device is not, though the C runtime says so).
bool IsConsole(int fd);

// Whether path names the console (CON, CONOUT$) where binary output would end up.
bool IsConsoleName(const std::string& path);

// On Ctrl-C, Ctrl-Break, closing the console, logoff or shutdown: runs handler, then the
// program ends as it would have without it. Called on the console's own control thread.
void OnConsoleTermination(void (*handler)() noexcept);
