// The BCH outer code decoded: the syndromes from the remainder of the received word by
// g(x) (zero for a codeword, the common case, at the cost of an encoding), then
// Berlekamp-Massey and a Chien search over GF(2^16) for normal frames, GF(2^14) for short
// ones, the field of g1, the minimal polynomial of alpha. Corrects up to t errors and says
// when a word holds more than it can correct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/bch.h"
#include "s2/modcod.h"

class CS2BchDecoder {
public:
    CS2BchDecoder(S2FrameSize size, int t);

    static constexpr int kUncorrectable = -1;
    // word: Nbch / 8 bytes (kbchBytes of message, then the parity), first bit in the first
    // byte's MSB, corrected in place. Returns the bits corrected, or kUncorrectable (the
    // word left as it came).
    int Decode(std::uint8_t* word, std::size_t kbchBytes) const;

private:
    std::uint32_t Multiply(std::uint32_t a, std::uint32_t b) const;

    CS2BchEncoder m_encoder;
    int m_t, m_m;
    std::uint32_t m_order;             // 2^m - 1
    std::vector<std::uint32_t> m_exp;  // alpha^i, i < 2 order
    std::vector<std::uint32_t> m_log;
};
