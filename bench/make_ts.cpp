// Writes a transport-stream-shaped file for the benchmarks: 188-byte packets, sync byte
// 0x47, pseudo-random payload.
//
//   make_ts FILE MIB
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_ts FILE MIB\n");
        return 2;
    }
    const unsigned long long bytes = std::strtoull(argv[2], nullptr, 10) << 20;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> chunk(188 * 4096);
    unsigned long long state = 0x9E3779B97F4A7C15ull, written = 0;
    while (written < bytes) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            chunk[i] = i % 188 == 0 ? 0x47 : static_cast<unsigned char>(state);
        }
        const std::size_t n = bytes - written < chunk.size() ? static_cast<std::size_t>(bytes - written) : chunk.size();
        if (std::fwrite(chunk.data(), 1, n, f) != n) {
            std::perror(argv[1]);
            return 1;
        }
        written += n;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
