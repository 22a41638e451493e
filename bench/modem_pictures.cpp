// Draws README's pictures of the modulator's output with the project's own code: the
// spectrum (Welch estimate) with the mask edges marked, and the eye diagram after a
// matched filter. Writes power-density.png and eye.png.
//
//   modem_pictures OUTDIR
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/png_image.h"
#include "modem/modulator.h"
#include "modem/srrc.h"

namespace {

void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2 * std::acos(-1.0) / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: modem_pictures OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int sps = 8;
    ModulatorConfig config;
    config.sampleRate = sps;
    CModulator modulator(config);
    std::mt19937 rng(1);
    std::vector<std::uint8_t> iq(50000);
    for (auto& b : iq) b = static_cast<std::uint8_t>(rng());
    std::vector<std::complex<float>> s(modulator.MaxSamples(4 * iq.size()) + modulator.MaxFlushSamples());
    std::size_t n = modulator.ModulatePacked(iq.data(), iq.size(), s.data());
    n += modulator.Flush(s.data() + n);
    s.resize(n);

    // Spectrum: Welch, Hann, 1024 bins, -FS/2..FS/2 across, 0 to -100 dB down.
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
    Image density(800, 400);
    const auto xOf = [&](double f) { return 400 + f / (sps / 2.0) * 400; };  // f in Rs
    const auto yOf = [&](double db) { return -db / 100 * 400; };
    for (int db = -100; db <= 0; db += 10) density.Line(0, yOf(db), 799, yOf(db), {225, 225, 225});
    for (double f : {-0.75, 0.75}) density.Line(xOf(f), 0, xOf(f), 399, {200, 40, 40});       // rejection edge
    for (double f : {-0.675, 0.675}) density.Line(xOf(f), 0, xOf(f), 399, {240, 160, 40});    // fN(1 + alpha)
    for (double f : {-0.325, 0.325}) density.Line(xOf(f), 0, xOf(f), 399, {120, 180, 120});   // fN(1 - alpha)
    density.Line(0, yOf(-50), 799, yOf(-50), {200, 40, 40});
    double px = -1, py = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t i = (k + bins / 2) % bins;
        const double f = (static_cast<double>(k) - bins / 2.0) * sps / bins;
        const double db = 10 * std::log10(power[i] / ref + 1e-30);
        const double x = xOf(f), y = yOf(std::max(db, -100.0));
        if (px >= 0) density.Line(px, py, x, y, {20, 60, 160});
        px = x;
        py = y;
    }
    // Eye: the matched filter's I output over two symbol periods, traces overlaid.
    const auto taps = SrrcTaps(sps, 0.35);
    const int centre = SrrcTapsCentre(sps);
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
    for (std::size_t k = 24 * sps; k < y.size() - 24 * sps; k += sps) level += std::fabs(y[k]);
    level /= static_cast<double>((y.size() - 48 * sps) / sps);
    Image eye(600, 400);
    eye.Line(0, 200, 599, 200, {225, 225, 225});
    for (double x : {150.0, 450.0}) eye.Line(x, 0, x, 399, {225, 225, 225});
    for (std::size_t start = 24 * sps - sps / 2; start + 2 * sps < y.size() - 24 * sps && start < 2000 * sps; start += sps) {
        for (int i = 0; i < 2 * sps; ++i) {
            const double x0 = i * 300.0 / sps, x1 = (i + 1) * 300.0 / sps;
            eye.Line(x0, 200 - y[start + i] / level * 150, x1, 200 - y[start + i + 1] / level * 150, {20, 60, 160});
        }
    }
    const bool ok = WritePng(dir + "/power-density.png", density) && WritePng(dir + "/eye.png", eye);
    if (!ok) std::fprintf(stderr, "modem_pictures: cannot write to %s\n", dir.c_str());
    return ok ? 0 : 1;
}
