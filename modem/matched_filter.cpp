#include "modem/matched_filter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "modem/srrc.h"

namespace {

// Above this many phases per symbol the filter is read at the nearest of this many (timing
// error under 1/8192 symbol), as the modulator does.
constexpr std::uint64_t kMaxGrid = 4096;

// Times in 1/up symbol periods: a symbol number times up reaches 2^104, beyond 64 bits.
__extension__ using Wide = __int128;

// a / b rounded towards minus infinity, for the sample ranges around a symbol; b > 0, and
// the quotient (a sample number) fits 64 bits.
std::int64_t FloorDiv(Wide a, std::int64_t b) {
    const Wide q = a / b;
    return static_cast<std::int64_t>((a % b != 0 && a < 0) ? q - 1 : q);
}

}  // namespace

CMatchedFilter::CMatchedFilter(const MatchedFilterConfig& config)
    : m_config(config), m_partial(BytesPerSample(config.format)) {
    if (config.up > kMaxSampleTiming || config.down > kMaxSampleTiming || config.delay > kMaxSampleTiming)
        throw std::invalid_argument("sample timing out of range");
    if (config.up == 0 || config.down == 0 || config.up < kMinSamplesPerSymbol * config.down ||
        config.up > kMaxSamplesPerSymbol * config.down)
        throw std::invalid_argument("samples per symbol must be from " + std::to_string(kMinSamplesPerSymbol) + " to " +
                                    std::to_string(kMaxSamplesPerSymbol));
    if (!(config.rolloff >= kMinRolloff && config.rolloff <= kMaxRolloff))
        throw std::invalid_argument(std::string("the roll-off must be ") + kRolloffRange);
    if (config.span < kMinFilterSpan || config.span > kMaxFilterSpan || config.span % 2 != 0)
        throw std::invalid_argument("filter span out of range");
    if (!(config.symbolAmplitude > 0 && config.symbolAmplitude <= 1))
        throw std::invalid_argument("no symbol amplitude: the level of the samples is not known");
    m_up = static_cast<std::int64_t>(config.up);
    m_down = static_cast<std::int64_t>(config.down);
    m_delay = static_cast<std::int64_t>(config.delay);
    m_reach = static_cast<std::int64_t>(config.span) * m_up / 2;
    m_grid = std::min<std::uint64_t>(config.up, kMaxGrid);
    const std::vector<double> taps = SrrcTaps(static_cast<int>(m_grid), config.rolloff, config.span);
    m_taps.assign(taps.begin(), taps.end());
    m_centre = SrrcTapsCentre(static_cast<int>(m_grid), config.span);
    // A symbol alone gives amplitude x (sum of h squared over its samples), about
    // amplitude x samples per symbol.
    const double peak = config.symbolAmplitude * FullScale(config.format) * static_cast<double>(config.up) /
                        static_cast<double>(config.down);
    m_scale = kSoftLevel / peak;
}

// Symbol k lies at sample delay + k up / down; sample n at (n - delay) down / up symbol
// periods. The filter reaches the samples within span / 2 periods (exclusive).
std::int64_t CMatchedFilter::PeakSample(std::uint64_t k) const {
    return m_delay + FloorDiv(Wide{k} * m_up + m_down - 1, m_down);  // delay + ceil(k up / down)
}

std::int64_t CMatchedFilter::FirstSample(std::uint64_t k) const {
    const Wide t = Wide{k} * m_up - m_reach + 1;  // in 1/up periods
    return m_delay - FloorDiv(-t, m_down);        // delay + ceil(t / down)
}

std::int64_t CMatchedFilter::LastSample(std::uint64_t k) const {
    return m_delay + FloorDiv(Wide{k} * m_up + m_reach - 1, m_down);
}

void CMatchedFilter::Decode(const std::uint8_t* bytes, std::size_t samples) {
    const std::size_t at = m_samples.size();
    m_samples.resize(at + 2 * samples);
    SamplesFromBytes(m_config.format, bytes, 2 * samples, m_samples.data() + at, SampleUnits::kFormat);
    m_received += samples;
}

namespace {
// Where a symbol's filtered I and Q go: soft decisions, or the complex value in units of
// the symbol's amplitude.
struct SoftOutput {
    std::vector<std::int8_t>& soft;
    double scale;
    void operator()(double i, double q) const {
        soft.push_back(static_cast<std::int8_t>(std::clamp(std::lround(i * scale), -127L, 127L)));
        soft.push_back(static_cast<std::int8_t>(std::clamp(std::lround(q * scale), -127L, 127L)));
    }
};
struct ComplexOutput {
    std::vector<std::complex<float>>& symbols;
    double scale;
    void operator()(double i, double q) const {
        symbols.emplace_back(static_cast<float>(i * scale), static_cast<float>(q * scale));
    }
};
}  // namespace

void CMatchedFilter::Feed(const std::uint8_t* bytes, std::size_t n, std::vector<std::int8_t>& soft) {
    m_partial.Feed(bytes, n, [&](const std::uint8_t* samples, std::size_t count) { Decode(samples, count); });
    Emit(false, SoftOutput{soft, m_scale});
}

void CMatchedFilter::Finish(std::vector<std::int8_t>& soft) { Emit(true, SoftOutput{soft, m_scale}); }

void CMatchedFilter::Feed(const std::uint8_t* bytes, std::size_t n, std::vector<std::complex<float>>& symbols) {
    m_partial.Feed(bytes, n, [&](const std::uint8_t* samples, std::size_t count) { Decode(samples, count); });
    Emit(false, ComplexOutput{symbols, m_scale / kSoftLevel});
}

void CMatchedFilter::Finish(std::vector<std::complex<float>>& symbols) {
    Emit(true, ComplexOutput{symbols, m_scale / kSoftLevel});
}

template <class Output>
void CMatchedFilter::Emit(bool final, const Output& put) {
    const std::int64_t end = static_cast<std::int64_t>(m_received);  // samples [m_base, end) held
    for (;; ++m_next) {
        if (Done() || PeakSample(m_next) >= end) break;  // past the last symbol, or its peak is not in
        const std::int64_t last = LastSample(m_next);
        if (!final && last >= end) break;
        const std::int64_t first = std::max(FirstSample(m_next), m_base);
        const std::int64_t stop = std::min(last + 1, end);
        double i = 0, q = 0;
        // Offset of sample n from the symbol in 1/up periods: k up - (n - delay) down.
        std::int64_t offset = static_cast<std::int64_t>(Wide{m_next} * m_up - Wide{first - m_delay} * m_down);
        const float* x = m_samples.data() + 2 * (first - m_base);
        if (m_grid == m_config.up && m_down == 1) {
            // The filter is even: read it forwards from -offset, alongside the samples, with
            // four sums at a time so that the additions overlap.
            const float* h = m_taps.data() + (m_centre - offset);
            const std::int64_t count = stop - first;
            float si[4] = {}, sq[4] = {};
            std::int64_t j = 0;
            for (; j + 4 <= count; j += 4)
                for (int u = 0; u < 4; ++u) {
                    si[u] += x[2 * (j + u)] * h[j + u];
                    sq[u] += x[2 * (j + u) + 1] * h[j + u];
                }
            for (; j < count; ++j) {
                si[0] += x[2 * j] * h[j];
                sq[0] += x[2 * j + 1] * h[j];
            }
            i = (si[0] + si[1]) + (si[2] + si[3]);
            q = (sq[0] + sq[1]) + (sq[2] + sq[3]);
        } else if (m_grid == m_config.up) {
            for (std::int64_t n = first; n < stop; ++n, offset -= m_down, x += 2) {
                const float h = m_taps[static_cast<std::size_t>(m_centre + offset)];
                i += x[0] * h;
                q += x[1] * h;
            }
        } else {
            const double toGrid = static_cast<double>(m_grid) / static_cast<double>(m_up);
            for (std::int64_t n = first; n < stop; ++n, offset -= m_down, x += 2) {
                const auto tap = m_centre + std::llround(static_cast<double>(offset) * toGrid);
                const float h = tap >= 0 && tap < static_cast<std::int64_t>(m_taps.size())
                                    ? m_taps[static_cast<std::size_t>(tap)]
                                    : 0.0f;
                i += x[0] * h;
                q += x[1] * h;
            }
        }
        put(i, q);
    }
    // Samples before the next symbol's reach are no longer needed, nor any once the count is out.
    const std::int64_t keep = Done() ? end : std::min(std::max(FirstSample(m_next), m_base), end);
    m_samples.erase(m_samples.begin(), m_samples.begin() + 2 * (keep - m_base));
    m_base = keep;
}
