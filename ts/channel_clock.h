// The channel's time: the output's packet slots in 27 MHz ticks at its useful bit rate Ru,
// exactly. Ru is the symbol rate times a ratio of useful bits to symbols that the coding
// fixes: for DVB-S, 2 x CR x 188/204; for DVB-S2, (Kbch - 80) bits of data field per
// PLFRAME of its symbols, header and pilots included. Slot n starts n x num / den ticks after
// slot 0, so that no rounding accumulates however long the stream.
#pragma once

#include <cstdint>
#include <string>

// Useful bits carried per symbols sent, as an exact ratio.
struct ChannelRatio {
    std::uint64_t usefulBits = 0;
    std::uint64_t symbols = 0;
};

// DVB-S at code rate n/d: 2 n bits a symbol through the code, 188 of every 204 bytes useful.
constexpr ChannelRatio DvbsChannelRatio(unsigned codeNumerator, unsigned codeDenominator) {
    return {std::uint64_t{2} * 188 * codeNumerator, std::uint64_t{204} * codeDenominator};
}

// A coding that a refusal may name in place of the channel's own, at its symbol rate.
struct ChannelChoice {
    std::string name;
    ChannelRatio ratio;
};

class CChannelClock {
public:
    // DVB-S: symbols per second and the code rate as numerator / denominator; named "n/d".
    CChannelClock(std::uint64_t symbolRate, unsigned codeNumerator, unsigned codeDenominator);
    // Any coding: its ratio, and its name as refusals state it ("QPSK 2/3 with pilots").
    CChannelClock(std::uint64_t symbolRate, ChannelRatio ratio, std::string name);

    // Ticks per slot as an exact fraction.
    std::uint64_t SlotTicksNum() const { return m_num; }
    std::uint64_t SlotTicksDen() const { return m_den; }

    // The start of a slot, to the nearest tick (halves up).
    std::uint64_t TicksAt(std::uint64_t slot) const;

    double UsefulBitRate() const;  // Ru in bits per second
    std::uint64_t SymbolRate() const { return m_symbolRate; }
    // The coding's ratio, reduced, and its name.
    ChannelRatio Ratio() const { return m_ratio; }
    const std::string& Name() const { return m_name; }

private:
    std::uint64_t m_symbolRate;
    ChannelRatio m_ratio;
    std::string m_name;
    std::uint64_t m_num, m_den;  // reduced
};
