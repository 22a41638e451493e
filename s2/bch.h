// The BCH outer code: Kbch bits of a BBFRAME, then the remainder of their polynomial times
// x^(Nbch-Kbch) divided by the generator g(x), the product of the standard's first t
// polynomials g1..gt for the frame size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/modcod.h"

// The standard's g1..g12 for one frame size, each as its coefficients: bit k is x^k.
// Degree 16 for normal frames, 14 for short ones.
const std::array<std::uint32_t, 12>& S2BchPolynomials(S2FrameSize size);

class CS2BchEncoder {
public:
    CS2BchEncoder(S2FrameSize size, int t);

    int ParityBits() const { return m_degree; }
    // in: kbch / 8 bytes, first bit in the first byte's MSB; parity: ParityBits() / 8 bytes.
    void Encode(const std::uint8_t* in, std::size_t kbchBytes, std::uint8_t* parity) const;

private:
    using Register = std::array<std::uint64_t, 3>;  // remainder at the top of 192 bits
    static constexpr int kSlices = 8;               // input bytes a step
    int m_degree;
    // m_tables[k][v]: the remainder of v(x) x^(degree + 8k), the register's step for a byte v
    // with k bytes after it in the same word; k = 0 alone is the byte-at-a-time table.
    std::vector<std::array<Register, 256>> m_tables;
};
