// The I/O floor of a conversion: reads the input in large chunks and writes the three
// outputs at their exact sizes (1632, 1632 and 3264 bytes per complete 1504-byte group),
// with no coding at all. No converter can beat it on the same disk.
//
//   io_floor FILE   writes FILE204, FILE_interleave and FILEIQ, as vardelin-convert does
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kGroup = 1504, kRsBlock = 1632;
constexpr std::size_t kGroupsPerChunk = 256;

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "io_floor: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
    std::exit(1);
}

void WriteAll(int fd, const std::uint8_t* p, std::size_t n, const std::string& path) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) Fail("cannot write", path);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Fills buf from fd as far as the file goes; returns the bytes read.
std::size_t ReadFull(int fd, std::uint8_t* buf, std::size_t n, const std::string& path) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) Fail("cannot read", path);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: io_floor FILE\n"
                             "Reads FILE and writes FILE204, FILE_interleave and FILEIQ at the sizes a\n"
                             "conversion gives them, without coding: the I/O floor of a conversion.\n");
        return 2;
    }
    const std::string in = argv[1];
    const std::string names[3] = {in + "204", in + "_interleave", in + "IQ"};
    const int input = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) Fail("cannot open", in);
    int outputs[3];
    for (int k = 0; k < 3; ++k) {
        outputs[k] = ::open(names[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outputs[k] < 0) Fail("cannot create", names[k]);
    }
    std::vector<std::uint8_t> ts(kGroupsPerChunk * kGroup), rs(kGroupsPerChunk * kRsBlock), iq(2 * rs.size());
    for (;;) {
        const std::size_t groups = ReadFull(input, ts.data(), ts.size(), in) / kGroup;
        if (groups == 0) break;
        // Touch the bytes as a converter would, so that the outputs carry the input.
        std::memcpy(rs.data(), ts.data(), groups * kGroup);
        std::memcpy(iq.data(), ts.data(), groups * kGroup);
        WriteAll(outputs[0], rs.data(), groups * kRsBlock, names[0]);
        WriteAll(outputs[1], rs.data(), groups * kRsBlock, names[1]);
        WriteAll(outputs[2], iq.data(), 2 * groups * kRsBlock, names[2]);
        if (groups < kGroupsPerChunk) break;
    }
    for (int k = 2; k >= 0; --k)
        if (::close(outputs[k]) != 0) Fail("cannot close", names[k]);
    ::close(input);
    return 0;
}
