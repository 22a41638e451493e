#include "decoder/packet_decoder.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint8_t kTransportErrorIndicator = 0x80;  // top bit of a packet's second byte
}

CPacketDecoder::CPacketDecoder(bool interleaved, bool scrambled) : m_interleaved(interleaved), m_scrambled(scrambled) {}

std::size_t CPacketDecoder::Decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    if (!m_interleaved) return TakePackets(in, n, out);
    if (m_deinterleaved.size() < n) m_deinterleaved.resize(n);
    const std::size_t got = m_deinterleaver.Deinterleave(in, n, m_deinterleaved.data());
    return TakePackets(m_deinterleaved.data(), got, out);
}

// A scrambled stream's group starts where the 0xB8 is; until one has been seen, nothing
// says where the dispersal sequence stands, so a 0x47 cannot be descrambled.
bool CPacketDecoder::HasItsSyncByte() const {
    if (!m_scrambled) return m_packet[0] == kSyncByte;
    if (m_packet[0] == kInvertedSyncByte) return true;
    return m_packet[0] == kSyncByte && m_found && !m_descrambler.AtGroupStart();
}

void CPacketDecoder::WatchScrambling(bool reliable) {
    if (m_scrambled) {
        // A group's worth of correct packets in a row without a group start: no dispersal.
        m_plainRun = reliable && m_packet[0] == kSyncByte ? m_plainRun + 1 : 0;
        if (m_plainRun >= kPacketsPerGroup) m_otherScrambling = true;
    } else if (reliable && m_packet[0] == kInvertedSyncByte) {
        m_otherScrambling = true;  // only dispersal puts 0xB8 in a correct packet
    }
    if (m_otherScrambling) DropHeld();
}

std::size_t CPacketDecoder::TakePackets(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::size_t written = 0;
    while (n != 0) {
        if (m_filled == 0 && n >= 2 * kRsPacketSize) {
            // Two whole packets at hand: RS-decoded together, then handled in order.
            std::memcpy(m_packet, in, kRsPacketSize);
            std::memcpy(m_nextPacket, in + kRsPacketSize, kRsPacketSize);
            in += 2 * kRsPacketSize;
            n -= 2 * kRsPacketSize;
            int corrected[2];
            m_rs.DecodeTwo(m_packet, m_nextPacket, corrected);
            written += Handle(corrected[0], out + written);
            std::memcpy(m_packet, m_nextPacket, kRsPacketSize);
            written += Handle(corrected[1], out + written);
            continue;
        }
        const std::size_t take = std::min(n, kRsPacketSize - m_filled);
        std::memcpy(m_packet + m_filled, in, take);
        m_filled += take;
        in += take;
        n -= take;
        if (m_filled < kRsPacketSize) break;
        m_filled = 0;
        written += Handle(m_rs.Decode(m_packet), out + written);
    }
    return written;
}

std::size_t CPacketDecoder::Handle(int corrected, std::uint8_t* out) {
    std::size_t written = 0;
    const bool reliable = corrected != CRsDecoder::kUncorrectable;
    if (!m_found) WatchScrambling(reliable);
    const bool holding = !m_held.empty();
    if (holding) ++m_sinceFirst;
    if (m_otherScrambling || (reliable ? !HasItsSyncByte() : !m_found && !holding)) {
        if (m_scrambled) m_descrambler.Descramble(m_packet, false);  // it held a place in its group
        ++m_counts.lost;
    } else {
        written += Deliver(reliable, corrected, out + written);
    }
    if (!m_held.empty() && (m_placesSeen == (1u << kPacketsPerGroup) - 1 || m_sinceFirst + 1 >= kMaxHeldPackets))
        written += ReleaseHeld(out + written);
    return written;
}

std::size_t CPacketDecoder::Deliver(bool reliable, int corrected, std::uint8_t* out) {
    if (m_scrambled) {
        m_descrambler.Descramble(m_packet, reliable);
        m_found = true;
    } else {
        m_packet[0] = kSyncByte;
    }
    PacketCounts& counts = m_found ? m_counts : m_heldCounts;
    if (reliable) {
        counts.correctedBytes += static_cast<unsigned>(corrected);
    } else {
        m_packet[1] |= kTransportErrorIndicator;
        ++counts.uncorrectable;
    }
    ++counts.packets;
    if (m_found) {
        std::memcpy(out, m_packet, kTsPacketSize);
        return kTsPacketSize;
    }
    // Unscrambled and not yet found: held until every place of a group has shown 0x47.
    if (m_held.empty()) m_sinceFirst = 0;
    if (reliable) m_placesSeen |= 1u << (m_sinceFirst % kPacketsPerGroup);
    m_held.insert(m_held.end(), m_packet, m_packet + kTsPacketSize);
    return 0;
}

std::size_t CPacketDecoder::ReleaseHeld(std::uint8_t* out) {
    const std::size_t n = m_held.size();
    std::memcpy(out, m_held.data(), n);
    m_counts.packets += m_heldCounts.packets;
    m_counts.correctedBytes += m_heldCounts.correctedBytes;
    m_counts.uncorrectable += m_heldCounts.uncorrectable;
    m_found = true;
    m_held.clear();
    m_heldCounts = {};
    return n;
}

void CPacketDecoder::DropHeld() {
    m_counts.lost += m_held.size() / kTsPacketSize;
    m_held.clear();
    m_heldCounts = {};
    m_placesSeen = 0;
}

std::size_t CPacketDecoder::Finish(std::uint8_t* out) {
    return m_held.empty() || m_otherScrambling ? 0 : ReleaseHeld(out);
}
