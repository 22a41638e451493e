#include "ts/datagram.h"

#include "ts/constants.h"
#include "ts/packet.h"

namespace {

constexpr std::size_t kRtpHeader = 12;
constexpr unsigned kRtpMpegTs = 33;

}  // namespace

const std::uint8_t* CDatagramUnwrapper::Unwrap(const std::uint8_t* d, std::size_t size, std::size_t& count) {
    count = 0;
    ++m_datagrams;
    std::size_t at = 0;
    if (size >= kTsPacketSize && d[0] == kSyncByte) {
        m_rtp = false;
    } else if (size >= kRtpHeader && (d[0] >> 6) == 2 && (d[1] & 0x7F) == kRtpMpegTs) {
        // Version 2: the fixed header, the sources it lists, an extension, then the packets;
        // padding at the end when its bit is set.
        at = kRtpHeader + 4 * std::size_t{d[0] & 0x0Fu};
        if ((d[0] & 0x10) && at + 4 <= size) at += 4 + 4 * ((std::size_t{d[at + 2]} << 8) | d[at + 3]);
        if ((d[0] & 0x20) && size > 0 && d[size - 1] <= size) size -= d[size - 1];
        const auto sequence = static_cast<std::uint16_t>((d[2] << 8) | d[3]);
        if (m_haveSequence) m_lost += static_cast<std::uint16_t>(sequence - m_sequence - 1u) < 0x8000
                                          ? static_cast<std::uint16_t>(sequence - m_sequence - 1u)
                                          : 0;  // a late or repeated one is no loss
        m_haveSequence = true;
        m_sequence = sequence;
        m_rtp = true;
    } else {
        ++m_rejected;
        return nullptr;
    }
    if (at + kTsPacketSize > size || d[at] != kSyncByte) {
        ++m_rejected;
        return nullptr;
    }
    // Whole packets, as far as each starts with its sync byte: what follows a broken one is no
    // stream.
    count = kTsPacketSize;
    while (at + count + kTsPacketSize <= size && d[at + count] == kSyncByte) count += kTsPacketSize;
    if (!m_rtp && count != 0) {
        m_packetsPerDatagram = count / kTsPacketSize;
        for (std::size_t k = 0; k < count; k += kTsPacketSize) CheckContinuity(d + at + k);
    }
    return d + at;
}

void CDatagramUnwrapper::CheckContinuity(const std::uint8_t* p) {
    const unsigned pid = PacketPid(p);
    // Null packets count nothing; only a packet with payload moves the counter.
    if (pid == kNullPid || !(p[3] & 0x10)) return;
    const unsigned cc = p[3] & 0x0Fu;
    const auto [it, first] = m_continuity.try_emplace(pid, cc);
    const unsigned last = it->second;
    it->second = cc;
    // A discontinuity_indicator restarts the count; a repeated packet (the same counter) is allowed.
    const bool discontinuity = (p[3] & 0x20) && p[4] > 0 && (p[5] & 0x80);
    if (first || discontinuity || cc == last) return;
    // Packets missing on the PIDs add up to the datagrams that carried them.
    m_missingPackets += (cc - last - 1) & 0x0Fu;
    m_lost += m_missingPackets / m_packetsPerDatagram;
    m_missingPackets %= m_packetsPerDatagram;
}
