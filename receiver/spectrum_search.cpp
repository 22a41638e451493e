#include "receiver/spectrum_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "receiver/fft.h"

namespace {

// Window and shoulders in signal widths: the plateau's middle (a raised-cosine spectrum of
// roll-off up to 0.35 is flat to 0.325 of the width from its centre), and the floor beyond
// the widest edge (0.675).
constexpr double kPlateau = 0.3, kShoulderFrom = 0.75, kShoulderTo = 1.0;
// Values a median takes at most: a stride through the bins keeps wide signals cheap.
constexpr std::size_t kMedianValues = 24;
// Widths tried when the width is not known: each this much wider than the one before.
constexpr double kWidthStep = 1.3;

std::size_t PowerOfTwoAtLeast(double n) {
    std::size_t size = 64;
    while (static_cast<double>(size) < n && size < (std::size_t{1} << 18)) size <<= 1;
    return size;
}

}  // namespace

CSpectrumSearch::CSpectrumSearch(double narrowest, std::size_t transforms)
    : m_size(PowerOfTwoAtLeast(48 / std::max(narrowest, 1e-6))),
      m_transforms(std::max<std::size_t>(1, transforms)),
      m_window(m_size),
      m_block(m_size),
      m_sum(m_size),
      m_power(m_size) {
    for (std::size_t k = 0; k < m_size; ++k)
        m_window[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(m_size));
}

void CSpectrumSearch::Restart() {
    m_filled = m_done = 0;
    std::fill(m_sum.begin(), m_sum.end(), 0.0);
}

bool CSpectrumSearch::Add(float i, float q) {
    m_block[m_filled] = std::complex<double>(i, q) * m_window[m_filled];
    if (++m_filled < m_size) return false;
    m_filled = 0;
    Fft(m_block);
    for (std::size_t k = 0; k < m_size; ++k) m_sum[k] += std::norm(m_block[k]);
    if (++m_done < m_transforms) return false;
    for (std::size_t k = 0; k < m_size; ++k) m_power[k] = m_sum[k] / static_cast<double>(m_transforms);
    Restart();
    return true;
}

std::vector<SpectrumPeak> CSpectrumSearch::Find(double width) const {
    const auto n = static_cast<std::ptrdiff_t>(m_size);
    auto wrap = [n](std::ptrdiff_t k) { return static_cast<std::size_t>(((k % n) + n) % n); };
    std::vector<double> level(m_size);  // dB
    for (std::size_t k = 0; k < m_size; ++k) level[k] = 10 * std::log10(m_power[k] + 1e-30);
    std::vector<double> values;
    auto median = [&](std::ptrdiff_t from, std::ptrdiff_t to) {  // [from, to]
        values.clear();
        const std::ptrdiff_t stride = std::max<std::ptrdiff_t>(1, (to - from + 1) / static_cast<std::ptrdiff_t>(kMedianValues));
        for (std::ptrdiff_t k = from; k <= to; k += stride) values.push_back(level[wrap(k)]);
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        return values[values.size() / 2];
    };

    std::vector<double> widths;
    if (width > 0) {
        widths.push_back(width);
    } else {
        for (double w = 16.0 / static_cast<double>(m_size); w <= 0.5; w *= kWidthStep) widths.push_back(w);
    }
    std::vector<SpectrumPeak> found;
    std::vector<double> score(m_size);
    for (double w : widths) {
        const double bins = w * static_cast<double>(m_size);
        const auto plateau = static_cast<std::ptrdiff_t>(kPlateau * bins);
        const auto from = static_cast<std::ptrdiff_t>(kShoulderFrom * bins);
        const auto to = std::max(from + 1, static_cast<std::ptrdiff_t>(kShoulderTo * bins));
        const std::ptrdiff_t step = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(bins / 16));
        // Scored at every step-th bin; a signal's plateau is 16 steps wide.
        std::vector<std::pair<double, std::ptrdiff_t>> scored;
        for (std::ptrdiff_t k = 0; k < n; k += step) {
            const double inside = median(k - plateau, k + plateau);
            const double floor = std::min(median(k - to, k - from), median(k + from, k + to));
            scored.emplace_back(inside - floor, k);
        }
        std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::ptrdiff_t> taken;
        for (const auto& [rise, k] : scored) {
            if (rise < kDetectDb) break;
            bool near = false;
            for (std::ptrdiff_t t : taken) {
                const std::ptrdiff_t d = std::abs(static_cast<std::ptrdiff_t>(wrap(k - t + n / 2)) - n / 2);
                near = near || static_cast<double>(d) < kShoulderFrom * bins;
            }
            if (near) continue;
            taken.push_back(k);
            // The half-power points: from the centre outwards to where a lightly smoothed
            // spectrum falls below halfway between the plateau and the floor (in power).
            const double inside = std::pow(10.0, median(k - plateau, k + plateau) / 10);
            const double floor =
                std::pow(10.0, std::min(median(k - to, k - from), median(k + from, k + to)) / 10);
            const double half = floor + 0.5 * (inside - floor);
            const std::ptrdiff_t smooth = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(bins / 64));
            auto smoothed = [&](std::ptrdiff_t j) {
                double sum = 0;
                for (std::ptrdiff_t d = -smooth; d <= smooth; ++d) sum += m_power[wrap(j + d)];
                return sum / static_cast<double>(2 * smooth + 1);
            };
            auto edge = [&](std::ptrdiff_t direction) -> double {
                double previous = smoothed(k);
                for (std::ptrdiff_t j = 1; j <= to; ++j) {
                    const double p = smoothed(k + direction * j);
                    if (p < half) {
                        const double u = previous > p ? (previous - half) / (previous - p) : 0.5;
                        return static_cast<double>(j) - 1 + u;
                    }
                    previous = p;
                }
                return -1;
            };
            const double right = edge(+1), left = edge(-1);
            if (right < 0 || left < 0) continue;
            SpectrumPeak peak;
            double centre = (static_cast<double>(k) + 0.5 * (right - left)) / static_cast<double>(m_size);
            peak.centre = centre - std::floor(centre + 0.5);  // within +-0.5
            peak.width = (right + left) / static_cast<double>(m_size);
            peak.riseDb = rise;
            // A width far from the one looked for is another kind of signal (or, unknown,
            // is found again at its own width).
            if (peak.width < 0.7 * w || peak.width > 1.4 * w) continue;
            bool again = false;
            for (const SpectrumPeak& p : found) {
                const double d = std::fabs(p.centre - peak.centre);
                again = again || std::min(d, 1 - d) < 0.3 * std::min(p.width, peak.width);
            }
            if (!again) found.push_back(peak);
        }
    }
    std::sort(found.begin(), found.end(), [](const SpectrumPeak& a, const SpectrumPeak& b) { return a.riseDb > b.riseDb; });
    return found;
}

std::vector<double> CSpectrumSearch::Lines(double riseDb) const {
    // Around a line: the median of kAround bins on either side; a Hann window spreads a line
    // over two bins at most, and a signal's plateau is dozens wide.
    constexpr std::ptrdiff_t kAround = 12;
    const auto n = static_cast<std::ptrdiff_t>(m_size);
    auto at = [&](std::ptrdiff_t k) { return m_power[static_cast<std::size_t>(((k % n) + n) % n)]; };
    const double ratio = std::pow(10.0, riseDb / 10);
    std::vector<std::pair<double, double>> lines;  // (power, frequency)
    std::vector<double> values;
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const double p = at(k);
        if (!(p > at(k - 1) && p >= at(k + 1))) continue;
        // Over either side on its own: a strong neighbour's edge stands over the side away from it only.
        auto side = [&](std::ptrdiff_t direction) {
            values.clear();
            for (std::ptrdiff_t d = 3; d <= kAround; ++d) values.push_back(at(k + direction * d));
            std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
            return values[values.size() / 2];
        };
        if (!(p > ratio * std::max(side(-1), side(+1)))) continue;
        // Between bins: a parabola through the logarithms (a Hann window's lobe is near a Gaussian).
        const double a = std::log(at(k - 1) + 1e-300), b = std::log(p + 1e-300), c = std::log(at(k + 1) + 1e-300);
        const double curve = a - 2 * b + c;
        const double shift = curve < 0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
        const double f = (static_cast<double>(k) + shift) / static_cast<double>(m_size);
        lines.emplace_back(p, f - std::floor(f + 0.5));
    }
    std::sort(lines.begin(), lines.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<double> found;
    for (const auto& line : lines) found.push_back(line.second);
    return found;
}
