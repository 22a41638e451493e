// Reed-Solomon RS(204,188, T = 8) parity register over GF(2^8), polynomial 0x11D.
#pragma once

#include <cstdint>

class CRsParity {
public:
    // Coefficients of g(x) = (x + λ^0)...(x + λ^15), λ = 2, from x^15 down to x^0;
    // the leading 1 of x^16 is implicit.
    // Defined (constexpr) in rs_parity.cpp alone, so that the per-CPU objects reading it
    // define no copy of their own.
    static const std::uint8_t kGenerator[16];

    // Feeds one byte into the 16-byte register reg[0..15] in place (reg[0] is sent first).
    static void RsStep(std::uint8_t* reg, std::uint8_t b);

    // Product in GF(2^8), shift-and-add bit by bit: the definition every table is held to.
    static std::uint8_t GfMul(std::uint8_t a, std::uint8_t c);

    // Row f of the product table: GfMul(f, kGenerator[i]) for i = 0..15.
    static const std::uint8_t* ProductRow(std::uint8_t f);
};
