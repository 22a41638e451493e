/*
 * Tabulates a response for the polyphase filter, and provides a Blackman-windowed sinc low-pass
 * and an SRRC shape read from a fine table by linear interpolation.
 */
#include "receiver/polyphase.h"

#include <cmath>
#include <numbers>

#include "modem/srrc.h"

CPolyphaseFilter::CPolyphaseFilter(const std::function<double(double)>& h, double reach, int phases)
    : m_phases(phases),
      m_half(static_cast<std::ptrdiff_t>(std::ceil(reach))),
      m_row((4 * static_cast<std::size_t>(m_half) + 7) / 8 * 8) {
    const std::size_t taps = static_cast<std::size_t>(2 * m_half);
    m_taps.assign(static_cast<std::size_t>(phases + 1) * m_row, 0.0f);
    // Phase p holds the response for t = floor(t) + p / phases; tap j weighs sample
    // floor(t) - m_half + 1 + j. One extra phase (p = phases) keeps At free of a carry.
    for (int p = 0; p <= phases; ++p) {
        const double mu = static_cast<double>(p) / phases;
        float* row = &m_taps[static_cast<std::size_t>(p) * m_row];
        for (std::size_t j = 0; j < taps; ++j) {
            // This is the distance from t to tap j's sample floor(t) − m_half + 1 + j. With m_half
            // 9 and mu 0, tap 8 falls at u = 0.
            const double u = mu + static_cast<double>(m_half - 1) - static_cast<double>(j);
            row[2 * j] = row[2 * j + 1] = std::fabs(u) < reach ? static_cast<float>(h(u)) : 0.0f;
        }
    }
}

double WindowedSincLowPass(double u, double cutoff, double reach) {
    constexpr double kPi = std::numbers::pi;
    const double x = 2 * cutoff * u;
    const double sinc = std::fabs(x) < 1e-12 ? 1 : std::sin(kPi * x) / (kPi * x);
    // The Blackman weights sum to 1 at u = 0 and to 0.42 − 0.5 + 0.08 = 0 at ±reach.
    const double w = 0.42 + 0.5 * std::cos(kPi * u / reach) + 0.08 * std::cos(2 * kPi * u / reach);
    return 2 * cutoff * sinc * w;
}

CSrrcShape::CSrrcShape(double rolloff, int span)
    : m_span(span), m_table(static_cast<std::size_t>(span * kGrid / 2 + 2)) {
    for (std::size_t k = 0; k < m_table.size(); ++k) m_table[k] = SrrcImpulse(static_cast<double>(k) / kGrid, rolloff);
}

double CSrrcShape::operator()(double t) const {
    const double x = std::fabs(t) * kGrid;
    const auto k = static_cast<std::size_t>(x);
    // For span 8 the table has 2050 points, so |t| up to 4 still interpolates and anything beyond
    // returns 0.
    if (k + 1 >= m_table.size()) return 0;
    const double f = x - static_cast<double>(k);
    return m_table[k] + f * (m_table[k + 1] - m_table[k]);
}
