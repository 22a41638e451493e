/*
 * Builds the BCH generator g(x) by multiplying the standard's first t polynomials for the frame
 * size, then computes the parity as the remainder of the message times x^degree divided by g(x).
 * The remainder lives top-aligned in a 192-bit register of three words. m_tables holds precomputed
 * remainders, so Encode absorbs eight input bytes a step and takes the leftover bytes one at a
 * time. S2BchPolynomials exposes the same polynomial tables to other code.
 */
#include "s2/bch.h"

#include <stdexcept>

namespace {
// Each exponent sets bit e; every degree here is at most 16, so 32 bits suffice.
constexpr std::uint32_t Poly(std::initializer_list<int> exponents) {
    std::uint32_t v = 0;
    for (int e : exponents) v |= 1u << e;
    return v;
}

constexpr std::array<std::uint32_t, 12> kNormal = {
    Poly({0, 2, 3, 5, 16}),
    Poly({0, 1, 4, 5, 6, 8, 16}),
    Poly({0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 16}),
    Poly({0, 2, 4, 6, 9, 11, 12, 14, 16}),
    Poly({0, 1, 2, 3, 5, 8, 9, 10, 11, 12, 16}),
    Poly({0, 2, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16}),
    Poly({0, 2, 5, 6, 8, 9, 10, 11, 13, 15, 16}),
    Poly({0, 1, 2, 5, 6, 8, 9, 12, 13, 14, 16}),
    Poly({0, 5, 7, 9, 10, 11, 16}),
    Poly({0, 1, 2, 5, 7, 8, 10, 12, 13, 14, 16}),
    Poly({0, 2, 3, 5, 9, 11, 12, 13, 16}),
    Poly({0, 1, 5, 6, 7, 9, 11, 12, 16}),
};
constexpr std::array<std::uint32_t, 12> kShort = {
    Poly({0, 1, 3, 5, 14}),
    Poly({0, 6, 8, 11, 14}),
    Poly({0, 1, 2, 6, 9, 10, 14}),
    Poly({0, 4, 7, 8, 10, 12, 14}),
    Poly({0, 2, 4, 6, 8, 9, 11, 13, 14}),
    Poly({0, 3, 7, 8, 9, 13, 14}),
    Poly({0, 2, 5, 6, 7, 10, 11, 13, 14}),
    Poly({0, 5, 8, 9, 10, 11, 14}),
    Poly({0, 1, 2, 3, 9, 10, 14}),
    Poly({0, 3, 6, 9, 11, 12, 14}),
    Poly({0, 4, 11, 12, 14}),
    Poly({0, 1, 2, 3, 5, 6, 7, 8, 10, 13, 14}),
};

// Bit k of the 192-bit register, counted from the top: bit 0 is word 0's MSB.
void SetTopBit(std::array<std::uint64_t, 3>& r, int k) { r[k / 64] |= std::uint64_t{1} << (63 - k % 64); }

// n must be from 1 to 63, because a shift by 64 is undefined; whole-word moves are done by
// reindexing instead, as Encode does.
void ShiftLeft(std::array<std::uint64_t, 3>& r, int n) {
    r[0] = (r[0] << n) | (r[1] >> (64 - n));
    r[1] = (r[1] << n) | (r[2] >> (64 - n));
    r[2] <<= n;
}
}  // namespace

const std::array<std::uint32_t, 12>& S2BchPolynomials(S2FrameSize size) {
    return size == S2FrameSize::Normal ? kNormal : kShort;
}

CS2BchEncoder::CS2BchEncoder(S2FrameSize size, int t) : m_tables(kSlices) {
    if (t < 1 || t > 12) throw std::invalid_argument("BCH t out of range");
    // g(x) = g1(x) ... gt(x), coefficients in a bit vector, bit k = x^k.
    std::vector<std::uint8_t> g{1};
    for (int i = 0; i < t; ++i) {
        const std::uint32_t gi = S2BchPolynomials(size)[static_cast<std::size_t>(i)];
        std::vector<std::uint8_t> product(g.size() + 32, 0);
        // Multiplication over GF(2): each set term of g adds a shifted copy of gi, with XOR as the
        // addition.
        for (std::size_t a = 0; a < g.size(); ++a)
            if (g[a])
                for (int b = 0; b < 32; ++b)
                    if ((gi >> b) & 1) product[a + static_cast<std::size_t>(b)] ^= 1;
        while (!product.empty() && product.back() == 0) product.pop_back();
        g = product;
    }
    m_degree = static_cast<int>(g.size()) - 1;
    // The register holds at most 192 bits, and parity is written in whole bytes; with t = 12 the
    // degree is 12 * 16 = 192 for normal frames and 12 * 14 = 168 for short ones.
    if (m_degree % 8 != 0 || m_degree > 192) throw std::logic_error("BCH generator degree");
    // g without its x^degree term, x^(degree-1) at the register's top bit.
    Register low{};
    // The x^degree term is left implicit: when a 1 shifts out of the top, XORing in the lower
    // terms is the reduction by g.
    for (int k = 0; k < m_degree; ++k)
        if (g[static_cast<std::size_t>(k)]) SetTopBit(low, m_degree - 1 - k);
    for (unsigned v = 0; v < 256; ++v) {
        Register r{};
        // With byte v at the top, eight shift-and-reduce steps give the remainder of v(x) times
        // x^degree.
        r[0] = std::uint64_t{v} << 56;
        for (int b = 0; b < 8; ++b) {
            const bool top = r[0] >> 63;
            ShiftLeft(r, 1);
            if (top)
                for (int w = 0; w < 3; ++w) r[w] ^= low[w];
        }
        m_tables[0][v] = r;
    }
    // One zero byte more after each: shift the remainder on through the byte table.
    for (int k = 1; k < kSlices; ++k)
        for (unsigned v = 0; v < 256; ++v) {
            // Shifting one more byte and reducing the byte that leaves the top through table 0
            // gives the remainder for one more trailing zero byte.
            Register r = m_tables[static_cast<std::size_t>(k - 1)][v];
            const Register& t = m_tables[0][r[0] >> 56];
            ShiftLeft(r, 8);
            for (int w = 0; w < 3; ++w) r[w] ^= t[w];
            m_tables[static_cast<std::size_t>(k)][v] = r;
        }
}

void CS2BchEncoder::Encode(const std::uint8_t* in, std::size_t kbchBytes, std::uint8_t* parity) const {
    Register r{};
    std::size_t i = 0;
    // Eight bytes a step: they meet only the register's top word, and each byte's share of the
    // remainder comes from its own table, so the lookups do not wait on one another.
    for (; i + kSlices <= kbchBytes; i += kSlices) {
        // The input is XORed into the register's top word first, while r[1] and r[2] move up by a
        // whole word.
        std::uint64_t top = r[0];
        for (int b = 0; b < kSlices; ++b) top ^= std::uint64_t{in[i + static_cast<std::size_t>(b)]} << (56 - 8 * b);
        Register next{r[1], r[2], 0};
        for (int b = 0; b < kSlices; ++b) {
            // Byte b has 7 - b bytes after it in this step, hence table kSlices - 1 - b.
            const Register& t = m_tables[static_cast<std::size_t>(kSlices - 1 - b)][(top >> (56 - 8 * b)) & 0xFF];
            for (int w = 0; w < 3; ++w) next[w] ^= t[w];
        }
        r = next;
    }
    for (; i < kbchBytes; ++i) {
        // The byte-wise step: the top byte XOR the input byte selects the remainder to add after
        // the shift.
        const Register& t = m_tables[0][(r[0] >> 56) ^ in[i]];
        ShiftLeft(r, 8);
        r[0] ^= t[0];
        r[1] ^= t[1];
        r[2] ^= t[2];
    }
    // The parity is the register's top degree/8 bytes, MSB first, with byte i taken from word i /
    // 8.
    for (int i = 0; i < m_degree / 8; ++i) parity[i] = static_cast<std::uint8_t>(r[i / 8] >> (56 - 8 * (i % 8)));
}
