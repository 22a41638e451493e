#include "s2/crc8.h"

#include <array>

namespace {
constexpr int kSlices = 8;  // input bytes a step

// kTables[k][v]: the CRC of byte v followed by k zero bytes.
constexpr std::array<std::array<std::uint8_t, 256>, kSlices> MakeTables() {
    std::array<std::array<std::uint8_t, 256>, kSlices> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = v;
        for (int b = 0; b < 8; ++b) r = (r & 0x80) ? ((r << 1) ^ kS2Crc8Polynomial) & 0xFF : (r << 1) & 0xFF;
        t[0][v] = static_cast<std::uint8_t>(r);
    }
    for (int k = 1; k < kSlices; ++k)
        for (unsigned v = 0; v < 256; ++v) t[k][v] = t[0][t[k - 1][v]];
    return t;
}
constexpr auto kTables = MakeTables();
}  // namespace

std::uint8_t S2Crc8(const std::uint8_t* data, std::size_t n) {
    std::uint8_t crc = 0;
    std::size_t i = 0;
    // Eight bytes a step, each through the table of the bytes after it, the lookups
    // independent of one another: a packet's CRC no longer waits byte on byte.
    for (; i + kSlices <= n; i += kSlices) {
        std::uint8_t x = kTables[kSlices - 1][crc ^ data[i]];
        for (int k = 1; k < kSlices; ++k) x ^= kTables[kSlices - 1 - k][data[i + static_cast<std::size_t>(k)]];
        crc = x;
    }
    for (; i < n; ++i) crc = kTables[0][crc ^ data[i]];
    return crc;
}
