#include "job/pcr_rate.h"

#include <cstring>

namespace {
constexpr std::uint64_t kPcrModulus = (std::uint64_t{1} << 33) * 300;  // 27 MHz ticks per wrap
}

void CPcrRateMeter::Feed(const std::uint8_t* data, std::size_t n) {
    if (m_partialSize != 0) {
        const std::size_t take = n < 188 - m_partialSize ? n : 188 - m_partialSize;
        std::memcpy(m_partial + m_partialSize, data, take);
        m_partialSize += take;
        data += take;
        n -= take;
        if (m_partialSize < 188) return;
        Packet(m_partial);
        m_partialSize = 0;
    }
    for (; n >= 188; data += 188, n -= 188) Packet(data);
    std::memcpy(m_partial, data, n);
    m_partialSize = n;
}

void CPcrRateMeter::Packet(const std::uint8_t* p) {
    const std::uint64_t index = m_packets++;
    if (p[0] != 0x47) return;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const bool adaptation = p[3] & 0x20;
    if (!adaptation || p[4] < 7 || !(p[5] & 0x10)) return;  // no PCR in this packet
    if (m_pid >= 0 && pid != m_pid) return;
    const std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) | (std::uint64_t{p[8]} << 9) |
                               (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
    const std::uint64_t ext = (static_cast<std::uint64_t>(p[10] & 1) << 8) | p[11];
    const std::uint64_t pcr = base * 300 + ext;
    if (m_pid < 0) {
        m_pid = pid;
        m_firstPcr = m_lastPcr = pcr;
        m_firstPacket = m_lastPacket = index;
        return;
    }
    if (pcr < m_lastPcr % kPcrModulus) ++m_wraps;
    m_lastPcr = pcr + m_wraps * kPcrModulus;
    m_lastPacket = index;
}

std::optional<double> CPcrRateMeter::BitRate() const {
    if (m_pid < 0 || m_lastPcr <= m_firstPcr) return std::nullopt;
    const double seconds = static_cast<double>(m_lastPcr - m_firstPcr) / 27e6;
    if (seconds < 0.1) return std::nullopt;
    // The PCR's byte is a fixed offset into its packet, so whole packets between them.
    return static_cast<double>(m_lastPacket - m_firstPacket) * 188 * 8 / seconds;
}
