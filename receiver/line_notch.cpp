/*
 * Each line is removed in turn over the whole buffer, so later lines see samples with earlier ones
 * already taken out. Phase and amplitude persist across Process calls so a line's estimate carries
 * on between buffers, while Set restarts every line at zero.
 */
#include "receiver/line_notch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {
constexpr std::size_t kBlock = 256;  // samples between rotations computed afresh
}

CLineNotch::CLineNotch(double width)
    : m_gain(static_cast<float>(std::clamp(2 * std::numbers::pi * width, 1e-6, 0.5))) {}

void CLineNotch::Set(const std::vector<double>& lines) {
    m_lines.clear();
    for (std::size_t k = 0; k < std::min(lines.size(), kMostLines); ++k) m_lines.push_back({lines[k], 0, {}});
}

void CLineNotch::Process(const float* in, std::size_t n, float* out) {
    if (in != out) std::memmove(out, in, 2 * n * sizeof(float));
    for (Line& line : m_lines) {
        const std::complex<float> turn(static_cast<float>(std::cos(2 * std::numbers::pi * line.step)),
                                       static_cast<float>(std::sin(2 * std::numbers::pi * line.step)));
        std::complex<float> a = line.amplitude;
        for (std::size_t from = 0; from < n; from += kBlock) {
            const std::size_t to = std::min(n, from + kBlock);
            // The phasor is rebuilt from the double phase every kBlock samples, so rounding in the
            // repeated float product r *= turn cannot drift its length or angle.
            std::complex<float> r(static_cast<float>(std::cos(2 * std::numbers::pi * line.phase)),
                                  static_cast<float>(std::sin(2 * std::numbers::pi * line.phase)));
            for (std::size_t k = from; k < to; ++k) {
                const std::complex<float> x(out[2 * k], out[2 * k + 1]);
                a += m_gain * (x * std::conj(r) - a);
                const std::complex<float> y = x - a * r;
                out[2 * k] = y.real();
                out[2 * k + 1] = y.imag();
                r *= turn;
            }
            line.phase += line.step * static_cast<double>(to - from);
            // Keeping the phase in [0, 1) stops it growing until double precision is lost.
            line.phase -= std::floor(line.phase);
        }
        // A non-finite amplitude is dropped to zero so that the next buffer starts clean.
        line.amplitude = std::isfinite(a.real()) && std::isfinite(a.imag()) ? a : std::complex<float>();
    }
}
