// Where the coder takes its transport stream from, whole groups of eight packets at a time:
// the input as it is, the input retimed onto the channel, or a live input paced by the clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include <optional>

#include "job/fill.h"
#include "job/pcr_rate.h"

// What the input held, measured as it is read, whatever the source makes of it.
class CInputMeter {
public:
    // Raw input bytes, in order, as they are read.
    void Feed(const std::uint8_t* data, std::size_t n);

    std::uint64_t BytesRead() const { return m_bytes; }
    // 0x47 every 188 bytes in the first group (or all of a shorter input).
    bool LooksLikeTs() const { return m_looksLikeTs; }
    const CPcrRateMeter& Pcr() const { return m_pcr; }

private:
    std::uint64_t m_bytes = 0;
    bool m_looksLikeTs = true;
    CPcrRateMeter m_pcr;
};

class CPacketSource {
public:
    virtual ~CPacketSource() = default;
    // Writes up to maxGroups whole groups (kTsGroupSize bytes each) to out and returns how
    // many; 0 once the stream has ended. Blocks until at least one group is ready.
    virtual std::size_t NextGroups(std::uint8_t* out, std::size_t maxGroups) = 0;

    virtual const CInputMeter& Input() const = 0;
    // Input bytes that reached no output (a final partial group, or partial packet).
    virtual std::uint64_t TrailingBytes() const = 0;
    // What filling the channel did; nothing when the source does not fill it.
    virtual std::optional<FillReport> Filled() const { return std::nullopt; }
};
