#include "s2/pl_scrambling.h"

#include <stdexcept>

std::vector<std::uint8_t> S2PlScramblingTurns(std::uint32_t goldCode, std::size_t length) {
    if (goldCode >= kS2GoldCodes) throw std::invalid_argument("the PL scrambling code must be below 262143");
    // The x and y m-sequences: x(i+18) = x(i+7) + x(i), from x(0) = 1; y(i+18) = y(i+10) +
    // y(i+7) + y(i+5) + y(i), from all ones. z(i) = x(i + n) + y(i);
    // Rn(i) = 2 z(i + 131072) + z(i).
    const std::size_t period = kS2GoldCodes, half = 131072;
    std::vector<std::uint8_t> x(period), y(half + length);
    std::uint32_t rx = 1, ry = 0x3FFFF;  // bit k: x(i + k)
    for (std::size_t i = 0; i < period; ++i) {
        x[i] = rx & 1;
        rx = (rx >> 1) | ((((rx >> 7) ^ rx) & 1) << 17);
    }
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = ry & 1;
        ry = (ry >> 1) | ((((ry >> 10) ^ (ry >> 7) ^ (ry >> 5) ^ ry) & 1) << 17);
    }
    const auto z = [&](std::size_t i) { return x[(i + goldCode) % period] ^ y[i]; };
    std::vector<std::uint8_t> turns(length);
    for (std::size_t i = 0; i < length; ++i) turns[i] = static_cast<std::uint8_t>(2u * z(i + half) + z(i));
    return turns;
}
