// The byte half of the receiver: bytes from the Viterbi decoder in, transport-stream
// packets out, through the deinterleaver, the RS decoder and the descrambler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coder/constants.h"
#include "decoder/deinterleaver.h"
#include "decoder/descrambler.h"
#include "decoder/rs_decoder.h"

struct PacketCounts {
    std::uint64_t packets = 0;         // 188-byte packets written
    std::uint64_t correctedBytes = 0;  // bytes the RS decoder changed
    std::uint64_t uncorrectable = 0;   // packets written with the transport_error_indicator set
    std::uint64_t lost = 0;            // packets not written: not the stream's sync byte
};

class CPacketDecoder {
public:
    CPacketDecoder(bool interleaved, bool scrambled);

    // Most TS bytes one Decode call of n bytes can write.
    static std::size_t MaxOutput(std::size_t n) { return (n / kRsPacketSize + 1) * kTsPacketSize; }

    // Feeds n decoded bytes; writes every packet they complete to out (188 bytes each, in
    // order) and returns the number of bytes written. A correct packet counts as received
    // only when its sync byte is the one the transmitter puts in its place (0x47; 0xB8 at
    // the start of each group of eight when scrambled); any other is lost, not written: a
    // correct codeword with the wrong sync byte is not this stream (zeros, another rate or
    // scrambling). The stream is found at its first received packet; from then on a packet
    // the RS decoder cannot correct is written as received, descrambled, with the
    // transport_error_indicator set, and before then it is lost.
    std::size_t Decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

    const PacketCounts& Counts() const { return m_counts; }
    bool StreamFound() const { return m_found; }

private:
    std::size_t TakePackets(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    bool HasItsSyncByte() const;

    bool m_interleaved, m_scrambled;
    CDeinterleaver m_deinterleaver;
    CRsDecoder m_rs;
    CDescrambler m_descrambler;
    std::vector<std::uint8_t> m_deinterleaved;
    std::uint8_t m_packet[kRsPacketSize];
    std::size_t m_filled = 0;  // bytes of m_packet received so far
    bool m_found = false;      // a packet with the right sync byte has been received
    PacketCounts m_counts;
};
