// The BCH generator polynomials by a property that owes nothing to the encoder: gi is the
// minimal polynomial of alpha^(2i-1), alpha a root of the primitive g1; and the encoder
// against the reference's long division at every rate of both frame sizes.
#include <gtest/gtest.h>

#include <random>

#include "s2/bch.h"
#include "tests/reference/s2_reference.h"
#include "tests/support/random_bytes.h"

namespace {

// Elements of GF(2^m) are held as the bits of a polynomial over GF(2), with bit k as the
// coefficient of x^k, reduced modulo poly.
struct Field {
    int m;
    std::uint32_t poly;  // g1, degree m
    // Shift-and-add multiplication: for each set bit i of b it adds a·x^i and reduces a as soon as
    // it reaches degree m. Only the low m bits of b are read, so both operands must already be
    // reduced.
    std::uint32_t Mul(std::uint32_t a, std::uint32_t b) const {
        std::uint32_t r = 0;
        for (int i = 0; i < m; ++i) {
            if ((b >> i) & 1) r ^= a;
            a <<= 1;
            if ((a >> m) & 1) a ^= poly;
        }
        return r;
    }
    // Square-and-multiply: for example, e = 5 (binary 101) gives r = a·a^4.
    std::uint32_t Pow(std::uint32_t a, std::uint32_t e) const {
        std::uint32_t r = 1;
        for (; e; e >>= 1, a = Mul(a, a))
            if (e & 1) r = Mul(r, a);
        return r;
    }
    // Evaluates g, a polynomial of degree up to m, at the field element x by XOR-summing x^k for
    // each set coefficient k.
    std::uint32_t Eval(std::uint32_t g, std::uint32_t x) const {
        std::uint32_t r = 0, power = 1;
        for (int k = 0; k <= m; ++k, power = Mul(power, x))
            if ((g >> k) & 1) r ^= power;
        return r;
    }
};

TEST(S2Bch, PolynomialsAreTheMinimalPolynomialsOfOddPowers) {
    for (auto size : {S2FrameSize::Normal, S2FrameSize::Short}) {
        const auto& g = S2BchPolynomials(size);
        const int m = size == S2FrameSize::Normal ? 16 : 14;
        const Field f{m, g[0]};
        // alpha = 2 is the polynomial x, a root of g1 in this field.
        const std::uint32_t order = (1u << m) - 1, alpha = 2;
        // g1 is primitive: alpha's order is 2^m - 1 and no less.
        EXPECT_EQ(f.Pow(alpha, order), 1u);
        // These are the prime factors of both orders: 65535 = 3·5·17·257 and 16383 = 3·43·127.
        // alpha^(order/p) ≠ 1 for every prime p that divides the order proves alpha's order is
        // exactly 2^m - 1. Primes that do not divide the order are skipped, so one list serves
        // both fields.
        for (std::uint32_t p : {3u, 5u, 17u, 257u, 43u, 127u})
            if (order % p == 0) {
                EXPECT_NE(f.Pow(alpha, order / p), 1u) << m << " " << p;
            }
        for (int i = 0; i < 12; ++i) {
            // g_i shifted right by m equals 1 only when bit m is set and no higher bit is, that
            // is, when the degree is exactly m.
            EXPECT_EQ(g[static_cast<std::size_t>(i)] >> m, 1u) << "degree of g" << i + 1;
            // gi must vanish at alpha^(2i-1); here i counts from 0, so the exponents run 1, 3, …,
            // 23.
            EXPECT_EQ(f.Eval(g[static_cast<std::size_t>(i)], f.Pow(alpha, static_cast<std::uint32_t>(2 * i + 1))), 0u)
                << "g" << i + 1 << " frame bits " << m;
        }
    }
}

TEST(S2Bch, EncoderMatchesLongDivisionAtEveryRate) {
    std::mt19937 rng(5);
    for (const auto& r : kS2CodeRates)
        for (auto size : {S2FrameSize::Normal, S2FrameSize::Short}) {
            const bool isShort = size == S2FrameSize::Short;
            // A shortKbch of 0 marks a rate that has no short frame.
            if (isShort && r.shortKbch == 0) continue;
            // Short frames use t = 12 at every rate; normal frames take t from the rate table.
            const int kbch = isShort ? r.shortKbch : r.normalKbch, t = isShort ? 12 : r.normalT;
            const auto message = RandomBytes(rng, static_cast<std::size_t>(kbch) / 8);
            CS2BchEncoder bch(size, t);
            // Each of the t roots adds a degree-m factor: for example, normal t = 10 gives 160
            // parity bits, which is 20 bytes.
            ASSERT_EQ(bch.ParityBits(), (isShort ? 14 : 16) * t);
            std::vector<std::uint8_t> parity(static_cast<std::size_t>(bch.ParityBits()) / 8);
            bch.Encode(message.data(), message.size(), parity.data());
            auto got = reference::BytesToBits(message.data(), message.size());
            const auto p = reference::BytesToBits(parity.data(), parity.size());
            got.insert(got.end(), p.begin(), p.end());
            // The encoder is systematic, so its output is compared as the message bits followed by
            // the parity bits.
            EXPECT_EQ(got, reference::S2BchEncode(reference::BytesToBits(message.data(), message.size()), size, t))
                << r.name << (isShort ? " short" : " normal");
        }
}

}  // namespace
