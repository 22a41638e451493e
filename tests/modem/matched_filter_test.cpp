// The receiver's matched filter on the modulator's own samples: the symbols come back at
// the stated level whatever the rate, format or call sizes; and the noise channel adds what
// its Eb/N0 says.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "modem/channel_noise.h"
#include "modem/matched_filter.h"
#include "tests/s2/shaped_symbols.h"
#include "tests/modem/modem_run.h"

namespace {

using modem_test::RandomSymbols;
using modem_test::RunModulator;

struct Rates {
    std::uint64_t sampleRate, symbolRate;
};

std::vector<std::int8_t> Filter(const MatchedFilterConfig& config, const std::vector<std::uint8_t>& bytes,
                                std::mt19937& rng) {
    CMatchedFilter filter(config);
    std::vector<std::int8_t> soft;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - pos, 1 + rng() % 700);
        filter.Feed(bytes.data() + pos, n, soft);
        pos += n;
    }
    filter.Finish(soft);
    return soft;
}

TEST(MatchedFilter, GivesEachSymbolAtTheStatedLevelInCallsOfAnySize) {
    std::mt19937 rng(5);
    const auto symbols = RandomSymbols(rng, 3000);
    for (const Rates rates : {Rates{2, 1}, Rates{4, 1}, Rates{7, 1}, Rates{5, 2}, Rates{2000000, 333000}}) {
        for (SampleFormat format : {SampleFormat::kCf32, SampleFormat::kCs16, SampleFormat::kCs8}) {
            ModulatorConfig mc;
            mc.format = format;
            mc.sampleRate = rates.sampleRate;
            mc.symbolRate = rates.symbolRate;
            mc.backoffDb = 1;
            CModulator modulator(mc);
            const auto bytes = RunModulator(modulator, symbols, false, [&] { return 1 + rng() % 500; });

            MatchedFilterConfig config;
            config.format = format;
            config.up = modulator.Up();
            config.down = modulator.Down();
            config.symbolAmplitude = modulator.Gain();
            config.symbols = symbols.size();
            const auto soft = Filter(config, bytes, rng);
            ASSERT_EQ(soft.size(), 2 * symbols.size());
            // The filter's truncation and the format's rounding move a value a little. The
            // recording starts at the first symbol's peak and ends with the last one's
            // period, so the symbols within half a filter span of either end lose part of
            // their pulse: right in sign only.
            const int tolerance = format == SampleFormat::kCs8 ? 4 : 2;
            for (std::size_t k = 0; k < symbols.size(); ++k) {
                const int wantI = symbols[k].i ? -kSoftLevel : kSoftLevel;
                const int wantQ = symbols[k].q ? -kSoftLevel : kSoftLevel;
                const bool whole = k >= 12 && k + 12 < symbols.size();
                ASSERT_NEAR(soft[2 * k], wantI, whole ? tolerance : kSoftLevel - 1)
                    << rates.sampleRate << "/" << rates.symbolRate << " " << k;
                ASSERT_NEAR(soft[2 * k + 1], wantQ, whole ? tolerance : kSoftLevel - 1)
                    << rates.sampleRate << "/" << rates.symbolRate << " " << k;
            }

            // Without the count, every symbol whose peak is in the samples.
            config.symbols = 0;
            EXPECT_EQ(Filter(config, bytes, rng), soft);
        }
    }
}

TEST(MatchedFilter, RefusesWhatCannotDescribeARecording) {
    MatchedFilterConfig good;
    good.symbolAmplitude = 0.5;
    EXPECT_NO_THROW(CMatchedFilter{good});
    for (auto bad : {+[](MatchedFilterConfig& c) { c.up = 3, c.down = 2; }, +[](MatchedFilterConfig& c) { c.down = 0; },
                     +[](MatchedFilterConfig& c) { c.symbolAmplitude = 0; },
                     +[](MatchedFilterConfig& c) { c.rolloff = 0; }, +[](MatchedFilterConfig& c) { c.span = 23; }}) {
        MatchedFilterConfig c = good;
        bad(c);
        EXPECT_THROW(CMatchedFilter{c}, std::invalid_argument);
    }
}

// The error rate of uncoded QPSK symbols through the noise channel and the matched filter
// is the textbook one, Q(sqrt(Es/N0)) per bit: the noise is calibrated.
TEST(NoiseChannel, GivesTheTextbookErrorRateForItsEbN0) {
    std::mt19937 rng(9);
#ifdef __SANITIZE_ADDRESS__
    const std::size_t n = 20000;
#else
    const std::size_t n = 200000;
#endif
    const auto symbols = RandomSymbols(rng, n);
    for (SampleFormat format : {SampleFormat::kCf32, SampleFormat::kCs16}) {
        ModulatorConfig mc;
        mc.format = format;
        mc.sampleRate = 3;
        mc.backoffDb = 20;  // room for the noise in cs16
        CModulator modulator(mc);
        auto bytes = RunModulator(modulator, symbols, false, [] { return 4096; });
        const double amplitude = modulator.Gain() * FullScale(format);
        for (double ebN0 : {2.0, 5.0}) {
            auto noisy = bytes;
            CNoiseChannel noise(format, NoiseSigma(ebN0, 2 * 0.5 * 188.0 / 204.0, 3, amplitude), 77);
            noise.Apply(noisy.data(), noisy.size());
            EXPECT_EQ(noise.Clipped(), 0u);
            MatchedFilterConfig config;
            config.format = format;
            config.up = 3;
            config.symbolAmplitude = modulator.Gain();
            config.symbols = n;
            const auto soft = Filter(config, noisy, rng);
            std::size_t errors = 0;
            for (std::size_t k = 0; k < n; ++k) errors += (soft[2 * k] < 0) != (symbols[k].i != 0) ? 1 : 0;
            const double esN0 = std::pow(10.0, ebN0 / 10) * 2 * 0.5 * 188 / 204;
            const double expected = 0.5 * std::erfc(std::sqrt(esN0 / 2));
            EXPECT_NEAR(static_cast<double>(errors) / n, expected,
                        0.08 * expected + 3 / std::sqrt(double(n)) * std::sqrt(expected))
                << ebN0;
        }
    }
}

TEST(NoiseChannel, IsTheSameForTheSameSeed) {
    std::vector<std::uint8_t> a(4000, 0), b(4000, 0), c(4000, 0);
    CNoiseChannel(SampleFormat::kCs16, 100, 1).Apply(a.data(), a.size());
    CNoiseChannel(SampleFormat::kCs16, 100, 1).Apply(b.data(), b.size());
    CNoiseChannel(SampleFormat::kCs16, 100, 2).Apply(c.data(), c.size());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// Points anywhere in the plane (an APSK ring, a PSK angle) come back as complex values in
// units of the symbol's amplitude: shaped here by direct convolution with the same pulse,
// read back through the filter in calls of any size.
TEST(MatchedFilter, GivesComplexSymbolsAtUnitScale) {
    std::mt19937 rng(41);
    constexpr int kSps = 4;
    constexpr double kAmplitude = 0.5, kRolloff = 0.2;
    std::uniform_real_distribution<double> angle(0, 6.283185307179586), radius(0.3, 1.3);
    std::vector<std::complex<float>> symbols(400);
    for (auto& v : symbols) v = std::complex<float>(std::polar(radius(rng), angle(rng)));
    const std::vector<float> samples = ShapeSymbols(symbols, kSps, kRolloff, kAmplitude);
    MatchedFilterConfig config;
    config.up = kSps;
    config.rolloff = kRolloff;
    config.delay = SrrcTapsCentre(kSps);
    config.symbolAmplitude = kAmplitude;
    config.symbols = symbols.size();
    CMatchedFilter filter(config);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    const std::size_t total = samples.size() * sizeof(float);
    std::vector<std::complex<float>> out;
    for (std::size_t pos = 0; pos < total;) {
        const std::size_t n = std::min<std::size_t>(total - pos, 1 + rng() % 700);
        filter.Feed(bytes + pos, n, out);
        pos += n;
    }
    filter.Finish(out);
    ASSERT_EQ(out.size(), symbols.size());
    for (std::size_t k = 0; k < symbols.size(); ++k)
        EXPECT_LT(std::abs(out[k] - symbols[k]), 0.02f) << k;
}

}  // namespace
