/*
 * Turns received soft symbols into decoded bytes. Decode depunctures them into X/Y pairs in
 * m_steps, carrying the period's phase across calls in m_slot and m_half, and RunSteps feeds those
 * pairs through the kernel's trellis into m_decisions. Whenever that buffer reaches kWindow input
 * bits, the first kBlockSteps are traced back and written. The last kTracebackDepth words then
 * slide to the front as the next block's lookahead. Flush traces back the rest and resets.
 */
#include "decoder/viterbi.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "coder/code_rate.h"
#include "decoder/kernels.h"

namespace {

// Decision words held at once: one block plus its traceback lookahead, 4096 + 128 = 4224.
constexpr std::size_t kWindow = CViterbiDecoder::kTracebackDepth + CViterbiDecoder::kBlockSteps;
static_assert(CViterbiDecoder::kBlockSteps % 8 == 0, "blocks end on byte boundaries");

// One period of code bits X1 Y1 X2 Y2 ..., '1' for a bit sent. The channel carries the sent
// bits in this order, two to a symbol (I, Q).
const char* PeriodPattern(RateCode rate) {
    if (const CodeRate* row = FindCodeRate(rate)) return row->pattern;
    throw std::invalid_argument("unknown rate code " + std::to_string(rate));
}

constexpr bool EveryPatternFitsAShape() {
    for (const CodeRate& r : kCodeRates)
        if (2 * r.PatternBits() > std::size(PunctureShape{}.map)) return false;
    return true;
}
static_assert(EveryPatternFitsAShape(), "a code rate's pattern is longer than PunctureShape::map");

// map gives each sent slot its index among the sent values, -1 if punctured; chunkMask marks sent
// slots over as many whole periods as fit in 64, e.g. "1101" gives kept 3, map {0, 1, -1, 2}, 16
// periods per chunk.
PunctureShape ShapeOf(const char* pattern) {
    PunctureShape shape{};
    shape.slots = static_cast<unsigned>(std::strlen(pattern));
    for (unsigned k = 0; k < shape.slots; ++k)
        shape.map[k] = static_cast<signed char>(pattern[k] == '1' ? static_cast<int>(shape.kept++) : -1);
    shape.chunkPeriods = 64 / shape.slots;
    for (unsigned k = 0; k < shape.chunkPeriods * shape.slots; ++k)
        if (pattern[k % shape.slots] == '1') shape.chunkMask |= std::uint64_t{1} << k;
    return shape;
}

// The best state: largest metric, lowest number on a tie.
unsigned BestState(const std::int16_t* metrics) {
    unsigned best = 0;
    for (unsigned s = 1; s < 64; ++s)
        if (metrics[s] > metrics[best]) best = s;
    return best;
}

}  // namespace

CViterbiDecoder::CViterbiDecoder(RateCode rate, CodePath path)
    : m_rate(rate),
      m_kernels(&DecoderKernelsFor(path)),
      m_pattern(PeriodPattern(rate)),
      m_shape(std::make_unique<PunctureShape>(ShapeOf(m_pattern))),
      m_decisions(kWindow),
      m_steps(2 * kWindow + 8) {
    Reset();
}

CViterbiDecoder::~CViterbiDecoder() = default;

// Only state 0 starts reachable, so every path begins in state 0.
void CViterbiDecoder::Reset() {
    std::fill(std::begin(m_metrics), std::end(m_metrics), kUnreachedMetric);
    m_metrics[0] = 0;
    m_stored = 0;
    m_slot = 0;
    m_pending = 0;
    m_half = 0;
}

// Allows two input bits per received pair plus up to kWindow held-back bits; MaxOutput(0) = 4224 /
// 8 + 1 = 529.
std::size_t CViterbiDecoder::MaxOutput(std::size_t pairs) { return (kWindow + 2 * pairs) / 8 + 1; }

std::size_t CViterbiDecoder::Decode(const std::int8_t* soft, std::size_t pairs, std::uint8_t* out) {
    const std::size_t n = 2 * pairs;
    const PunctureShape& shape = *m_shape;
    const std::size_t bitsPerPeriod = shape.slots / 2;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < n) {
        if (m_slot == 0) {
            // Whole periods straight into their slots.
            const std::size_t periods = std::min((n - i) / shape.kept, (kWindow - m_pending) / bitsPerPeriod);
            m_kernels->depuncture(soft + i, periods, shape, &m_steps[2 * m_pending]);
            m_pending += periods * bitsPerPeriod;
            i += periods * shape.kept;
        }
        // The rest of a period, value by value; m_slot is always a sent bit here, the punctured
        // ones after it are filled at once. One value completes at most two input bits.
        while (i < n && m_pending < kWindow) {
            std::int8_t v = soft[i++];
            for (;;) {
                // An X value waits in m_half until its Y arrives, possibly in a later call.
                if (m_slot % 2 == 0) {
                    m_half = v;
                } else {
                    m_steps[2 * m_pending] = m_half;
                    m_steps[2 * m_pending + 1] = v;
                    ++m_pending;
                }
                if (++m_slot == shape.slots) m_slot = 0;
                // A punctured slot enters as 0 and so adds nothing to any metric; the loop fills
                // slots until the next sent one.
                if (m_pattern[m_slot] == '1') break;
                v = 0;
            }
            // Back to the bulk path once a period is complete.
            if (m_slot == 0) break;
        }
        // Runs the trellis when the input ends or another whole period would overflow the window;
        // RunSteps empties m_pending.
        if (i == n || m_pending + bitsPerPeriod > kWindow) written += RunSteps(out + written);
    }
    return written;
}

std::size_t CViterbiDecoder::RunSteps(std::uint8_t* out) {
    std::size_t written = 0;
    for (std::size_t done = 0; done < m_pending;) {
        // Never more steps than the decision buffer has room for, so a traceback happens at
        // exactly kWindow bits.
        const std::size_t steps = std::min(m_pending - done, kWindow - m_stored);
        m_kernels->advance(m_metrics, &m_steps[2 * done], steps, &m_decisions[m_stored]);
        m_stored += steps;
        done += steps;
        if (m_stored == kWindow) {
            written += TraceBack(kBlockSteps, out + written);
            // The kept lookahead words start the next window, so each block is traced from 128
            // bits past its end.
            std::copy(m_decisions.begin() + kBlockSteps, m_decisions.end(), m_decisions.begin());
            m_stored = kTracebackDepth;
        }
    }
    m_pending = 0;
    return written;
}

std::size_t CViterbiDecoder::TraceBack(std::size_t bits, std::uint8_t* out) const {
    const std::size_t bytes = bits / 8;
    m_kernels->traceBack(m_decisions.data(), m_stored, BestState(m_metrics), bytes, out);
    return bytes;
}

std::size_t CViterbiDecoder::Flush(std::uint8_t* out) {
    // Writes m_stored / 8 bytes: with 1003 bits stored, 125 bytes, the last three bits dropped.
    const std::size_t written = TraceBack(m_stored, out);
    Reset();
    return written;
}
