// The reference channel's impairments for real dishes, checked on their own before any
// receiver meets them: the phase noise follows its mask, a drift moves the carrier as
// stated, a spur and a neighbour sit where and as strong as they are told to.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/reference/channel_model.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Welch's estimate of the two-sided power density of x (per Hz), Hann windows of size
// overlapping by half, bins 0 ... size / 2.
std::vector<double> Density(const std::vector<std::complex<double>>& x, double sampleRate, std::size_t size) {
    std::vector<double> sum(size / 2 + 1, 0.0);
    double windowPower = 0;
    for (std::size_t k = 0; k < size; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(k) / static_cast<double>(size));
        windowPower += w * w;
    }
    std::size_t segments = 0;
    for (std::size_t at = 0; at + size <= x.size(); at += size / 2, ++segments) {
        std::vector<std::complex<double>> block(size);
        for (std::size_t k = 0; k < size; ++k)
            block[k] = x[at + k] * (0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(k) / static_cast<double>(size)));
        reference::Fft(block);
        for (std::size_t k = 0; k <= size / 2; ++k) sum[k] += std::norm(block[k]);
    }
    for (double& s : sum) s /= static_cast<double>(segments) * windowPower * sampleRate;
    return sum;
}

}  // namespace

TEST(ChannelModel, FftMatchesTheDefinition) {
    std::vector<std::complex<double>> x(16);
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = {std::sin(0.3 * static_cast<double>(k * k)), std::cos(1.7 * static_cast<double>(k))};
    auto y = x;
    reference::Fft(y);
    for (std::size_t f = 0; f < x.size(); ++f) {
        std::complex<double> direct = 0;
        for (std::size_t k = 0; k < x.size(); ++k)
            direct += x[k] * std::polar(1.0, -2 * kPi * static_cast<double>(f * k) / 16.0);
        EXPECT_NEAR(std::abs(y[f] - direct), 0, 1e-9) << f;
    }
}

// The phase's spectrum lies on the mask, one band of frequencies at a time, from where the
// mask falls steeply to where it is flat.
TEST(ChannelModel, PhaseNoiseFollowsItsMask) {
    const double sampleRate = 666000;
    const auto phase = reference::PhaseNoise(reference::kSatelliteMask, sampleRate, 1 << 20, 3);
    std::vector<std::complex<double>> x(phase.begin(), phase.end());
    const std::size_t size = 8192;
    const auto density = Density(x, sampleRate, size);
    const double binHz = sampleRate / static_cast<double>(size);
    for (double f : {400.0, 1e3, 3e3, 1e4, 3e4, 1e5, 3e5}) {
        // Mean over bins within 10 % of f: the estimate of each bin scatters by a dB or two.
        double measured = 0, mask = 0;
        int bins = 0;
        for (auto k = static_cast<std::size_t>(0.9 * f / binHz); k <= static_cast<std::size_t>(1.1 * f / binHz) && k < density.size(); ++k) {
            measured += density[k];
            mask += std::pow(10.0, reference::MaskLevel(reference::kSatelliteMask, static_cast<double>(k) * binHz) / 10);
            ++bins;
        }
        ASSERT_GT(bins, 0);
        EXPECT_NEAR(10 * std::log10(measured / bins), 10 * std::log10(mask / bins), 1.0) << f << " Hz";
    }
    EXPECT_DOUBLE_EQ(reference::MaskLevel(reference::kSatelliteMask, 50), -25);
    EXPECT_DOUBLE_EQ(reference::MaskLevel(reference::kSatelliteMask, 5e7), -114);
    EXPECT_NEAR(reference::MaskLevel(reference::kSatelliteMask, std::sqrt(10.0) * 1e3), -61.5, 1e-9);
}

// A drift moves the carrier at the stated rate: the phase step between samples grows by
// driftRs / sps^2 turns a sample, and a spur and a neighbour come at their levels.
TEST(ChannelModel, DriftSpurAndNeighbourAreWhereTheyAreSaid) {
    const std::vector<std::complex<double>> tone(4096, {1.0, 0.0});
    reference::ChannelConditions c;
    c.samplesPerSymbol = 4;
    c.offsetRs = 0.1;
    c.driftRs = 1e-5;
    const auto drifted = reference::ApplyChannel(tone, c);
    for (std::size_t m : {200u, 2000u, 3800u}) {
        const double step = std::arg(drifted[m + 1] / drifted[m]) / (2 * kPi);  // turns per sample
        const double symbols = (static_cast<double>(m) + 0.5) / 4;
        EXPECT_NEAR(step, (0.1 + 1e-5 * symbols) / 4, 1e-6) << m;
    }

    reference::ChannelConditions spur;
    spur.samplesPerSymbol = 4;
    spur.spurOffsetRs = -0.5;
    spur.spurDbc = -6;
    auto both = reference::ApplyChannel(tone, spur);
    // The tone at DC and the spur at -0.5 Rs = -1/8 of the sample rate: a DFT at each.
    std::complex<double> dc = 0, at = 0;
    for (std::size_t m = 0; m < both.size(); ++m) {
        dc += both[m];
        at += both[m] * std::polar(1.0, 2 * kPi * 0.125 * static_cast<double>(m));
    }
    EXPECT_NEAR(20 * std::log10(std::abs(at) / std::abs(dc)), -6, 0.05);

    std::vector<std::complex<double>> ours(4096, {1.0, 0.0});
    reference::AddNeighbour(ours, tone, 1.25, 4, 10);
    std::complex<double> theirs = 0;
    for (std::size_t m = 0; m < ours.size(); ++m)
        theirs += ours[m] * std::polar(1.0, -2 * kPi * 1.25 / 4 * static_cast<double>(m));
    EXPECT_NEAR(20 * std::log10(std::abs(theirs) / 4096), 10, 0.05);
}
