// The complex-symbol modulator held to the reference written from the formulas, its level
// rule at the worst sequence, and the unshaped output at one sample per symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "modem/srrc.h"
#include "modem/symbol_modulator.h"
#include "tests/modem/modem_run.h"
#include "tests/reference/modulator.h"

namespace {

using modem_test::Decode;

// Points on three rings (radii 0.3, 0.8, 1.3 at odd angles): no component is +-1, so a
// level taken from QPSK would be wrong. The largest |I| or |Q| is 1.3 (angle 0 on the outer ring).
std::vector<std::complex<double>> RandomRingSymbols(std::mt19937& rng, std::size_t n) {
    std::vector<std::complex<double>> s(n);
    for (auto& x : s) {
        const double radius = 0.3 + 0.5 * (rng() % 3);
        const int k = static_cast<int>(rng() % 16);
        x = std::polar(radius, k * std::acos(-1.0) / 8);
    }
    return s;
}
constexpr double kRingPeak = 1.3;

std::vector<std::uint8_t> RunSymbols(CSymbolModulator& modulator, const std::vector<std::complex<double>>& symbols,
                              const std::function<std::size_t()>& nextCall) {
    std::vector<std::complex<float>> input(symbols.begin(), symbols.end());
    std::vector<std::uint8_t> out;
    const std::size_t bytes = modulator.BytesPerSample();
    for (std::size_t pos = 0; pos < input.size();) {
        const std::size_t n = std::min(nextCall(), input.size() - pos);
        const std::size_t at = out.size();
        out.resize(at + modulator.MaxSamples(n) * bytes);
        out.resize(at + modulator.Modulate(&input[pos], n, &out[at]) * bytes);
        pos += n;
    }
    const std::size_t at = out.size();
    out.resize(at + modulator.MaxFlushSamples() * bytes);
    out.resize(at + modulator.Flush(&out[at]) * bytes);
    return out;
}

struct Case {
    std::uint64_t sampleRate, symbolRate;
    double rolloff, backoffDb;
};

TEST(SymbolModulator, EveryFormatMatchesTheReferenceInCallsOfAnySize) {
    // DVB-S2's roll-offs, integer and rational rates (2 MS/s for 333 kS/s), a back-off; two
    // samples per symbol, whose mirrored taps are summed in pairs, at each roll-off.
    const Case cases[] = {
        {2, 1, 0.35, 0}, {4, 1, 0.25, 0}, {3, 1, 0.2, 2}, {5, 2, 0.2, 0}, {2000000, 333000, 0.25, 0},
        {8, 1, 0.35, 6}, {2, 1, 0.25, 3}, {2, 1, 0.2, 0},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        const auto input = RandomRingSymbols(rng, 1500);
        reference::ModulatorSettings settings;
        settings.sampleRate = c.sampleRate;
        settings.symbolRate = c.symbolRate;
        settings.rolloff = c.rolloff;
        settings.backoffDb = c.backoffDb;
        const auto expected = reference::Modulate(input, settings, kRingPeak);
        for (SampleFormat format : {SampleFormat::kCf32, SampleFormat::kCs16, SampleFormat::kCs8}) {
          std::vector<std::uint8_t> portable;
          for (CodePath path : SupportedCodePaths()) {
            ModulatorConfig config{format, c.sampleRate, c.symbolRate, c.rolloff, c.backoffDb};
            CSymbolModulator modulator(config, kRingPeak, path);
            // Calls from nothing to more than the modulator takes into its window at once.
            const auto bytes = RunSymbols(modulator, input, [&] { return rng() % 3 ? rng() % 9 : rng() % 5000; });
            const std::string what = std::to_string(c.sampleRate) + "/" + std::to_string(c.symbolRate) + " " +
                                     SampleFormatName(format) + " " + CodePathName(path);
            // Every path the same bytes as the portable one, which comes first.
            if (portable.empty()) portable = bytes;
            EXPECT_TRUE(bytes == portable) << what;
            const auto got = Decode(bytes, format);
            ASSERT_EQ(got.size(), expected.size()) << what;
            const double scale = FullScale(format);
            const double tolerance = format == SampleFormat::kCf32 ? 1e-5 : 1.0;
            for (std::size_t n = 0; n < got.size(); ++n) {
                ASSERT_NEAR(got[n].real(), expected[n].real() * scale, tolerance) << what << " sample " << n;
                ASSERT_NEAR(got[n].imag(), expected[n].imag() * scale, tolerance) << what << " sample " << n;
            }
          }
        }
    }
}

TEST(SymbolModulator, TheWorstSequenceReachesFullScaleAndNoMore) {
    for (std::uint64_t sps : {2, 4}) {
        ModulatorConfig config;
        config.sampleRate = sps;
        config.rolloff = 0.2;
        CSymbolModulator modulator(config, kRingPeak);
        // For every phase, 24 symbols matched to one sample: +-1.3 on I by the sign of the
        // pulse, and the same turned a quarter on Q.
        std::vector<std::complex<double>> input;
        for (std::uint64_t p = 0; p < sps; ++p)
            for (int j = 0; j < kSrrcSpanSymbols; ++j) {
                const double t = kSrrcSpanSymbols / 2 - 1 - j + static_cast<double>(p) / sps;
                const double sign = SrrcImpulse(t, 0.2) < 0 ? -1 : 1;
                input.emplace_back(sign * kRingPeak, sign * kRingPeak);
            }
        const auto got = Decode(RunSymbols(modulator, input, [] { return 11; }), SampleFormat::kCf32);
        double peakI = 0, peakQ = 0;
        for (auto v : got) {
            peakI = std::max(peakI, std::fabs(v.real()));
            peakQ = std::max(peakQ, std::fabs(v.imag()));
        }
        EXPECT_NEAR(peakI, 1.0, 1e-5) << sps;
        EXPECT_NEAR(peakQ, 1.0, 1e-5) << sps;
    }
}

TEST(SymbolModulator, OneSamplePerSymbolIsTheSymbolsScaled) {
    const std::complex<double> symbols[] = {{1.3, 0}, {-0.52, 0.52}, {0, -1.3}, {0.3, -0.1}};
    struct Expect {
        SampleFormat format;
        double backoffDb;
        double values[8];  // symbol / 1.3 x full scale x back-off, rounded for the integer formats
    };
    const Expect expects[] = {
        {SampleFormat::kCs8, 0, {127, 0, -51, 51, 0, -127, 29, -10}},  // -50.8, 29.31, -9.77
        // 6 dB down: 32767 x 0.501187 = 16422.37
        {SampleFormat::kCs16, 6, {16422, 0, -6569, 6569, 0, -16422, 3790, -1263}},
        {SampleFormat::kCf32, 0, {1, 0, -0.4, 0.4, 0, -1, 0.2307692, -0.0769231}},
    };
    for (const Expect& e : expects) {
        ModulatorConfig config{e.format, 333000, 333000, 0.35, e.backoffDb};
        CSymbolModulator modulator(config, kRingPeak);
        const auto got = Decode(RunSymbols(modulator, {std::begin(symbols), std::end(symbols)}, [] { return 3; }), e.format);
        ASSERT_EQ(got.size(), 4u) << SampleFormatName(e.format);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[k].real(), e.values[2 * k], 1e-6) << k;
            EXPECT_NEAR(got[k].imag(), e.values[2 * k + 1], 1e-6) << k;
        }
        EXPECT_NEAR(modulator.Gain(), std::pow(10.0, -e.backoffDb / 20) / 1.3, 1e-12);
    }
}

TEST(SymbolModulator, RefusesRatesBetweenOneAndTwoSamplesPerSymbol) {
    ModulatorConfig config{SampleFormat::kCf32, 3, 2, 0.35, 0};
    try {
        CSymbolModulator modulator(config, 1.0);
        FAIL() << "1.5 samples per symbol accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "the sample rate must be the symbol rate (the symbols unshaped) or at least twice it");
    }
    // The QPSK modulator has no unshaped output: its shaping is all it does.
    config.sampleRate = 2;
    EXPECT_THROW(CModulator{config}, std::invalid_argument);
    EXPECT_THROW(CSymbolModulator(ModulatorConfig{}, 0.0), std::invalid_argument);
}

}  // namespace
