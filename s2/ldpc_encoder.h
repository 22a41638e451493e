// The LDPC inner code from the standard's address tables: information bit m adds into the
// parity accumulators (x + (m mod 360) q) mod (Nldpc - Kldpc) for each address x of its
// group's row, then each parity bit is the sum of its accumulator and the parity bit
// before it.
//
// Address x reaches, over a group's 360 bits, the accumulators x mod q + q s for
// s = x div q, x div q + 1, ... (mod 360): the group's bits turned by x div q and added
// into row x mod q of the accumulators laid out q rows of 360. The encoder works on those
// rows, a word at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/modcod.h"

class CS2LdpcEncoder {
public:
    CS2LdpcEncoder(S2FrameSize size, S2CodeRate rate);

    int InfoBits() const { return m_kldpc; }
    int ParityBits() const { return m_parityBits; }
    // info: Kldpc / 8 bytes, first bit in the first byte's MSB; parity: ParityBits() / 8 bytes.
    void Encode(const std::uint8_t* info, std::uint8_t* parity) const;

private:
    static constexpr int kWords = 6;  // 360 bits in 64-bit words, first bit in word 0's MSB
    struct Target {
        std::uint16_t row;    // x mod q
        std::uint16_t shift;  // x div q
    };
    int m_kldpc, m_parityBits, m_q;
    std::vector<Target> m_targets;          // every address of every row, in order
    std::vector<std::uint16_t> m_rowEnds;   // per group, the end of its targets
};
