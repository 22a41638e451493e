#include "s2/crc8.h"

#include <array>

namespace {
constexpr std::array<std::uint8_t, 256> MakeTable() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = v;
        for (int b = 0; b < 8; ++b) r = (r & 0x80) ? ((r << 1) ^ kS2Crc8Polynomial) & 0xFF : (r << 1) & 0xFF;
        t[v] = static_cast<std::uint8_t>(r);
    }
    return t;
}
constexpr auto kTable = MakeTable();
}  // namespace

std::uint8_t S2Crc8(const std::uint8_t* data, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = kTable[crc ^ data[i]];
    return crc;
}
