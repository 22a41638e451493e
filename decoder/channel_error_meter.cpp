#include "decoder/channel_error_meter.h"

#include <algorithm>
#include <cstring>

#include "coder/conv_encoder.h"

namespace {
// Compared bytes are dropped from the front once this many have gathered and they outnumber
// the bytes still waiting, so each byte is moved at most once on average.
constexpr std::size_t kCompactAfter = 1 << 16;

// Bits set in a word by the usual bit trick: portable code has no popcount instruction, and
// std::popcount there is a library call per word.
inline unsigned BitsSet(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}
}  // namespace

CChannelErrorMeter::CChannelErrorMeter(RateCode rate) : m_rate(rate), m_encoder(std::make_unique<CConvEncoder>()) {}

CChannelErrorMeter::~CChannelErrorMeter() = default;

void CChannelErrorMeter::ReceivedSoft(const std::int8_t* soft, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        m_pendingBits = (m_pendingBits << 1) | (soft[i] < 0 ? 1u : 0u);
        if (++m_pendingCount == 8) {
            m_hard.push_back(static_cast<std::uint8_t>(m_pendingBits));
            m_pendingBits = 0;
            m_pendingCount = 0;
        }
    }
}

void CChannelErrorMeter::ReceivedPacked(const std::uint8_t* iq, std::size_t n, const std::int8_t* asSoft) {
    // The bytes are the decisions already, unless soft values left a byte half full.
    if (m_pendingCount == 0) {
        m_hard.insert(m_hard.end(), iq, iq + n);
    } else {
        ReceivedSoft(asSoft, 8 * n);
    }
}

void CChannelErrorMeter::Decoded(const std::uint8_t* bytes, std::size_t n) {
    m_coded.resize(m_encoder->IqCapacity(n));
    const std::size_t k = m_encoder->EncodeIq(bytes, n, m_rate, m_coded.data());
    const std::size_t compared = std::min(k, m_hard.size() - m_used);
    const std::uint8_t* hard = m_hard.data() + m_used;
    std::uint64_t errors = 0;
    std::size_t i = 0;
    for (; i + 8 <= compared; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, hard + i, 8);
        std::memcpy(&b, m_coded.data() + i, 8);
        errors += BitsSet(a ^ b);
    }
    for (; i < compared; ++i)
        errors += BitsSet(hard[i] ^ m_coded[i]);
    m_errors += errors;
    m_bits += 8 * compared;
    m_used += compared;
    if (m_used > kCompactAfter && m_used >= m_hard.size() - m_used) {
        m_hard.erase(m_hard.begin(), m_hard.begin() + static_cast<std::ptrdiff_t>(m_used));
        m_used = 0;
    }
}
