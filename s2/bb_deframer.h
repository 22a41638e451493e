// Mode adaptation undone: each BBFRAME's header checked (CRC-8, MATYPE for one transport
// stream, UPL, DFL, SYNC, SYNCD), and the user packets taken out of the data fields, a
// packet split between two frames joined again. Each packet's first byte carries the CRC-8
// of the packet before it: a packet whose CRC does not match goes out flagged (the
// transport_error_indicator set) and counted; every packet goes out with its sync byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct S2BbCounts {
    std::uint64_t frames = 0;
    std::uint64_t headerErrors = 0;  // frames dropped for a bad BBHEADER
    std::uint64_t packets = 0;
    std::uint64_t crcErrors = 0;     // packets flagged
    std::uint64_t lostBytes = 0;     // pieces of packets whose other piece never came
};

class CS2BbDeframer {
public:
    // frame: a descrambled BBFRAME of kbchBytes bytes. Appends the packets it completes to
    // packets (188 bytes each). A packet waits for the next one's CRC before it goes out.
    void Frame(const std::uint8_t* frame, std::size_t kbchBytes, std::vector<std::uint8_t>& packets);
    // A frame that could not be read: whatever was being joined is lost.
    void Break(std::vector<std::uint8_t>& packets);
    // The stream's end: the packet held goes out; nothing follows it to check it by.
    void Flush(std::vector<std::uint8_t>& packets);

    const S2BbCounts& Counts() const { return m_counts; }

private:
    void Complete(std::vector<std::uint8_t>& packets);

    S2BbCounts m_counts;
    std::uint8_t m_current[188];
    std::size_t m_fill = 0;
    bool m_joining = false;  // m_current holds the start of a packet
    std::uint8_t m_held[188];
    bool m_holding = false;
};
