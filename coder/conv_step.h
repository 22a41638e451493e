// The convolutional code one byte at a time on a bare state: what the encoder class runs,
// and what every fast path falls back on where its blocks do not fit. Defined out of line
// in portable code, so that the per-CPU files may call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coder/constants.h"

// Bits one EncodeByte call delivered on each of I and Q, right-aligned: the earliest
// in time is bit count - 1, the latest bit 0.
struct EncodedBits {
    std::uint32_t i = 0;
    std::uint32_t q = 0;
    int count = 0;
};

// Everything an encoder carries from one call to the next.
struct ConvState {
    std::uint32_t r = 0;        // input bits, newest in bit 0
    std::uint32_t p = 0;        // input bits in r not yet consumed by the puncturer
    std::uint32_t iqBits = 0;   // symbol pairs delivered but not yet written, right-aligned
    std::uint32_t iqPairs = 0;  // how many (0..3)
};

// Shifts b into the state and returns the punctured I and Q bits it completes (see
// CConvEncoder::EncodeByte).
EncodedBits EncodeByteOn(ConvState& state, std::uint8_t b, RateCode rate);

// Appends `count` symbol pairs (bits count-1..0 of i and q, earliest first) to the pending
// symbols of state and writes every completed byte to out; returns the bytes written.
std::size_t AppendIqPairs(ConvState& state, std::uint32_t i, std::uint32_t q, int count, std::uint8_t* out);
