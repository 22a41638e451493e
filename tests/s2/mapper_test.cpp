// The constellations by their geometry (unit mean energy, the rings' ratios, Gray coding
// where the standard's figures have it, the APSK rings' labels), and interleaving and
// mapping against the reference's column-and-row matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "s2/mapper.h"
#include "tests/reference/s2_reference.h"
#include "tests/support/random_bytes.h"

namespace {

TEST(S2Constellations, Geometry) {
    for (const auto& m : kS2Modcods) {
        const auto points = S2ConstellationPoints(m.constellation, m.rate);
        ASSERT_EQ(points.size(), 1u << S2BitsPerSymbol(m.constellation));
        double energy = 0;
        for (const auto& p : points) energy += std::norm(p);
        EXPECT_NEAR(energy / static_cast<double>(points.size()), 1.0, 1e-12) << int(m.number);
        if (m.constellation == S2Constellation::Apsk16) {
            // Labels 1100 to 1111 on the inner ring.
            for (unsigned v = 0; v < 16; ++v)
                EXPECT_NEAR(std::abs(points[v]) / std::abs(points[12]), v >= 12 ? 1.0 : m.gamma1, 1e-12) << v;
        }
        if (m.constellation == S2Constellation::Apsk32) {
            // Inner ring 10001, 10011, 10101, 10111; middle ring 00000 to 00111 and 10000 to
            // 10110 even; the rest outer.
            const double r1 = std::abs(points[17]);
            for (unsigned v = 0; v < 32; ++v) {
                const bool inner = v >= 16 && v < 24 && (v & 1);
                const bool middle = v < 8 || (v >= 16 && v < 24 && !(v & 1));
                EXPECT_NEAR(std::abs(points[v]) / r1, inner ? 1.0 : middle ? m.gamma1 : m.gamma2, 1e-12) << v;
            }
        }
    }
    // QPSK: the first bit the sign of I, the second of Q. 8PSK: neighbours differ in one bit.
    const auto qpsk = S2ConstellationPoints(S2Constellation::Qpsk, S2CodeRate::R1_2);
    for (unsigned v = 0; v < 4; ++v) {
        EXPECT_NEAR(qpsk[v].real(), (v & 2) ? -std::sqrt(0.5) : std::sqrt(0.5), 1e-12);
        EXPECT_NEAR(qpsk[v].imag(), (v & 1) ? -std::sqrt(0.5) : std::sqrt(0.5), 1e-12);
    }
    const auto psk8 = S2ConstellationPoints(S2Constellation::Psk8, S2CodeRate::R3_5);
    EXPECT_NEAR(std::arg(psk8[0]), std::atan(1.0), 1e-12);  // 000 at pi/4
    for (unsigned a = 0; a < 8; ++a)
        for (unsigned b = 0; b < 8; ++b)
            if (a != b && std::abs(psk8[a] - psk8[b]) < 0.8) {
                EXPECT_EQ(__builtin_popcount(a ^ b), 1) << a << " " << b;
            }
}

TEST(S2Mapper, InterleavingAndMappingMatchTheReference) {
    std::mt19937 rng(13);
    struct Case {
        S2Constellation c;
        S2CodeRate rate;
    };
    // 8PSK 3/5 reads its columns the other way round: it is here beside another 8PSK rate.
    const Case cases[] = {{S2Constellation::Qpsk, S2CodeRate::R1_4},   {S2Constellation::Psk8, S2CodeRate::R3_5},
                          {S2Constellation::Psk8, S2CodeRate::R2_3},   {S2Constellation::Apsk16, S2CodeRate::R8_9},
                          {S2Constellation::Apsk32, S2CodeRate::R3_4}, {S2Constellation::Apsk32, S2CodeRate::R9_10}};
    for (const auto& c : cases)
        for (auto size : {S2FrameSize::Normal, S2FrameSize::Short}) {
            if (size == S2FrameSize::Short && c.rate == S2CodeRate::R9_10) continue;
            const auto params = MakeS2FrameParams(size, c.c, c.rate, false);
            const auto frame = RandomBytes(rng, static_cast<std::size_t>(params.nldpc) / 8);
            CS2Mapper mapper(params);
            std::vector<std::complex<float>> got(mapper.Symbols());
            mapper.Map(frame.data(), got.data());
            const auto expected = reference::S2Map(reference::BytesToBits(frame.data(), frame.size()), c.c, c.rate);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_LT(std::abs(std::complex<double>(got[i]) - expected[i]), 1e-6)
                    << int(params.modcod) << " symbol " << i;
        }
}

}  // namespace
