#include "viterbi.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "viterbi_kernels.h"

namespace {

constexpr std::size_t kWindow = CViterbiDecoder::kTracebackDepth + CViterbiDecoder::kBlockSteps;
static_assert(CViterbiDecoder::kBlockSteps % 8 == 0, "blocks end on byte boundaries");

// One period of code bits X1 Y1 X2 Y2 ..., '1' for a bit sent. The channel carries the sent
// bits in this order, two to a symbol (I, Q).
const char* PeriodPattern(RateCode rate) {
    switch (rate) {
    case kRate1_2: return "11";
    case kRate2_3: return "11011101";
    case kRate3_4: return "110110";
    case kRate5_6: return "1101100110";
    case kRate7_8: return "11010101100110";
    default: throw std::invalid_argument("unknown rate code " + std::to_string(rate));
    }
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
      m_kernels(&ViterbiKernelsFor(path)),
      m_pattern(PeriodPattern(rate)),
      m_patternLength(std::strlen(m_pattern)),
      m_decisions(kWindow),
      m_steps(2 * kWindow + 8) {
    Reset();
}

CViterbiDecoder::~CViterbiDecoder() = default;

void CViterbiDecoder::Reset() {
    std::fill(std::begin(m_metrics), std::end(m_metrics), kUnreachedMetric);
    m_metrics[0] = 0;
    m_stored = 0;
    m_slot = 0;
    m_pending = 0;
    m_half = 0;
}

std::size_t CViterbiDecoder::MaxOutput(std::size_t pairs) { return (kWindow + 2 * pairs) / 8 + 1; }

std::size_t CViterbiDecoder::Decode(const std::int8_t* soft, std::size_t pairs, std::uint8_t* out) {
    const std::size_t n = 2 * pairs;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t room = kWindow - m_pending;  // one value completes at most two bits
        if (m_patternLength == 2) {
            // Rate 1/2: the channel values are the pairs already.
            const std::size_t take = std::min(room, (n - i) / 2);
            std::memcpy(&m_steps[2 * m_pending], soft + i, 2 * take);
            m_pending += take;
            i += 2 * take;
        } else {
            while (i < n && m_pending < room) {
                // m_slot is always a sent bit here; the punctured ones after it are filled at once.
                std::int8_t v = soft[i++];
                for (;;) {
                    if (m_slot % 2 == 0) {
                        m_half = v;
                    } else {
                        m_steps[2 * m_pending] = m_half;
                        m_steps[2 * m_pending + 1] = v;
                        ++m_pending;
                    }
                    if (++m_slot == m_patternLength) m_slot = 0;
                    if (m_pattern[m_slot] == '1') break;
                    v = 0;
                }
            }
        }
        written += RunSteps(out + written);
    }
    return written;
}

std::size_t CViterbiDecoder::RunSteps(std::uint8_t* out) {
    std::size_t written = 0;
    for (std::size_t done = 0; done < m_pending;) {
        const std::size_t steps = std::min(m_pending - done, kWindow - m_stored);
        m_kernels->advance(m_metrics, &m_steps[2 * done], steps, &m_decisions[m_stored]);
        m_stored += steps;
        done += steps;
        if (m_stored == kWindow) {
            written += TraceBack(kBlockSteps, out + written);
            std::copy(m_decisions.begin() + kBlockSteps, m_decisions.end(), m_decisions.begin());
            m_stored = kTracebackDepth;
        }
    }
    m_pending = 0;
    return written;
}

std::size_t CViterbiDecoder::TraceBack(std::size_t bits, std::uint8_t* out) const {
    unsigned s = BestState(m_metrics);
    std::size_t t = m_stored;
    // The predecessor of state s at bit t: shift the newest bit out, the decided oldest in.
    auto back = [&] {
        --t;
        s = ((s << 1) & 63) | static_cast<unsigned>((m_decisions[t] >> s) & 1);
    };
    while (t > bits) back();
    const std::size_t bytes = bits / 8;
    while (t > 8 * bytes) back();
    for (std::size_t k = bytes; k-- > 0;) {
        unsigned byte = 0;
        for (int b = 0; b < 8; ++b) {
            byte |= (s >> 5) << b;  // the input bit of step t - 1 is the newest of its state
            back();
        }
        out[k] = static_cast<std::uint8_t>(byte);
    }
    return bytes;
}

std::size_t CViterbiDecoder::Flush(std::uint8_t* out) {
    const std::size_t written = TraceBack(m_stored, out);
    Reset();
    return written;
}

// A path this CPU cannot run gets the portable kernels.
const ViterbiKernels& ViterbiKernelsFor(CodePath path) {
    static const ViterbiKernels kPortable = {portable_viterbi::Advance};
    if (!CodePathSupported(path)) return kPortable;
    switch (path) {
#if defined(VARDELIN_X86_KERNELS)
    case CodePath::kAvx2: return Avx2ViterbiKernels();
    case CodePath::kAvx512Gfni: return Avx512ViterbiKernels();
#endif
    default: return kPortable;
    }
}
