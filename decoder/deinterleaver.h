// Convolutional byte deinterleaver, the inverse of CInterleaver (I = 12, M = 17).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coder/constants.h"

// Branch k delays its bytes by M x (I - 1 - k) of its own calls, so every byte leaves
// kInterleaverDelay (2244) stream positions after it would have entered the interleaver.
// Those first positions hold nothing the transmitter sent and are dropped: the output
// starts with the first byte of the interleaver's input.
class CDeinterleaver {
public:
    static constexpr std::size_t kDelay = kInterleaverDelay;

    CDeinterleaver();
    static constexpr std::size_t kRing = 4096;  // received bytes kept: a power of two above kDelay

    // Feeds n received bytes; writes the deinterleaved bytes they complete to out (at most
    // n bytes) and returns how many.
    std::size_t Deinterleave(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

private:
    // The last kRing received bytes by stream position mod kRing: byte p of the output is
    // received byte p - lag of its branch.
    std::vector<std::uint8_t> m_ring;
    std::size_t m_position = 0;  // stream position of the next received byte
    std::size_t m_branch = 0;    // its branch, m_position mod I
};
