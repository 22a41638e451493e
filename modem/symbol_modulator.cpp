#include "modem/symbol_modulator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "modem/symbol_block.h"

namespace {

constexpr int kTaps = kSrrcSpanSymbols;
static_assert(kTaps == kSymbolTaps);
constexpr int kLookahead = kTaps / 2;   // symbols after a sample's own
constexpr int kBehind = kLookahead - 1;  // symbols before it
constexpr std::size_t kChunk = 4096;    // symbols taken into the window at a time
constexpr std::size_t kBatch = 64;      // samples converted to the format at a time
constexpr std::uint64_t kBlockMaxSps = 16;  // integer rates shaped kSymbolBlock periods at once

// One sample's I and Q: the taps against the 24 symbols it sees, summed in the order the
// block kernels sum them, so that a sample is the same float whichever computes it.
inline void Dot(const float* taps, const float* i, const float* q, float& outI, float& outQ) {
    float ai = 0, aq = 0;
    for (int j = 0; j < kTaps; ++j) {
        ai += taps[j] * i[j];
        aq += taps[j] * q[j];
    }
    outI = ai;
    outQ = aq;
}


}  // namespace

CSymbolModulator::CSymbolModulator(const ModulatorConfig& config, double symbolPeak, CodePath path)
    : m_config(config), m_kernels(&ModemKernelsFor(path)) {
    if (const std::string error = ModulatorConfigError(config, true); !error.empty())
        throw std::invalid_argument(error);
    if (!(symbolPeak > 0)) throw std::invalid_argument("the symbols' peak must be positive");
    const double backoff = std::pow(10.0, -config.backoffDb / 20.0);
    m_unshaped = IsUnshaped(config);
    if (m_unshaped) {
        m_gain = backoff / symbolPeak;
        m_rms = m_gain * std::sqrt(0.5);
    } else {
        const ShapingFilter filter = MakeShapingFilter(config);
        m_up = filter.up;
        m_down = filter.down;
        m_gain = backoff / (filter.peak * symbolPeak);
        m_rms = m_gain * std::sqrt(filter.meanEnergy / 2);
        m_rows.resize(filter.phases * kTaps);
        for (std::uint64_t r = 0; r < filter.phases; ++r)
            for (int j = 0; j < kTaps; ++j)
                m_rows[r * kTaps + j] = static_cast<float>(filter.taps[r * kTaps + (kTaps - 1 - j)]);
        m_mirrored = m_up == 2 && m_down == 1 && MirroredRows2(m_rows.data());
        m_i.assign(kBehind, 0.0f);
        m_q.assign(kBehind, 0.0f);
        m_i.reserve(kBehind + kChunk + kTaps);
        m_q.reserve(kBehind + kChunk + kTaps);
    }
    m_scale = m_gain * FullScale(config.format);
}

std::size_t CSymbolModulator::MaxSamples(std::size_t symbols) const {
    return static_cast<std::size_t>(((symbols + 4) * m_up + m_down - 1) / m_down);
}

std::size_t CSymbolModulator::MaxFlushSamples() const { return MaxSamples(kLookahead + 3); }

// Writes every sample before the symbol period `end` and before sample number `count`.
void CSymbolModulator::EmitUpTo(std::uint64_t end, std::uint64_t count, std::uint8_t*& out) {
    float values[2 * kBatch];
    std::size_t held = 0;
    const auto convert = [&] {
        StoreSamples(values, held, out);
        out += held * BytesPerSample();
        held = 0;
    };
    while (m_base < end && m_samples < count) {
        // At an integer rate, whole symbol periods a block at a time, by the code path's kernel.
        if (m_down == 1 && m_phase == 0 && m_up <= kBlockMaxSps && m_base + kSymbolBlock <= end &&
            m_samples + kSymbolBlock * m_up <= count) {
            convert();
            EmitBlock(out);
            continue;
        }
        // Symbol m_base - 11 is at m_base - m_dropped in the window.
        const std::size_t at = static_cast<std::size_t>(m_base - m_dropped);
        if (m_mirrored) {
            values[2 * held] = MirroredSample2(m_rows.data(), static_cast<int>(m_phase), &m_i[at]);
            values[2 * held + 1] = MirroredSample2(m_rows.data(), static_cast<int>(m_phase), &m_q[at]);
        } else {
            Dot(&m_rows[FilterRow(m_up, m_phase) * kTaps], &m_i[at], &m_q[at], values[2 * held], values[2 * held + 1]);
        }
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

// The samples of symbol periods m_base .. m_base + kSymbolBlock - 1, every phase.
void CSymbolModulator::EmitBlock(std::uint8_t*& out) {
    const std::size_t up = static_cast<std::size_t>(m_up);
    const std::size_t at = static_cast<std::size_t>(m_base - m_dropped);
    float values[2 * kSymbolBlock * kBlockMaxSps];
    if (m_mirrored)
        m_kernels->shapeSymbolBlockMirrored2(m_rows.data(), &m_i[at], &m_q[at], values);
    else
        m_kernels->shapeSymbolBlock(m_rows.data(), static_cast<int>(up), &m_i[at], &m_q[at], values);
    StoreSamples(values, kSymbolBlock * up, out);
    out += kSymbolBlock * up * BytesPerSample();
    m_base += kSymbolBlock;
    m_samples += kSymbolBlock * up;
}

// Samples in filter units to the format's bytes: scaled, integer formats rounded to the
// nearest step (halves to even) and kept in range.
void CSymbolModulator::StoreSamples(const float* values, std::size_t samples, std::uint8_t* out) const {
    const float scale = static_cast<float>(m_scale);
    const std::size_t n = 2 * samples;
    switch (m_config.format) {
    case SampleFormat::kCf32: {
        float* f = reinterpret_cast<float*>(out);
        for (std::size_t k = 0; k < n; ++k) f[k] = values[k] * scale;
        break;
    }
    case SampleFormat::kCs16: {
        std::int16_t* v = reinterpret_cast<std::int16_t*>(out);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = static_cast<std::int16_t>(std::clamp(std::nearbyint(values[k] * scale), -32768.0f, 32767.0f));
        break;
    }
    case SampleFormat::kCs8: {
        std::int8_t* v = reinterpret_cast<std::int8_t*>(out);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = static_cast<std::int8_t>(std::clamp(std::nearbyint(values[k] * scale), -128.0f, 127.0f));
        break;
    }
    case SampleFormat::kCu8:  // refused by the constructor
        break;
    }
    HostSamplesToLittleEndian(m_config.format, out, samples);
}

void CSymbolModulator::Push(const std::complex<float>* symbols, std::size_t n) {
    // What no later sample sees leaves the window first: symbols before m_base - 11.
    const std::size_t gone = static_cast<std::size_t>(m_base - m_dropped);
    const std::size_t kept = m_i.size() - gone;
    std::copy(m_i.begin() + static_cast<std::ptrdiff_t>(gone), m_i.end(), m_i.begin());
    std::copy(m_q.begin() + static_cast<std::ptrdiff_t>(gone), m_q.end(), m_q.begin());
    m_dropped = m_base;
    // Sized once, then written through plain pointers: a loop the compiler vectorises.
    m_i.resize(kept + n);
    m_q.resize(kept + n);
    float* i = m_i.data() + kept;
    float* q = m_q.data() + kept;
    for (std::size_t k = 0; k < n; ++k) {
        i[k] = symbols[k].real();
        q[k] = symbols[k].imag();
    }
}

std::size_t CSymbolModulator::Modulate(const std::complex<float>* symbols, std::size_t n, void* out) {
    if (m_flushed) throw std::logic_error("CSymbolModulator: symbols after Flush");
    std::uint8_t* o = static_cast<std::uint8_t*>(out);
    const std::uint64_t before = m_samples;
    if (m_unshaped) {
        StoreSamples(reinterpret_cast<const float*>(symbols), n, o);  // complex<float> is two floats
        m_symbols += n;
        m_samples += n;
        return n;
    }
    for (std::size_t at = 0; at < n; at += kChunk) {
        const std::size_t count = std::min(kChunk, n - at);
        Push(symbols + at, count);
        m_symbols += count;
        if (m_symbols > kLookahead) EmitUpTo(m_symbols - kLookahead, UINT64_MAX, o);
    }
    return static_cast<std::size_t>(m_samples - before);
}

std::size_t CSymbolModulator::Flush(void* out) {
    if (m_flushed || m_unshaped) {
        m_flushed = true;
        return 0;
    }
    std::uint8_t* o = static_cast<std::uint8_t*>(out);
    const std::uint64_t before = m_samples;
    // Silence after the last symbol, under the lookahead of its own samples.
    const std::complex<float> silence[kLookahead] = {};
    Push(silence, kLookahead);
    EmitUpTo(m_symbols, SampleCount(m_symbols, m_up, m_down), o);
    m_flushed = true;
    return static_cast<std::size_t>(m_samples - before);
}
