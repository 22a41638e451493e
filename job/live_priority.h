// What a live conversion asks of the system to keep up on a loaded machine: its memory locked
// (no page to fault in while the transmitter waits) and real-time scheduling for its threads
// (taken before the writer thread starts, which inherits it).
#pragma once

#include <string>

// Takes what the system allows; returns what it refused, as the live report says it ("no
// real-time priority (not permitted: ...)"), or "" when everything was granted.
std::string TakeLivePriority();
