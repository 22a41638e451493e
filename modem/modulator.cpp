#include "modem/modulator.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "modem/srrc.h"

namespace {

constexpr int kTaps = kSrrcSpanSymbols;             // symbols a sample depends on
constexpr int kLookahead = kTaps / 2;               // symbols after a sample's own
constexpr std::size_t kNibbleRow = 16 * kTaps / 4;  // floats of one phase's nibble sums
static_assert(kTaps == 8 * kShapeChunks, "the shaping table covers the span in whole bytes");

// The sample at time base + frac depends on symbols base + 12 - i, i = 0..23, through
// h(i - 12 + frac) (zero outside the span).
void PhaseTaps(double frac, double alpha, double* taps) {
    for (int i = 0; i < kTaps; ++i) {
        const double t = i - kLookahead + frac;
        taps[i] = std::fabs(t) < kLookahead ? SrrcImpulse(t, alpha) : 0.0;
    }
}

}  // namespace

std::string ModulatorConfigError(const ModulatorConfig& c, bool unshapedAllowed) {
    if (c.symbolRate == 0 || c.sampleRate == 0) return "the sample and symbol rates must be positive";
    const bool unshaped = unshapedAllowed && IsUnshaped(c);
    if (!unshaped && c.sampleRate < kMinSamplesPerSymbol * c.symbolRate)
        return unshapedAllowed ? "the sample rate must be the symbol rate (the symbols unshaped) or at least twice it"
                               : "the sample rate must be at least twice the symbol rate";
    if (c.sampleRate / c.symbolRate > kMaxSamplesPerSymbol ||
        (c.sampleRate / c.symbolRate == kMaxSamplesPerSymbol && c.sampleRate % c.symbolRate != 0))
        return "the sample rate may be at most " + std::to_string(kMaxSamplesPerSymbol) + " times the symbol rate";
    if (!InfoOf(c.format).transmit) return std::string("the modulator does not write ") + SampleFormatName(c.format);
    if (!(c.rolloff >= kMinRolloff && c.rolloff <= kMaxRolloff))
        return std::string("the roll-off must be ") + kRolloffRange;
    if (!(c.backoffDb >= 0.0 && c.backoffDb <= 200.0)) return "the back-off must be between 0 and 200 dB";
    return {};
}

ShapingFilter MakeShapingFilter(const ModulatorConfig& config) {
    ShapingFilter f;
    const std::uint64_t g = std::gcd(config.sampleRate, config.symbolRate);
    f.up = config.sampleRate / g;
    f.down = config.symbolRate / g;
    f.phases = f.up <= kMaxFilterPhases ? f.up : kMaxFilterPhases + 1;
    const double step = f.up <= kMaxFilterPhases ? 1.0 / static_cast<double>(f.up) : 1.0 / kMaxFilterPhases;
    f.taps.resize(f.phases * kTaps);
    double energy = 0;
    for (std::uint64_t r = 0; r < f.phases; ++r) {
        double* taps = &f.taps[r * kTaps];
        PhaseTaps(static_cast<double>(r) * step, config.rolloff, taps);
        double sum = 0;
        for (int i = 0; i < kTaps; ++i) {
            sum += std::fabs(taps[i]);
            energy += taps[i] * taps[i];
        }
        f.peak = std::max(f.peak, sum);
    }
    f.meanEnergy = energy / static_cast<double>(f.phases);
    return f;
}

CModulator::CModulator(const ModulatorConfig& config, CodePath path) : m_config(config) {
    if (const std::string error = ModulatorConfigError(config); !error.empty()) throw std::invalid_argument(error);
    ShapingFilter filter = MakeShapingFilter(config);
    m_up = filter.up;
    m_down = filter.down;
    m_fast = m_down == 1 && m_up <= 64;
    m_phases = filter.phases;
    m_taps = std::move(filter.taps);
    const double backoff = std::pow(10.0, -config.backoffDb / 20.0);
    m_gain = backoff / filter.peak;
    m_rms = m_gain * std::sqrt(filter.meanEnergy);
    m_scale = m_gain * FullScale(config.format);

    if (m_fast) {
        const int sps = static_cast<int>(m_up);
        const std::size_t row = 2 * static_cast<std::size_t>(sps);
        m_table.assign(kShapeChunks * 256 * row + 1, 0.0f);
        for (int c = 0; c < kShapeChunks; ++c)
            for (int b = 0; b < 256; ++b)
                for (int p = 0; p < sps; ++p) {
                    double v = 0;
                    for (int t = 0; t < 8; ++t) v += QpskLevel((b >> t) & 1) * m_taps[p * kTaps + 8 * c + t];
                    m_table[(c * 256 + b) * row + 2 * p + 1] = static_cast<float>(v * m_scale);
                }
        m_kernels = &ModemKernelsFor(path);
    }
    // Each phase's 24 taps as six groups of four symbols: one row of 16 sums per group, so
    // that a sample with a whole span of symbols behind and ahead is 6 + 6 table reads.
    m_nibbles.resize(m_phases * kNibbleRow);
    for (std::uint64_t r = 0; r < m_phases; ++r)
        for (int g = 0; g < kTaps / 4; ++g)
            for (int v = 0; v < 16; ++v) {
                double sum = 0;
                for (int t = 0; t < 4; ++t) sum += QpskLevel((v >> t) & 1) * m_taps[r * kTaps + 4 * g + t];
                m_nibbles[r * kNibbleRow + 16 * g + v] = static_cast<float>(sum);
            }
}

std::size_t CModulator::MaxSamples(std::size_t symbols) const {
    return static_cast<std::size_t>(((symbols + 4) * m_up + m_down - 1) / m_down);
}

std::size_t CModulator::MaxFlushSamples() const { return MaxSamples(kLookahead + 3); }

// The sample at symbol base and phase row, scaled to the format's units, to iq[0] and iq[1].
void CModulator::EmitSample(std::uint64_t base, std::uint64_t row, double* iq) const {
    double i = 0, q = 0;
    // Bit c of the window is the symbol under tap c: base + kLookahead - c.
    const std::uint64_t shift = m_symbols - 1 - kLookahead - base;
    if (base + 1 >= kTaps - kLookahead && base + kLookahead < m_symbols && shift + kTaps <= 64) {
        const std::uint64_t wi = m_regI >> shift, wq = m_regQ >> shift;
        const float* t = &m_nibbles[row * kNibbleRow];
        for (int g = 0; g < kTaps / 4; ++g, t += 16) {
            i += t[(wi >> 4 * g) & 15];
            q += t[(wq >> 4 * g) & 15];
        }
    } else {
        Edge(base, row, i, q);
    }
    iq[0] = i * m_scale;
    iq[1] = q * m_scale;
}

// A sample near the start or the end, where some taps fall on silence.
void CModulator::Edge(std::uint64_t base, std::uint64_t row, double& i, double& q) const {
    const double* taps = &m_taps[row * kTaps];
    for (int c = 0; c < kTaps; ++c) {
        const std::uint64_t k = base + kLookahead - c;  // the symbol under tap c
        if (base + kLookahead < static_cast<std::uint64_t>(c) || k >= m_symbols) continue;
        const std::uint64_t bit = m_symbols - 1 - k;
        i += QpskLevel((m_regI >> bit) & 1) * taps[c];
        q += QpskLevel((m_regQ >> bit) & 1) * taps[c];
    }
}

// Writes every sample before the symbol period `end` and before sample number `count`.
void CModulator::EmitUpTo(std::uint64_t end, std::uint64_t count, std::uint8_t*& out) {
    // Converted to the format a batch at a time.
    constexpr std::size_t kBatch = 64;
    double values[2 * kBatch];
    std::size_t held = 0;
    const auto convert = [&] {
        SamplesToBytes(m_config.format, values, 2 * held, out);
        out += held * BytesPerSample();
        held = 0;
    };
    while (m_base < end && m_samples < count) {
        EmitSample(m_base, FilterRow(m_up, m_phase), &values[2 * held]);
        if (++held == kBatch) convert();
        ++m_samples;
        m_phase += m_down;
        if (m_phase >= m_up) {
            m_phase -= m_up;
            ++m_base;
        }
    }
    convert();
}

void CModulator::PushSymbol(unsigned i, unsigned q, std::uint8_t*& out) {
    m_regI = (m_regI << 1) | (i & 1);
    m_regQ = (m_regQ << 1) | (q & 1);
    ++m_symbols;
    if (m_symbols > kLookahead) EmitUpTo(m_symbols - kLookahead, UINT64_MAX, out);
}

std::size_t CModulator::ModulatePacked(const std::uint8_t* iq, std::size_t bytes, void* out) {
    if (m_flushed) throw std::logic_error("CModulator: symbols after Flush");
    std::uint8_t* o = static_cast<std::uint8_t*>(out);
    const std::uint64_t before = m_samples;
    std::size_t b = 0;
    // Until the first sample with a whole span of real symbols (and always at rational
    // rates), symbol by symbol; then the kernel.
    for (; b < bytes && !(m_fast && m_symbols >= kTaps - 1); ++b)
        for (int s = 3; s >= 0; --s) PushSymbol(iq[b] >> (2 * s + 1), iq[b] >> (2 * s), o);
    if (b < bytes) {
        const std::size_t n = bytes - b;
        ShapeRegisters regs{static_cast<std::uint32_t>(m_regI), static_cast<std::uint32_t>(m_regQ)};
        switch (m_config.format) {
        case SampleFormat::kCf32:
            m_kernels->shapeCf32({m_table.data(), static_cast<int>(m_up)}, regs, iq + b, n,
                                 reinterpret_cast<float*>(o));
            break;
        case SampleFormat::kCs16:
            m_kernels->shapeCs16({m_table.data(), static_cast<int>(m_up)}, regs, iq + b, n,
                                 reinterpret_cast<std::int16_t*>(o));
            break;
        case SampleFormat::kCs8:
            m_kernels->shapeCs8({m_table.data(), static_cast<int>(m_up)}, regs, iq + b, n,
                                reinterpret_cast<std::int8_t*>(o));
            break;
        case SampleFormat::kCu8:  // refused by the constructor
            break;
        }
        HostSamplesToLittleEndian(m_config.format, o, 4 * n * m_up);
        m_regI = regs.i;
        m_regQ = regs.q;
        m_symbols += 4 * n;
        m_base += 4 * n;
        m_samples += 4 * n * m_up;
    }
    return static_cast<std::size_t>(m_samples - before);
}

std::size_t CModulator::ModulateSymbols(const std::uint8_t* symbols, std::size_t n, void* out) {
    if (m_flushed) throw std::logic_error("CModulator: symbols after Flush");
    std::uint8_t* o = static_cast<std::uint8_t*>(out);
    const std::uint64_t before = m_samples;
    std::uint8_t packed[256];
    std::size_t count = 0;
    const auto drain = [&] {
        o += ModulatePacked(packed, count, o) * BytesPerSample();
        count = 0;
    };
    for (std::size_t k = 0; k < n; ++k) {
        m_pending[m_pendingCount++] = symbols[k];
        if (m_pendingCount < 4) continue;
        std::uint8_t byte = 0;
        for (int s = 0; s < 4; ++s) byte = static_cast<std::uint8_t>(byte << 2 | (m_pending[s] & 3));
        packed[count++] = byte;
        m_pendingCount = 0;
        if (count == sizeof packed) drain();
    }
    drain();
    return static_cast<std::size_t>(m_samples - before);
}

std::size_t CModulator::Flush(void* out) {
    std::uint8_t* o = static_cast<std::uint8_t*>(out);
    const std::uint64_t before = m_samples;
    for (int k = 0; k < m_pendingCount; ++k) PushSymbol(m_pending[k] >> 1, m_pending[k], o);
    m_pendingCount = 0;
    if (!m_flushed) EmitUpTo(m_symbols, SampleCount(m_symbols, m_up, m_down), o);
    m_flushed = true;
    return static_cast<std::size_t>(m_samples - before);
}
