#include "receiver/rate_search.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "receiver/fft.h"
#include "receiver/line_notch.h"
#include "receiver/polyphase.h"
#include "receiver/rotate.h"
#include "receiver/spectrum_search.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Samples per symbol the line is looked for at: |x|^2 reaches 1.35 symbol rates either side,
// so at 4 the line at the rate stays clear of the aliases.
constexpr double kSamplesPerSymbol = 4;
// The channel filter: cut-off in rough rates (the signal's edge is at 0.675 of its rate,
// and the rough rate may be a tenth or two off), and its reach in rough symbols.
constexpr double kBand = 0.8, kFilterSymbols = 8;
// The transform of |x|^2: a bin of 4 / 16384 = 0.025 % of the rate at 4 samples per symbol.
constexpr std::size_t kLineFft = 16384, kSmallestFft = 512, kTransformsAtLeast = 4, kTransformsAtMost = 48;
// CW lines standing this far over their surroundings are notched, each notch this wide in
// rough rates; lines this near a signal's centre (in its widths) are its own.
constexpr double kLineDb = 10, kNotchWidth = 0.01, kOwnLine = 0.06;
// Values of the spectrum a median takes at most.
constexpr std::size_t kMedianValues = 64;

// The samples moved down by centre cycles per sample.
std::vector<float> MixedDown(const float* iq, std::size_t n, double centre) {
    std::vector<float> out(2 * n);
    Rotate(iq, out.data(), n, 0, -2 * kPi * centre);
    return out;
}

// Averaged power spectrum (Hann window, half-overlapping) of x less its mean, size a power of two.
std::vector<double> AveragedSpectrum(const std::vector<double>& x, std::size_t size) {
    std::vector<double> window(size), power(size, 0.0);
    for (std::size_t k = 0; k < size; ++k)
        window[k] = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(k) / static_cast<double>(size));
    std::vector<std::complex<double>> block(size);
    for (std::size_t from = 0; from + size <= x.size(); from += size / 2) {
        double mean = 0;
        for (std::size_t k = 0; k < size; ++k) mean += x[from + k];
        mean /= static_cast<double>(size);
        for (std::size_t k = 0; k < size; ++k) block[k] = (x[from + k] - mean) * window[k];
        Fft(block);
        for (std::size_t k = 0; k < size; ++k) power[k] += std::norm(block[k]);
    }
    return power;
}

}  // namespace

CRateSearch::CRateSearch(double slowest) : m_slowest(std::clamp(slowest, 1e-5, 0.5)) {}

std::optional<double> CRateSearch::Refine(const float* iq, std::size_t n, double centre, double roughRate,
                                          const std::vector<double>& lines) const {
    if (!(roughRate > 0 && roughRate <= 0.6)) return std::nullopt;
    const double sps = 1 / roughRate;
    const double step = std::max(1.0, sps / kSamplesPerSymbol);  // input samples per sample of |x|^2
    const double cutoff = std::min(0.5, kBand * roughRate), reach = kFilterSymbols * sps;
    const CPolyphaseFilter lowpass([cutoff, reach](double u) { return WindowedSincLowPass(u, cutoff, reach); }, reach, 32);
    // More transforms than kTransformsAtMost sharpen nothing that matters: the samples beyond
    // what they need are left alone (a fast signal's 0.8 s would cost seconds).
    const double needed = static_cast<double>(kLineFft * kTransformsAtMost / 2 + kLineFft) * step + 2 * reach + 2;
    n = std::min(n, static_cast<std::size_t>(needed));
    std::vector<float> mixed = MixedDown(iq, n, centre);
    if (!lines.empty()) {
        std::vector<double> moved;
        for (double line : lines) moved.push_back(line - centre);
        CLineNotch notch(kNotchWidth * roughRate);
        notch.Set(moved);
        notch.Process(mixed.data(), n, mixed.data());
    }
    std::vector<double> power;
    const double end = static_cast<double>(n) - static_cast<double>(lowpass.After()) - 1;
    for (double t = static_cast<double>(lowpass.Before()) + 1; t < end; t += step) {
        float i, q;
        lowpass.At(mixed.data(), t, i, q);
        power.push_back(static_cast<double>(i) * i + static_cast<double>(q) * q);
    }
    // At least seven half-overlapping transforms averaged: a single periodogram's bins scatter
    // so widely that one in a few thousand of noise alone would pass for a line.
    std::size_t size = kLineFft;
    while (size * kTransformsAtLeast > power.size() && size > kSmallestFft) size /= 2;
    if (power.size() < size * kTransformsAtLeast) return std::nullopt;
    const std::vector<double> spectrum = AveragedSpectrum(power, size);

    // The line, within kReach of the rough rate (and below the transform's half).
    const double expected = roughRate * step * static_cast<double>(size);  // in bins
    const auto lo = std::max<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(expected * (1 - kReach)));
    const auto hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(size / 2),
                                             static_cast<std::ptrdiff_t>(std::ceil(expected * (1 + kReach))));
    if (hi - lo < 4) return std::nullopt;
    std::ptrdiff_t peak = lo;
    for (std::ptrdiff_t k = lo; k <= hi; ++k)
        if (spectrum[static_cast<std::size_t>(k)] > spectrum[static_cast<std::size_t>(peak)]) peak = k;
    std::vector<double> values;
    const std::ptrdiff_t stride = std::max<std::ptrdiff_t>(1, (hi - lo + 1) / static_cast<std::ptrdiff_t>(kMedianValues));
    for (std::ptrdiff_t k = lo; k <= hi; k += stride) values.push_back(spectrum[static_cast<std::size_t>(k)]);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    const double median = values[values.size() / 2];
    if (!(spectrum[static_cast<std::size_t>(peak)] > kDetectRatio * median)) return std::nullopt;

    // Between bins: a parabola through the logarithms of the peak and its neighbours (the
    // Hann window's main lobe is close to a Gaussian, for which this is exact).
    const double a = std::log(spectrum[static_cast<std::size_t>(peak - 1)] + 1e-300),
                 b = std::log(spectrum[static_cast<std::size_t>(peak)] + 1e-300),
                 c = std::log(spectrum[static_cast<std::size_t>(std::min<std::ptrdiff_t>(peak + 1, static_cast<std::ptrdiff_t>(size) - 1))] + 1e-300);
    const double curve = a - 2 * b + c;
    const double shift = curve < 0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
    return (static_cast<double>(peak) + shift) / static_cast<double>(size) / step;
}

std::vector<SignalGuess> CRateSearch::Find(const float* iq, std::size_t n) const {
    CSpectrumSearch spectrum(m_slowest, 1);
    const std::size_t transforms = n / spectrum.Size();
    if (transforms == 0) return {};
    spectrum = CSpectrumSearch(m_slowest, transforms);
    for (std::size_t k = 0; k < transforms * spectrum.Size(); ++k) spectrum.Add(iq[2 * k], iq[2 * k + 1]);
    const std::vector<SpectrumPeak> peaks = spectrum.Find(0);
    std::vector<double> lines;
    for (double line : spectrum.Lines(kLineDb)) {
        bool own = false;
        for (const SpectrumPeak& peak : peaks) {
            const double d = std::fabs(line - peak.centre);
            own = own || std::min(d, 1 - d) < kOwnLine * peak.width;
        }
        if (!own) lines.push_back(line);
    }
    std::vector<SignalGuess> found;
    for (const SpectrumPeak& peak : peaks) {
        if (peak.width < 0.8 * m_slowest) continue;
        const std::optional<double> rate = Refine(iq, n, peak.centre, peak.width, lines);
        if (rate) found.push_back({peak.centre, *rate, peak.riseDb});
    }
    return found;
}
