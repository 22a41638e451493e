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

    // Feeds n received bytes; writes the deinterleaved bytes they complete to out (at most
    // n bytes) and returns how many.
    std::size_t Deinterleave(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

private:
    std::vector<std::uint8_t> m_cells;               // every branch's ring, one after the other
    std::size_t m_start[kInterleaverBranches];       // where branch k's ring begins in m_cells
    std::size_t m_size[kInterleaverBranches];        // its length, M x (I - 1 - k)
    std::size_t m_index[kInterleaverBranches] = {};  // its next cell
    unsigned m_branch = 0;                           // branch of the next received byte
    std::size_t m_toSkip = kDelay;                   // outputs still to drop
};
