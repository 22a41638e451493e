#include "receiver/frequency_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "receiver/fft.h"

CFrequencySearch::CFrequencySearch(double samplesPerSymbol)
    : m_sps(samplesPerSymbol),
      m_transforms(std::max<std::size_t>(
          1, static_cast<std::size_t>(static_cast<double>(kSymbols) * samplesPerSymbol) / kFftSize)),
      m_window(kFftSize),
      m_block(kFftSize),
      m_power(kFftSize) {
    for (std::size_t k = 0; k < kFftSize; ++k)
        m_window[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / kFftSize);
}

void CFrequencySearch::Restart() {
    m_filled = m_done = 0;
    std::fill(m_power.begin(), m_power.end(), 0.0);
}

bool CFrequencySearch::Add(float i, float q) {
    const std::complex<double> y(i, q), y2 = y * y;
    m_block[m_filled] = y2 * y2 * m_window[m_filled];
    if (++m_filled < kFftSize) return false;
    m_filled = 0;
    Transform();
    if (++m_done < m_transforms) return false;
    Decide();
    Restart();
    return true;
}

void CFrequencySearch::Avoid(double offsetRs) {
    constexpr std::size_t kKept = 4;
    if (m_avoided.size() == kKept) m_avoided.erase(m_avoided.begin());
    m_avoided.push_back(offsetRs);
}

void CFrequencySearch::Transform() {
    Fft(m_block);
    for (std::size_t k = 0; k < kFftSize; ++k) m_power[k] += std::norm(m_block[k]);
}

void CFrequencySearch::Decide() {
    // The line of an offset f (in Rs) is at 4 f / sps cycles per sample.
    const double reach = std::min(0.5, 4 * kReachRs / m_sps);
    const auto half = static_cast<std::ptrdiff_t>(reach * kFftSize);
    const auto n = static_cast<std::ptrdiff_t>(kFftSize);
    auto power = [&](std::ptrdiff_t k) { return m_power[static_cast<std::size_t>(((k % n) + n) % n)]; };
    auto avoided = [&](std::ptrdiff_t k) {
        for (double offset : m_avoided) {
            const double bin = offset * 4 / m_sps * kFftSize;
            if (std::fabs(static_cast<double>(k) - bin) <= 4) return true;
        }
        return false;
    };
    m_found = false;
    m_ratio = 0;
    // Groups of 1, 4, 16 and 64 bins: a clean line is one bin, a line under phase noise
    // many. The sum of a group of noise bins scatters less the more bins it holds, so its
    // threshold comes down with the square root of their number.
    for (std::ptrdiff_t group : {1, 4, 16, 64}) {
        std::vector<double> sums;
        sums.reserve(static_cast<std::size_t>(2 * half));
        // Group sums over [k - group / 2, k + group / 2), k within the reach; the avoided
        // bins count nothing.
        std::ptrdiff_t best = 0;
        double peak = -1, total = 0;
        std::size_t counted = 0;
        for (std::ptrdiff_t k = -half; k < half; ++k) {
            double s = 0;
            for (std::ptrdiff_t j = k - group / 2; j < k - group / 2 + group; ++j) s += avoided(j) ? 0 : power(j);
            sums.push_back(s);
            if (avoided(k)) continue;
            total += s;
            ++counted;
            if (s > peak) {
                peak = s;
                best = k;
            }
        }
        // The mean of the rest, without the peak's own neighbourhood.
        for (std::ptrdiff_t k = best - group - 3; k <= best + group + 3; ++k) {
            if (k < -half || k >= half || avoided(k)) continue;
            total -= sums[static_cast<std::size_t>(k + half)];
            --counted;
        }
        const double mean = counted > 0 ? total / static_cast<double>(counted) : 0;
        const double ratio = mean > 0 ? peak / mean : 0;
        const double threshold = 1 + (kDetectRatio - 1) / std::sqrt(static_cast<double>(group));
        if (group == 1) m_ratio = ratio;
        if (ratio <= threshold) continue;
        m_found = true;
        m_ratio = ratio;
        double shift = 0;
        if (group == 1) {
            // Between bins: the vertex of the parabola through the peak and its neighbours.
            const double a = power(best - 1), b = power(best), c = power(best + 1);
            const double bend = a - 2 * b + c;
            shift = bend < 0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
        } else {
            // The centre of gravity of the group's power.
            double weight = 0, moment = 0;
            for (std::ptrdiff_t j = best - group / 2; j < best - group / 2 + group; ++j) {
                weight += power(j);
                moment += power(j) * static_cast<double>(j - best);
            }
            shift = weight > 0 ? moment / weight : 0;
        }
        m_offset = (static_cast<double>(best) + shift) / kFftSize * m_sps / 4;
        return;
    }
}
