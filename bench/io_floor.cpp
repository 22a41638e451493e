// The I/O floor of a conversion: reads the input in large chunks and writes the three
// outputs at their exact sizes (1632, 1632 and 3264 bytes per complete 1504-byte group),
// with no coding at all. No converter can beat it on the same disk.
//
//   io_floor FILE             writes FILE204, FILE_interleave and FILEIQ, as vardelin-convert does
//   io_floor --samples B FILE writes FILE.sigmf-data, B bytes for each of the 13056 symbols of a
//                             group at rate 1/2, and a small FILE.sigmf-meta, as
//                             vardelin-convert --iq-only --samples F --sps N does (B = N times
//                             8, 4 or 2 bytes for cf32, cs16, cs8)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kGroup = 1504, kRsBlock = 1632;
constexpr std::size_t kGroupsPerChunk = 256;
constexpr std::size_t kSymbolsPerGroup = 4 * 2 * kRsBlock;  // rate 1/2: two bits per bit, four symbols a byte
constexpr std::size_t kSamplePiece = std::size_t{1} << 20;  // what vardelin-convert writes at a time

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

// Reads the input and writes bytesPerSymbol bytes for each symbol its groups give, in pieces
// as the converter writes them, and a metadata file of a few hundred bytes.
int Samples(const std::string& in, std::size_t bytesPerSymbol) {
    const std::string data = in + ".sigmf-data", meta = in + ".sigmf-meta";
    const int input = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) Fail("cannot open", in);
    const int output = ::open(data.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) Fail("cannot create", data);
    std::vector<std::uint8_t> ts(kGroupsPerChunk * kGroup), piece(kSamplePiece);
    for (;;) {
        const std::size_t groups = ReadFull(input, ts.data(), ts.size(), in) / kGroup;
        if (groups == 0) break;
        std::memcpy(piece.data(), ts.data(), std::min(piece.size(), groups * kGroup));
        for (std::size_t left = groups * kSymbolsPerGroup * bytesPerSymbol; left != 0;) {
            const std::size_t n = std::min(left, piece.size());
            WriteAll(output, piece.data(), n, data);
            left -= n;
        }
        if (groups < kGroupsPerChunk) break;
    }
    if (::close(output) != 0) Fail("cannot close", data);
    const int m = ::open(meta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m < 0) Fail("cannot create", meta);
    const std::string text(600, ' ');
    WriteAll(m, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), meta);
    if (::close(m) != 0) Fail("cannot close", meta);
    ::close(input);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--samples") == 0 && std::atoi(argv[2]) > 0 && argv[3][0] != '-')
        return Samples(argv[3], static_cast<std::size_t>(std::atoi(argv[2])));
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: io_floor FILE\n"
                     "       io_floor --samples BYTES_PER_SYMBOL FILE\n"
                     "Reads FILE and writes FILE204, FILE_interleave and FILEIQ at the sizes a\n"
                     "conversion gives them, without coding: the I/O floor of a conversion.\n"
                     "With --samples, writes FILE.sigmf-data at BYTES_PER_SYMBOL bytes for each\n"
                     "symbol of the rate 1/2 code, and FILE.sigmf-meta: the floor of\n"
                     "vardelin-convert --iq-only --samples.\n");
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
