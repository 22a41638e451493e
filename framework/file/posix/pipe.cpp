#include "framework/file/pipe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace {

bool IsPipe(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

std::optional<std::uint64_t> PipeUnreadBytes(int fd) {
    if (!IsPipe(fd)) return std::nullopt;
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) != 0 || unread < 0) return std::nullopt;
    return static_cast<std::uint64_t>(unread);
}

std::uint64_t EnlargePipe(int fd, std::uint64_t bytes) {
    if (!IsPipe(fd)) return 0;
#ifdef F_SETPIPE_SZ
    // Refused above the system's limit: halve until it is granted, never below what it has.
    const int now = fcntl(fd, F_GETPIPE_SZ);
    for (std::uint64_t want = bytes; now > 0 && want > static_cast<std::uint64_t>(now); want /= 2)
        if (const int got = fcntl(fd, F_SETPIPE_SZ, static_cast<int>(want)); got > 0)
            return static_cast<std::uint64_t>(got);
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
#else
    (void)bytes;
    return 0;
#endif
}
