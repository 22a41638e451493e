// Convolutional byte deinterleaver, the inverse of CInterleaver (I = 12, M = 17).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Branch k delays its bytes by 17 x (11 - k) of its own calls, so every byte leaves
// 11 x 17 x 12 = 2244 stream positions after it would have entered the interleaver. Those
// first 2244 positions hold nothing the transmitter sent and are dropped: the output starts
// with the first byte of the interleaver's input.
class CDeinterleaver {
public:
    static constexpr std::size_t kDelay = 2244;

    CDeinterleaver();

    // Feeds n received bytes; writes the deinterleaved bytes they complete to out (at most
    // n bytes) and returns how many.
    std::size_t Deinterleave(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

private:
    std::vector<std::uint8_t> m_cells;     // every branch's ring, one after the other
    std::size_t m_start[12];              // where branch k's ring begins in m_cells
    std::size_t m_size[12];               // its length, 17 x (11 - k)
    std::size_t m_index[12] = {};         // its next cell
    unsigned m_branch = 0;                // branch of the next received byte
    std::size_t m_toSkip = kDelay;        // outputs still to drop
};
