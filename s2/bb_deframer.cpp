/*
 * Turns descrambled BBFRAMEs back into 188-byte packets. Frame checks each header, closes the
 * packet left open by the previous frame with the bytes before SYNCD, then cuts whole packets from
 * the data field and leaves a trailing partial one in m_current. Complete moves each finished
 * packet into m_held, where it waits: the next packet's first byte is its CRC-8, so it can only be
 * checked and given back its 0x47 once that next packet is whole. Break and Flush release the held
 * packet without that check.
 */
#include "s2/bb_deframer.h"

#include <algorithm>
#include <cstring>

#include "s2/bb_framer.h"
#include "s2/crc8.h"
#include "s2/modcod.h"

namespace {
constexpr std::size_t kPacket = 188;
constexpr std::size_t kHeaderBytes = kS2BbHeaderBits / 8;
constexpr std::uint8_t kSync = 0x47;
}  // namespace

void CS2BbDeframer::Complete(std::vector<std::uint8_t>& packets) {
    // m_current[0] is the CRC of the packet held.
    if (m_holding) {
        // Bytes 1..187 of the held packet are checked against the CRC that the newly completed
        // packet brought in its first byte.
        const bool bad = S2Crc8(m_held + 1, kPacket - 1) != m_current[0];
        m_held[0] = kSync;
        if (bad) {
            // The top bit of byte 1 is the transport_error_indicator.
            m_held[1] |= 0x80;
            ++m_counts.crcErrors;
        }
        packets.insert(packets.end(), m_held, m_held + kPacket);
        ++m_counts.packets;
    }
    std::memcpy(m_held, m_current, kPacket);
    m_holding = true;
    m_fill = 0;
    m_joining = false;
}

void CS2BbDeframer::Break(std::vector<std::uint8_t>& packets) {
    if (m_joining) m_counts.lostBytes += m_fill;
    m_fill = 0;
    m_joining = false;
    // A held packet has no successor to check it against, so it goes out unchecked.
    Flush(packets);
}

void CS2BbDeframer::Flush(std::vector<std::uint8_t>& packets) {
    if (!m_holding) return;
    m_held[0] = kSync;
    packets.insert(packets.end(), m_held, m_held + kPacket);
    ++m_counts.packets;
    m_holding = false;
}

void CS2BbDeframer::Frame(const std::uint8_t* frame, std::size_t kbchBytes, std::vector<std::uint8_t>& packets) {
    ++m_counts.frames;
    const std::size_t dfl = static_cast<std::size_t>(frame[4]) << 8 | frame[5];
    const std::size_t syncd = static_cast<std::size_t>(frame[7]) << 8 | frame[8];
    const std::size_t upl = static_cast<std::size_t>(frame[2]) << 8 | frame[3];
    const bool headerGood = S2Crc8(frame, kHeaderBytes - 1) == frame[9] &&
                            (frame[0] & 0xFC) == (kS2TsSingleCcmMatype1 & 0xFC) && upl == kS2UserPacketBits &&
                            frame[6] == kSync && dfl % 8 == 0 && dfl / 8 <= kbchBytes - kHeaderBytes &&
                            (syncd == kS2NoPacketStarts || (syncd % 8 == 0 && syncd < dfl));
    if (!headerGood) {
        ++m_counts.headerErrors;
        Break(packets);
        return;
    }
    const std::uint8_t* field = frame + kHeaderBytes;
    const std::size_t length = dfl / 8;
    const std::size_t first = syncd == kS2NoPacketStarts ? length : syncd / 8;
    // The bytes before the first packet's start end the packet being joined.
    if (m_joining) {
        // Example: with 100 bytes already joined and SYNCD 704 bits, first is 88, and 100 + 88 =
        // 188 closes the packet.
        if (m_fill + first == kPacket) {
            std::memcpy(m_current + m_fill, field, first);
            Complete(packets);
        } else if (syncd == kS2NoPacketStarts && m_fill + first < kPacket) {
            std::memcpy(m_current + m_fill, field, first);
            m_fill += first;
            return;
        } else {
            // When the pieces do not add up to 188, a frame was missed, so both pieces are lost.
            Break(packets);
            m_counts.lostBytes += first;
        }
    } else {
        // Bytes before the first start belong to a packet whose start was never seen.
        m_counts.lostBytes += first;
    }
    // A last piece shorter than 188 stays in m_current, with m_joining set, for the next frame to
    // finish.
    for (std::size_t at = first; at < length;) {
        const std::size_t here = std::min(kPacket, length - at);
        std::memcpy(m_current, field + at, here);
        m_fill = here;
        m_joining = true;
        at += here;
        if (here == kPacket) Complete(packets);
    }
}
