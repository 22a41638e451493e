// Prints the data of README's pictures of the modulator's output, measured with the
// project's own code, as text columns for gnuplot (bench/plot/):
//
//   modem_pictures power-density   the spectrum (Welch estimate): frequency in Rs, power
//                                  density in dB relative to the level at 0 Hz
//   modem_pictures eye             the I component after a matched filter, 2000 traces of
//                                  two symbol periods, one block each: time in symbol
//                                  periods from the sampling instant, level relative to
//                                  the mean symbol level
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "modem/modulator.h"
#include "modem/srrc.h"
#include "receiver/fft.h"

namespace {

constexpr int kSps = 8;

// 200 000 random symbols (seeded) through the modulator at kSps samples per symbol.
std::vector<std::complex<float>> ModulatedNoise() {
    ModulatorConfig config;
    config.sampleRate = kSps;
    CModulator modulator(config);
    std::mt19937 rng(1);
    std::vector<std::uint8_t> iq(50000);
    for (auto& b : iq) b = static_cast<std::uint8_t>(rng());
    std::vector<std::complex<float>> s(modulator.MaxSamples(4 * iq.size()) + modulator.MaxFlushSamples());
    std::size_t n = modulator.ModulatePacked(iq.data(), iq.size(), s.data());
    n += modulator.Flush(s.data() + n);
    s.resize(n);
    return s;
}

// Welch, Hann, 1024 bins half overlapping, -FS/2 to FS/2.
void PrintPowerDensity(const std::vector<std::complex<float>>& s) {
    const std::size_t bins = 1024;
    std::vector<double> power(bins, 0.0);
    for (std::size_t start = 0; start + bins <= s.size(); start += bins / 2) {
        std::vector<std::complex<double>> seg(bins);
        for (std::size_t i = 0; i < bins; ++i)
            seg[i] = std::complex<double>(s[start + i]) * (0.5 - 0.5 * std::cos(2 * std::acos(-1.0) * i / bins));
        Fft(seg);
        for (std::size_t i = 0; i < bins; ++i) power[i] += std::norm(seg[i]);
    }
    const double ref = power[0];
    std::printf("# Power density of %zu samples at %d samples per symbol, roll-off 0.35 (Welch, Hann, %zu bins)\n",
                s.size(), kSps, bins);
    std::printf("# frequency (Rs)  power density (dB relative to 0 Hz)\n");
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t i = (k + bins / 2) % bins;
        const double f = (static_cast<double>(k) - bins / 2.0) * kSps / bins;
        std::printf("%.6f %.3f\n", f, 10 * std::log10(power[i] / ref + 1e-30));
    }
}

// The matched filter's I output (the modulator's own taps) over two symbol periods, from
// half a period before a sampling instant, traces overlaid.
void PrintEye(const std::vector<std::complex<float>>& s) {
    const auto taps = SrrcTaps(kSps, 0.35);
    const int centre = SrrcTapsCentre(kSps);
    std::vector<double> y(s.size(), 0.0);
    for (std::size_t k = 0; k < s.size(); ++k) {
        double acc = 0;
        for (std::size_t t = 0; t < taps.size(); ++t) {
            const long m = static_cast<long>(k) + centre - static_cast<long>(t);
            if (m >= 0 && m < static_cast<long>(s.size())) acc += s[m].real() * taps[t];
        }
        y[k] = acc;
    }
    double level = 0;
    for (std::size_t k = 24 * kSps; k < y.size() - 24 * kSps; k += kSps) level += std::fabs(y[k]);
    level /= static_cast<double>((y.size() - 48 * kSps) / kSps);
    std::printf("# I after the matched filter at %d samples per symbol, one trace a block\n", kSps);
    std::printf("# time (symbol periods)  level (relative to the mean symbol level)\n");
    for (std::size_t start = 24 * kSps - kSps / 2; start + 2 * kSps < y.size() - 24 * kSps && start < 2000 * kSps;
         start += kSps) {
        for (int i = 0; i <= 2 * kSps; ++i)
            std::printf("%.4f %.5f\n", static_cast<double>(i - kSps / 2) / kSps, y[start + i] / level);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc == 2 ? argv[1] : "";
    if (what != "power-density" && what != "eye") {
        std::fprintf(stderr, "usage: modem_pictures power-density|eye\n");
        return 2;
    }
    const auto s = ModulatedNoise();
    if (what == "power-density")
        PrintPowerDensity(s);
    else
        PrintEye(s);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
