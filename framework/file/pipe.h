// A pipe as a live output sees it: how much of what was written its reader has not taken yet,
// which is the reader's own clock showing through, and room enough in it to ride out a stall.
#pragma once

#include <cstdint>
#include <optional>

// Bytes written into the pipe on descriptor fd (either end) that its reader has not read yet;
// nothing when fd is no pipe or the system cannot tell. Linux asks the pipe (FIONREAD); on
// Windows the write end of an anonymous pipe cannot be asked (PeekNamedPipe needs read
// access), so there it is always nothing and the wall clock paces.
std::optional<std::uint64_t> PipeUnreadBytes(int fd);

// Asks for a pipe buffer of about bytes where the system allows it (Linux: F_SETPIPE_SZ, up to
// /proc/sys/fs/pipe-max-size for an unprivileged process). Returns the buffer's size, or 0
// when fd is no pipe or the size is unknown.
std::uint64_t EnlargePipe(int fd, std::uint64_t bytes);
