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

std::size_t CPacketDecoder::TakePackets(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::size_t written = 0;
    while (n != 0) {
        const std::size_t take = std::min(n, kRsPacketSize - m_filled);
        std::memcpy(m_packet + m_filled, in, take);
        m_filled += take;
        in += take;
        n -= take;
        if (m_filled < kRsPacketSize) break;
        m_filled = 0;

        const int corrected = m_rs.Decode(m_packet);
        const bool reliable = corrected != CRsDecoder::kUncorrectable;
        if (reliable ? !HasItsSyncByte() : !m_found) {
            if (m_scrambled) m_descrambler.Descramble(m_packet, false);  // it held a place in its group
            ++m_counts.lost;
            continue;
        }
        m_found = true;
        if (m_scrambled) {
            m_descrambler.Descramble(m_packet, reliable);
        } else {
            m_packet[0] = kSyncByte;
        }
        if (reliable) {
            m_counts.correctedBytes += static_cast<unsigned>(corrected);
        } else {
            m_packet[1] |= kTransportErrorIndicator;
            ++m_counts.uncorrectable;
        }
        ++m_counts.packets;
        std::memcpy(out + written, m_packet, kTsPacketSize);
        written += kTsPacketSize;
    }
    return written;
}
