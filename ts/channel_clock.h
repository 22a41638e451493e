// The channel's time: the output's packet slots in 27 MHz ticks at its useful bit rate
// Ru = Rs x 2 x CR x 188/204, exactly. Slot n starts n x num / den ticks after slot 0, so
// that no rounding accumulates however long the stream.
#pragma once

#include <cstdint>

class CChannelClock {
public:
    // Symbols per second and the code rate as numerator / denominator.
    CChannelClock(std::uint64_t symbolRate, unsigned codeNumerator, unsigned codeDenominator);

    // Ticks per slot as an exact fraction.
    std::uint64_t SlotTicksNum() const { return m_num; }
    std::uint64_t SlotTicksDen() const { return m_den; }

    // The start of a slot, to the nearest tick (halves up).
    std::uint64_t TicksAt(std::uint64_t slot) const;

    double UsefulBitRate() const;  // Ru in bits per second
    std::uint64_t SymbolRate() const { return m_symbolRate; }
    unsigned CodeNumerator() const { return m_codeNumerator; }
    unsigned CodeDenominator() const { return m_codeDenominator; }

private:
    std::uint64_t m_symbolRate;
    unsigned m_codeNumerator, m_codeDenominator;
    std::uint64_t m_num, m_den;  // reduced
};
