#include "tests/reference/modulator.h"

#include <algorithm>
#include <cmath>

namespace reference {

namespace {
const double kPi = std::acos(-1.0);
}

double SrrcPulse(double t, double a) {
    if (t == 0) return 1 - a + 4 * a / kPi;
    if (std::fabs(std::fabs(4 * a * t) - 1) < 1e-9)
        return a / std::sqrt(2.0) * ((1 + 2 / kPi) * std::sin(kPi / (4 * a)) + (1 - 2 / kPi) * std::cos(kPi / (4 * a)));
    return (std::sin(kPi * t * (1 - a)) + 4 * a * t * std::cos(kPi * t * (1 + a))) /
           (kPi * t * (1 - (4 * a * t) * (4 * a * t)));
}

std::vector<std::complex<double>> Modulate(const std::vector<Symbol>& symbols, const ModulatorSettings& settings) {
    std::vector<std::complex<double>> points;
    for (const Symbol& s : symbols) points.emplace_back(s.i ? -1.0 : 1.0, s.q ? -1.0 : 1.0);
    return Modulate(points, settings, 1.0);
}

std::vector<std::complex<double>> Modulate(const std::vector<std::complex<double>>& symbols,
                                           const ModulatorSettings& settings, double componentPeak) {
    const double half = settings.span / 2;
    const auto pulse = [&](double t) { return std::fabs(t) < half ? SrrcPulse(t, settings.rolloff) : 0.0; };

    // The sample times within a symbol period repeat with the reduced fraction's numerator.
    std::uint64_t a = settings.sampleRate, b = settings.symbolRate;
    while (b) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    const std::uint64_t up = settings.sampleRate / a, down = settings.symbolRate / a;
    double peak = 0;
    for (std::uint64_t r = 0; r < up; ++r) {
        double sum = 0;
        for (int d = -static_cast<int>(half) - 1; d <= static_cast<int>(half) + 1; ++d)
            sum += std::fabs(pulse(d + static_cast<double>(r) / up));
        peak = std::max(peak, sum);
    }
    const double gain = std::pow(10.0, -settings.backoffDb / 20) / (peak * componentPeak);

    const std::uint64_t n = symbols.size();
    // N x FS/RS samples, rounded to the nearest (halves up).
    const std::uint64_t count = (2 * n * up + down) / (2 * down);
    std::vector<std::complex<double>> out(count);
    for (std::uint64_t s = 0; s < count; ++s) {
        const double t = static_cast<double>(s * down) / static_cast<double>(up);
        std::complex<double> v = 0;
        // The symbols within the span of t.
        const double first = std::max(0.0, std::ceil(t - half)), last = std::min(double(n) - 1, std::floor(t + half));
        for (auto k = static_cast<std::int64_t>(first); k <= static_cast<std::int64_t>(last); ++k) {
            v += symbols[k] * pulse(t - static_cast<double>(k));
        }
        out[s] = gain * v;
    }
    return out;
}

}  // namespace reference
