// PL framing: the PLS code's distance, the header against the reference's bits, pilots in
// their places, the gold-code scrambling for several codes, the dummy frame.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "s2/mapper.h"
#include "s2/pl_framer.h"
#include "tests/reference/s2_reference.h"

namespace {

using Symbols = std::vector<std::complex<float>>;

void ExpectNear(const Symbols& got, const std::vector<std::complex<double>>& expected, const std::string& what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_LT(std::abs(std::complex<double>(got[i]) - expected[i]), 1e-6) << what << " symbol " << i;
}

TEST(S2PlsCode, AnyTwoCodesDifferInAtLeast32Bits) {
    for (unsigned a = 0; a < 128; ++a)
        for (unsigned b = a + 1; b < 128; ++b)
            ASSERT_GE(__builtin_popcountll(S2PlsCode(a >> 2, a & 2, a & 1) ^ S2PlsCode(b >> 2, b & 2, b & 1)), 32)
                << a << " " << b;
}

TEST(S2PlsCode, HeaderBitsMatchTheReference) {
    for (unsigned v = 0; v < 128; ++v) {
        const auto bits = reference::S2PlHeaderBits(static_cast<int>(v >> 2), v & 2, v & 1);
        const std::uint64_t code = S2PlsCode(static_cast<std::uint8_t>(v >> 2), v & 2, v & 1);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(bits[26 + static_cast<std::size_t>(i)], (code >> (63 - i)) & 1) << v;
    }
}

std::vector<std::complex<double>> RandomSlots(std::mt19937& rng, int slots) {
    std::vector<std::complex<double>> data(static_cast<std::size_t>(slots) * 90);
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto& d : data) d = {static_cast<float>(u(rng)), static_cast<float>(u(rng))};
    return data;
}

TEST(S2PlFramer, FramesMatchTheReference) {
    std::mt19937 rng(17);
    struct Case {
        S2FrameSize size;
        S2Constellation c;
        S2CodeRate rate;
        std::uint32_t gold;
    };
    const Case cases[] = {{S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, 0},
                          {S2FrameSize::Short, S2Constellation::Psk8, S2CodeRate::R3_4, 1},
                          {S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R8_9, 131071},
                          {S2FrameSize::Short, S2Constellation::Apsk16, S2CodeRate::R2_3, 262142}};
    for (const auto& c : cases)
        for (bool pilots : {false, true}) {
            const auto params = MakeS2FrameParams(c.size, c.c, c.rate, pilots);
            const auto data = RandomSlots(rng, params.slots);
            const Symbols dataF(data.begin(), data.end());
            CS2PlFramer framer(params, c.gold);
            Symbols got(framer.FrameSymbols());
            framer.Frame(dataF.data(), got.data());
            std::vector<std::complex<double>> rounded(dataF.begin(), dataF.end());
            ExpectNear(got, reference::S2PlFrame(rounded, params.modcod, c.size == S2FrameSize::Short, pilots, c.gold),
                       "modcod " + std::to_string(params.modcod) + " pilots " + std::to_string(pilots));
            // From symbol values, each point looked up already turned.
            std::vector<std::uint8_t> values(data.size());
            std::vector<std::complex<double>> points(data.size());
            const auto constellation = S2ConstellationPoints(c.c, c.rate);
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = static_cast<std::uint8_t>(rng() % constellation.size());
                const auto p = constellation[values[i]];
                points[i] = {static_cast<float>(p.real()), static_cast<float>(p.imag())};
            }
            framer.FrameValues(values.data(), got.data());
            ExpectNear(got, reference::S2PlFrame(points, params.modcod, c.size == S2FrameSize::Short, pilots, c.gold),
                       "values, modcod " + std::to_string(params.modcod) + " pilots " + std::to_string(pilots));
            Symbols dummy(kS2DummyFrameSymbols);
            framer.DummyFrame(dummy.data());
            ExpectNear(dummy, reference::S2PlFrame({}, 0, false, false, c.gold), "dummy");
        }
}

TEST(S2PlFramer, PilotsAfterEvery16SlotsAndTheHeaderUnscrambled) {
    // With zero data and gold code 0, unscrambled pilots would be the only non-zero symbols:
    // undoing the reference's rotation finds them at 90 + 1440 k + 16 x 90 ... on each period.
    const auto params = MakeS2FrameParams(S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_4, true);
    CS2PlFramer framer(params, 0);
    Symbols zeros(static_cast<std::size_t>(params.slots) * 90), out(framer.FrameSymbols());
    framer.Frame(zeros.data(), out.data());
    const auto r = reference::S2PlScrambling(0, out.size() - 90);
    int pilotSymbols = 0;
    for (std::size_t i = 90; i < out.size(); ++i) {
        const std::size_t k = i - 90, inPeriod = k % (16 * 90 + 36);
        const bool pilot = inPeriod >= 16 * 90;
        const auto unscrambled = std::complex<double>(out[i]) * std::polar(1.0, -r[k] * 3.14159265358979323846 / 2);
        if (pilot) {
            ++pilotSymbols;
            ASSERT_NEAR(unscrambled.real(), std::sqrt(0.5), 1e-6) << i;
            ASSERT_NEAR(unscrambled.imag(), std::sqrt(0.5), 1e-6) << i;
        } else {
            ASSERT_EQ(out[i], std::complex<float>(0, 0)) << i;
        }
    }
    EXPECT_EQ(pilotSymbols, 22 * 36);
    // The SOF's first symbols: bits 0, 1, 1 at positions 0 (diagonal), 1 and 2.
    const float h = static_cast<float>(std::sqrt(0.5));
    EXPECT_NEAR(out[0].real(), h, 1e-6f);
    EXPECT_NEAR(out[0].imag(), h, 1e-6f);
    EXPECT_NEAR(out[1].real(), h, 1e-6f);
    EXPECT_NEAR(out[1].imag(), -h, 1e-6f);
    EXPECT_NEAR(out[2].real(), -h, 1e-6f);
    EXPECT_NEAR(out[2].imag(), -h, 1e-6f);
}

TEST(S2PlFramer, GoldCodeOutOfRangeIsRefused) {
    const auto params = MakeS2FrameParams(S2FrameSize::Short, S2Constellation::Qpsk, S2CodeRate::R1_2, false);
    EXPECT_THROW(CS2PlFramer(params, 262143), std::invalid_argument);
    EXPECT_NO_THROW(CS2PlFramer(params, 262142));
}

}  // namespace
