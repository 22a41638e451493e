#include "job/pcr_rate.h"

#include <cstring>

#include "ts/packet.h"

void CPcrRateMeter::Feed(const std::uint8_t* data, std::size_t n) {
    if (m_partialSize != 0) {
        const std::size_t take = n < kTsPacketSize - m_partialSize ? n : kTsPacketSize - m_partialSize;
        std::memcpy(m_partial + m_partialSize, data, take);
        m_partialSize += take;
        data += take;
        n -= take;
        if (m_partialSize < kTsPacketSize) return;
        Packet(m_partial);
        m_partialSize = 0;
    }
    for (; n >= kTsPacketSize; data += kTsPacketSize, n -= kTsPacketSize) Packet(data);
    std::memcpy(m_partial, data, n);
    m_partialSize = n;
}

void CPcrRateMeter::Packet(const std::uint8_t* p) {
    const std::uint64_t index = m_packets++;
    const std::optional<Pcr> read = ReadPcr(p);
    if (!read) return;
    const int pid = static_cast<int>(PacketPid(p));
    if (m_pid >= 0 && pid != m_pid) return;
    const std::uint64_t pcr = read->ticks;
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
    const double seconds = static_cast<double>(m_lastPcr - m_firstPcr) / kPcrTicksPerSecond;
    if (seconds < 0.1) return std::nullopt;
    // The PCR's byte is a fixed offset into its packet, so whole packets between them.
    return static_cast<double>(m_lastPacket - m_firstPacket) * kTsPacketSize * 8 / seconds;
}
