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
    // The line of an offset f (in Rs) is at 4 f / sps cycles per sample: search to 0.275 Rs.
    const double reach = std::min(0.5, 4 * 0.275 / m_sps);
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
    // The strongest line, and the mean level of the rest without it (its window spreads
    // it over a few bins) and without the lines passed over.
    std::ptrdiff_t best = 0;
    double sum = 0, peak = -1;
    std::size_t counted = 0;
    for (std::ptrdiff_t k = -half; k < half; ++k) {
        if (avoided(k)) continue;
        sum += power(k);
        ++counted;
        if (power(k) > peak) {
            peak = power(k);
            best = k;
        }
    }
    for (std::ptrdiff_t k = best - 3; k <= best + 3; ++k) {
        if (k < -half || k >= half || avoided(k)) continue;
        sum -= power(k);
        --counted;
    }
    const double mean = counted > 0 ? sum / static_cast<double>(counted) : 0;
    m_ratio = mean > 0 ? power(best) / mean : 0;
    m_found = m_ratio > kDetectRatio;
    // Between bins: the vertex of the parabola through the peak and its neighbours.
    const double a = power(best - 1), b = power(best), c = power(best + 1);
    const double bend = a - 2 * b + c;
    const double shift = bend < 0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    m_offset = (static_cast<double>(best) + shift) / kFftSize * m_sps / 4;
}
