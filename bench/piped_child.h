// A program run as a child with its standard input and output on pipes to us: the benches
// that feed a program at a rate and read back what it makes of it.
#pragma once

#include <sys/types.h>

#include <optional>

struct PipedChild {
    pid_t pid = -1;
    int in = -1;   // our end of its standard input: we write, and close it to end its input
    int out = -1;  // our end of its standard output: we read
};

// Starts argv[0] (a path, or a name looked up on PATH) with the arguments argv[1..], ending in
// a null pointer. Nothing when the pipes or the process cannot be made; a program that
// cannot be run exits with status 127.
std::optional<PipedChild> StartPiped(char* const argv[]);
