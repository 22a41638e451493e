#include "framework/file/pipe.h"

// The write end of an anonymous pipe has no read access, and PeekNamedPipe needs it: the unread
// bytes cannot be asked for, and a live output on Windows is paced by the wall clock. The
// buffer's size is fixed when the pipe is made, by whoever made it.
std::optional<std::uint64_t> PipeUnreadBytes(int) { return std::nullopt; }

std::uint64_t EnlargePipe(int, std::uint64_t) { return 0; }
