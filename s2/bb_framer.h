// Mode adaptation for one transport stream, CCM: user packets into BBFRAMEs of Kbch bits,
// each a BBHEADER and a data field. Each packet's sync byte goes out as the CRC-8 of the
// packet before it; a packet the data field cannot hold continues in the next frame.
// Then the BB scrambler, the PRBS 1 + x^14 + x^15 over the whole frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/modcod.h"

inline constexpr std::uint8_t kS2TsSingleCcmMatype1 = 0xF0;  // TS, single stream, CCM, no ISSY, no NPD
inline constexpr std::uint16_t kS2NoPacketStarts = 0xFFFF;   // SYNCD of a data field where none begins

class CS2BbFramer {
public:
    CS2BbFramer(int kbch, S2RollOff rollOff);

    std::size_t FrameBytes() const { return m_frameBytes; }
    std::size_t DataFieldBytes() const { return m_field.size(); }

    // Takes whole 188-byte packets until the data field is full; returns how many it took.
    // The last one taken may continue in the next frame.
    std::size_t Add(const std::uint8_t* packets, std::size_t count);
    bool Full() const { return m_fill == m_field.size(); }
    // Whether the current frame holds any data (a packet's continuation counts).
    bool HasData() const { return m_fill != 0; }

    // Writes FrameBytes() bytes, unscrambled: the header and the data field, a field not
    // full (the stream's end) padded with zeros and its DFL saying so. Starts the next
    // frame with the rest of a split packet.
    void Finish(std::uint8_t* frame);

private:
    std::size_t m_frameBytes;
    std::uint8_t m_matype1;
    std::vector<std::uint8_t> m_field;
    std::size_t m_fill = 0;
    long m_firstPacketStart = -1;  // byte offset in the field, -1: none yet
    std::uint8_t m_carry[188];
    std::size_t m_carryLength = 0;
    std::uint8_t m_previousCrc = 0;  // the first packet has none before it: 0
};

// The BB scrambler's sequence for frames of up to Kbch bits, restarted every frame.
class CS2BbScrambler {
public:
    CS2BbScrambler();
    void Apply(std::uint8_t* frame, std::size_t bytes) const;  // bytes <= the largest Kbch / 8

private:
    std::vector<std::uint8_t> m_sequence;
};
