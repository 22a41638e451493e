// The PL scrambling sequence: for symbol i after a PLHEADER, Rn(i) quarter turns of the
// gold code n. One place for both the framer, which turns the symbols, and the deframer,
// which turns them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kS2GoldCodes = (1u << 18) - 1;  // n from 0 to 2^18 - 2

// Rn(0) .. Rn(length - 1), each 0 to 3. std::invalid_argument for a gold code out of range.
std::vector<std::uint8_t> S2PlScramblingTurns(std::uint32_t goldCode, std::size_t length);
