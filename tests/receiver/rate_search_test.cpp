// The symbol rate found from the samples alone: signals from our own modulator through the
// reference channel (carrier offset, clock error, noise at Eb/N0 6 dB), their rates found to
// within 0.1 % whatever the samples per symbol, and nothing in noise alone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "receiver/rate_search.h"
#include "tests/reference/channel_model.h"
#include "tests/support/channel_conditions.h"
#include "tests/support/receiver_signals.h"

using namespace receiver_test;

namespace {

std::vector<float> Floats(const std::vector<std::complex<double>>& samples) {
    std::vector<float> iq(2 * samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
        iq[2 * k] = static_cast<float>(samples[k].real());
        iq[2 * k + 1] = static_cast<float>(samples[k].imag());
    }
    return iq;
}

// A signal of random symbols at ebN0Db (rate 1/2) through the channel.
std::vector<std::complex<double>> Signal(std::uint64_t sampleRate, std::uint64_t symbolRate, std::size_t symbols,
                                         double offsetRs, double ppm, unsigned seed, double ebN0Db = 6) {
    const Modulated m = Modulate(RandomSymbols(symbols, seed), sampleRate, symbolRate);
    return reference::ApplyChannel(
        m.samples, ChannelFor(m, kRate1_2, {.offsetRs = offsetRs, .clockPpm = ppm, .phase = 0.7, .ebN0Db = ebN0Db, .seed = seed}));
}

}  // namespace

TEST(RateSearch, FindsTheRateWithinATenthOfAPercentAtAnySamplesPerSymbol) {
    struct Case {
        std::uint64_t sampleRate, symbolRate;
        double offsetRs, ppm;
    };
    const Case cases[] = {
        {2400000, 66000, 3.1, 0},       // 36 samples a symbol, far off centre
        {2400000, 333000, -1.2, 400},   // the RTL-SDR's usual case, its clock off
        {2400000, 1000000, 0.05, 0},    // 2.4 samples a symbol
        {10000000, 4000000, -0.1, -300}, // 2.5
        {1000000, 25000, 0.5, 0},       // the slowest looked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " S/s, " << c.symbolRate << " Bd");
        const std::vector<float> iq = Floats(Signal(c.sampleRate, c.symbolRate, 24000, c.offsetRs, c.ppm, 5));
        const double truth = double(c.symbolRate) / double(c.sampleRate) / (1 + c.ppm * 1e-6);
        const auto found = CRateSearch(25000.0 / double(c.sampleRate)).Find(iq.data(), iq.size() / 2);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].rate / truth, 1, 1e-3);
        EXPECT_NEAR(found[0].centre, c.offsetRs * double(c.symbolRate) / double(c.sampleRate), 0.05 * truth);
    }
}

TEST(RateSearch, FindsNothingInNoise) {
    std::vector<std::complex<double>> noise(1 << 20);
    reference::AddNoise(noise, 1, 3);
    const std::vector<float> iq = Floats(noise);
    EXPECT_TRUE(CRateSearch(0.01).Find(iq.data(), iq.size() / 2).empty());
}

// Three signals of different rates side by side in one band: each found at its own rate.
// Each brings its own noise: at 15 dB each, the fastest (its noise the smallest share of
// the sum) is left at about Eb/N0 6.5 dB.
TEST(RateSearch, TellsSignalsOfDifferentRatesApart) {
    const std::uint64_t fs = 2400000;
    const struct {
        std::uint64_t rate;
        double centreHz;
    } signals[] = {{250000, -700000}, {125000, 150000}, {500000, 600000}};
    std::vector<std::complex<double>> band;
    for (const auto& s : signals) {
        const auto one = Signal(fs, s.rate, 40000 * s.rate / 500000, s.centreHz / double(s.rate), 0, 9, 15);
        band.resize(std::max(band.size(), one.size()));
        for (std::size_t k = 0; k < one.size(); ++k) band[k] += one[k];
    }
    const std::vector<float> iq = Floats(band);
    const auto found = CRateSearch(0.01).Find(iq.data(), iq.size() / 2);
    ASSERT_EQ(found.size(), 3u);
    for (const auto& s : signals) {
        SCOPED_TRACE(s.rate);
        const double truth = double(s.rate) / double(fs);
        EXPECT_EQ(std::count_if(found.begin(), found.end(),
                                [&](const SignalGuess& g) {
                                    return std::fabs(g.rate / truth - 1) < 1e-3 &&
                                           std::fabs(g.centre - s.centreHz / double(fs)) < 0.05 * truth;
                                }),
                  1);
    }
}
