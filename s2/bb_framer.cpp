/*
 * Builds BBFRAMEs from 188-byte packets and scrambles them. Add fills m_field, writing each packet
 * with its sync byte replaced by the CRC-8 of the packet before it, and keeps the tail of a packet
 * that does not fit in m_carry. Finish writes the header and field out and starts the next field
 * with that tail, so calls run Add until Full (or the input ends), then one Finish. CS2BbScrambler
 * computes the PRBS once and XORs it over each frame from its start.
 */
#include "s2/bb_framer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "s2/crc8.h"

namespace {
constexpr std::size_t kPacket = 188;
constexpr std::uint8_t kSync = 0x47;
constexpr std::size_t kHeaderBytes = kS2BbHeaderBits / 8;
}  // namespace

CS2BbFramer::CS2BbFramer(int kbch, S2RollOff rollOff)
    : m_frameBytes(static_cast<std::size_t>(kbch) / 8),
      m_matype1(static_cast<std::uint8_t>(kS2TsSingleCcmMatype1 | static_cast<std::uint8_t>(rollOff))),
      m_field(static_cast<std::size_t>(kbch - kS2BbHeaderBits) / 8) {
    // The carried tail, up to 187 bytes, must fit at the start of the next field.
    if (kbch % 8 != 0 || m_field.size() < kPacket) throw std::invalid_argument("BBFRAME size out of range");
}

std::size_t CS2BbFramer::Add(const std::uint8_t* packets, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && m_fill < m_field.size()) {
        const std::uint8_t* p = packets + taken * kPacket;
        // Only the first packet whose start lands in this frame sets SYNCD; a carried tail at the
        // field's start does not.
        if (m_firstPacketStart < 0) m_firstPacketStart = static_cast<long>(m_fill);
        const std::size_t here = std::min(kPacket, m_field.size() - m_fill);
        std::uint8_t* out = &m_field[m_fill];
        out[0] = m_previousCrc;
        std::memcpy(out + 1, p + 1, here - 1);
        // Example: a 400-byte field takes two packets (376 bytes) and 24 bytes of a third; its
        // other 164 bytes are carried, and the next frame's SYNCD is 164 * 8 = 1312.
        if (here < kPacket) {
            std::memcpy(m_carry, p + here, kPacket - here);
            m_carryLength = kPacket - here;
        }
        // The CRC leaves out the sync byte, so the receiver can check it whatever byte 0 carried.
        m_previousCrc = S2Crc8(p + 1, kPacket - 1);
        m_fill += here;
        ++taken;
    }
    return taken;
}

void CS2BbFramer::Finish(std::uint8_t* frame) {
    // DFL and SYNCD count bits, not bytes.
    const std::size_t dfl = m_fill * 8;
    const std::uint16_t syncd =
        m_firstPacketStart < 0 ? kS2NoPacketStarts : static_cast<std::uint16_t>(m_firstPacketStart * 8);
    frame[0] = m_matype1;
    frame[1] = 0;  // MATYPE-2: single stream
    frame[2] = static_cast<std::uint8_t>(kS2UserPacketBits >> 8);
    frame[3] = static_cast<std::uint8_t>(kS2UserPacketBits & 0xFF);
    frame[4] = static_cast<std::uint8_t>(dfl >> 8);
    frame[5] = static_cast<std::uint8_t>(dfl & 0xFF);
    frame[6] = kSync;
    frame[7] = static_cast<std::uint8_t>(syncd >> 8);
    frame[8] = static_cast<std::uint8_t>(syncd & 0xFF);
    frame[9] = S2Crc8(frame, kHeaderBytes - 1);
    std::memcpy(frame + kHeaderBytes, m_field.data(), m_fill);
    std::memset(frame + kHeaderBytes + m_fill, 0, m_frameBytes - kHeaderBytes - m_fill);

    // The carry is moved in only after the field has been copied out, so it cannot overwrite this
    // frame's data.
    std::memcpy(m_field.data(), m_carry, m_carryLength);
    m_fill = m_carryLength;
    m_carryLength = 0;
    m_firstPacketStart = -1;
}

// The sequence is sized for the largest normal-frame Kbch, so Apply covers every frame length.
CS2BbScrambler::CS2BbScrambler() : m_sequence(static_cast<std::size_t>(kS2CodeRates[kS2CodeRateCount - 1].normalKbch) / 8) {
    // Register stages 1..15 in bits 14..0, loaded with 100101010000000; the output, stage
    // 14 xor stage 15, is fed back into stage 1.
    unsigned reg = 0x4A80;
    for (auto& byte : m_sequence) {
        unsigned v = 0;
        for (int b = 0; b < 8; ++b) {
            const unsigned out = ((reg >> 1) ^ reg) & 1;
            reg = (reg >> 1) | (out << 14);
            v = (v << 1) | out;
        }
        byte = static_cast<std::uint8_t>(v);
    }
}

void CS2BbScrambler::Apply(std::uint8_t* frame, std::size_t bytes) const {
    if (bytes > m_sequence.size()) throw std::invalid_argument("BBFRAME longer than any Kbch");
    // Each frame is XORed from the sequence's start, which is what restarts the PRBS for every
    // frame.
    for (std::size_t i = 0; i < bytes; ++i) frame[i] ^= m_sequence[i];
}
