#include "coder/rs_parity.h"

#include <array>

#include "coder/constants.h"

constexpr std::uint8_t CRsParity::kGenerator[16] = {59, 13, 104, 189, 68, 209, 30, 8, 163, 65, 41, 229, 98, 50, 36, 59};

namespace {

constexpr std::uint8_t MulBitwise(std::uint8_t a, std::uint8_t c) {
    unsigned p = 0;
    for (int bit = 7; bit >= 0; --bit) {
        p <<= 1;
        if ((c >> bit) & 1) p ^= a;
        if (p & 0x100) p ^= kGfPolynomial;
    }
    return static_cast<std::uint8_t>(p);
}

// Every feedback byte times every generator coefficient: one row per feedback value.
constexpr auto kProducts = [] {
    std::array<std::array<std::uint8_t, 16>, 256> t{};
    for (unsigned f = 0; f < 256; ++f)
        for (int i = 0; i < 16; ++i) t[f][i] = MulBitwise(static_cast<std::uint8_t>(f), CRsParity::kGenerator[i]);
    return t;
}();

}  // namespace

std::uint8_t CRsParity::GfMul(std::uint8_t a, std::uint8_t c) { return MulBitwise(a, c); }

const std::uint8_t* CRsParity::ProductRow(std::uint8_t f) { return kProducts[f].data(); }

void CRsParity::RsStep(std::uint8_t* reg, std::uint8_t b) {
    const std::uint8_t* row = kProducts[b ^ reg[0]].data();
    for (int i = 0; i < 15; ++i) reg[i] = reg[i + 1] ^ row[i];
    reg[15] = row[15];
}
