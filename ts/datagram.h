// Transport-stream packets out of network datagrams, as encoders send them over UDP: plain
// (whole packets, usually seven to a datagram) or wrapped in RTP (RFC 3550 header, payload
// type 33 for MPEG-2 TS, RFC 2250). No I/O: datagrams in, packets out, losses counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class CDatagramUnwrapper {
public:
    // The transport-stream bytes of one datagram (whole packets, each with its sync byte, up to
    // the first without), within it; count set to their size, 0 for a datagram that carries
    // none (not TS, or too short).
    const std::uint8_t* Unwrap(const std::uint8_t* datagram, std::size_t size, std::size_t& count);

    std::uint64_t Datagrams() const { return m_datagrams; }
    std::uint64_t Rejected() const { return m_rejected; }  // neither TS nor RTP-wrapped TS
    bool Rtp() const { return m_rtp; }                     // the last datagram had an RTP header
    // Datagrams lost on the way: RTP's sequence numbers skipped; for plain TS, packets missing
    // by their continuity counters (a datagram of seven lost shows as such a gap), counted in
    // datagrams of the size seen.
    std::uint64_t Lost() const { return m_lost; }

private:
    void CheckContinuity(const std::uint8_t* packet);

    std::uint64_t m_datagrams = 0, m_rejected = 0, m_lost = 0;
    bool m_rtp = false;
    bool m_haveSequence = false;
    std::uint16_t m_sequence = 0;
    std::size_t m_packetsPerDatagram = 7;
    std::uint64_t m_missingPackets = 0;  // plain TS: counted so far, not yet a whole datagram
    std::map<unsigned, unsigned> m_continuity;  // plain TS: the last counter of each PID
};
