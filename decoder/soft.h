// Soft values: how the receiving half hands channel bits to the Viterbi decoder. One int8
// per channel bit, the I bit then the Q bit of each QPSK symbol, in time order as sent
// after puncturing: +127 means surely a 0 bit, -127 surely a 1, 0 no information. The
// matched filter, the receiver's carrier loop and the unpacking of hard "IQ" bytes all
// make them so.
#pragma once

#include <cstdint>

// A hard bit as a soft value: +127 for 0, -127 for 1.
constexpr std::int8_t HardToSoft(unsigned bit) { return bit & 1 ? std::int8_t{-127} : std::int8_t{127}; }

// A noiseless symbol's soft value from a measured signal. Leaves room for three standard
// deviations of noise at the lowest signal-to-noise ratio a link runs at (Es/N0 of 4 dB:
// sigma 0.63 of the level) before values clip at 127.
inline constexpr int kSoftLevel = 40;
