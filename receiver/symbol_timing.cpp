#include "receiver/symbol_timing.h"

#include <algorithm>
#include <cmath>

#include "receiver/loop_gains.h"

namespace {

constexpr double kBandwidth = 0.004;     // loop noise bandwidth times the symbol period
constexpr double kDetectorGain = 2.4;    // slope of the normalised Gardner S-curve, per symbol
constexpr double kMaxClockError = 4e-3;  // the period is held within this of nominal
constexpr double kPowerWeight = 1.0 / 256;
// The clock-error figure: strobes after Reset before the loop has pulled in (a few time
// constants), and the length of the mean of the steps after that (running, then sliding).
constexpr std::size_t kSettleStrobes = 2048;
constexpr std::size_t kStepWindow = 16384;

}  // namespace

CSymbolTiming::CSymbolTiming(double samplesPerSymbol, double rolloff, int span)
    : m_nominal(samplesPerSymbol),
      m_period(samplesPerSymbol),
      m_filter([shape = CSrrcShape(rolloff, span), sps = samplesPerSymbol](double u) { return shape(u / sps) / sps; },
               0.5 * span * samplesPerSymbol, std::max(1, static_cast<int>(std::ceil(1024 / samplesPerSymbol)))) {
    const LoopGains gains = SecondOrderGains(kBandwidth, kDetectorGain);
    m_kp = gains.proportional;
    m_ki = gains.integral;
    Reset();
}

void CSymbolTiming::Reset() {
    m_period = m_nominal;
    m_next = static_cast<double>(m_filter.Before()) + m_nominal / 2 + 1;
    m_lastI = m_lastQ = 0;
    m_power = 0;
    m_strobes = 0;
    m_meanStep = 0;
}

double CSymbolTiming::ClockErrorPpm() const {
    const double period = m_strobes > kSettleStrobes ? m_meanStep : m_period;
    return (period / m_nominal - 1) * 1e6;
}

std::size_t CSymbolTiming::Unneeded() const {
    const double first = std::floor(m_next - m_period / 2) - static_cast<double>(m_filter.Before()) - 1;
    return first > 0 ? static_cast<std::size_t>(first) : 0;
}

std::size_t CSymbolTiming::Run(const float* x, std::size_t n, float* out, std::size_t maxSymbols) {
    std::size_t count = 0;
    const double end = static_cast<double>(n) - static_cast<double>(m_filter.After());
    while (count < maxSymbols && m_next < end) {
        float midI, midQ, i, q;
        m_filter.At(x, m_next - m_period / 2, midI, midQ);
        m_filter.At(x, m_next, i, q);
        out[2 * count] = i;
        out[2 * count + 1] = q;
        ++count;

        const double power = static_cast<double>(i) * i + static_cast<double>(q) * q;
        m_power = m_power == 0 ? power : m_power + (power - m_power) * kPowerWeight;
        // Gardner: the slope across the symbol boundary times the value half-way; negative
        // when the strobes come late.
        double error = 0;
        if (m_power > 1e-30) error = ((m_lastI - i) * midI + (m_lastQ - q) * midQ) / m_power;
        error = std::clamp(error, -1.0, 1.0);
        m_lastI = i;
        m_lastQ = q;
        m_period = std::clamp(m_period + m_ki * error * m_nominal, m_nominal * (1 - kMaxClockError),
                              m_nominal * (1 + kMaxClockError));
        const double step = m_period + m_kp * error * m_nominal;
        m_next += step;
        if (++m_strobes > kSettleStrobes)
            m_meanStep += (step - m_meanStep) / static_cast<double>(std::min(m_strobes - kSettleStrobes, kStepWindow));
    }
    return count;
}
