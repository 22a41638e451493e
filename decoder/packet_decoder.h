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

    // Packets an unscrambled stream may hold back before it is taken as found.
    static constexpr std::size_t kMaxHeldPackets = 4 * kPacketsPerGroup;

    // Most TS bytes one Decode call of n bytes (or Finish, n = 0) can write.
    static std::size_t MaxOutput(std::size_t n) {
        return (n / kRsPacketSize + 1 + kMaxHeldPackets) * kTsPacketSize;
    }

    // Feeds n decoded bytes; writes every packet they complete to out (188 bytes each, in
    // order) and returns the number of bytes written. A correct packet counts as received
    // only when its sync byte is the one the transmitter puts in its place (0x47; 0xB8 at
    // the start of each group of eight when scrambled); any other is lost, not written: a
    // correct codeword with the wrong sync byte is not this stream (zeros, another rate or
    // scrambling). A scrambled stream is found at its first group start. An unscrambled one
    // is found once correct 0x47 packets have filled every place of a group (a scrambled
    // stream would show its 0xB8 in one of them), its packets held back until then. From
    // then on a packet the RS decoder cannot correct is written as received, descrambled,
    // with the transport_error_indicator set, and before then it is lost.
    std::size_t Decode(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    // The end of the stream: packets still held back go out, nothing having shown them to
    // be another stream's. out as for Decode.
    std::size_t Finish(std::uint8_t* out);

    const PacketCounts& Counts() const { return m_counts; }
    bool StreamFound() const { return m_found; }
    // Whether the correct packets show a stream of the other energy-dispersal setting: a
    // 0xB8 group start read as unscrambled, a group of 0x47 without it read as scrambled.
    // Nothing of such a stream is written.
    bool OtherScrambling() const { return m_otherScrambling; }

private:
    std::size_t TakePackets(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    // m_packet, complete and RS-decoded (`corrected` bytes, or kUncorrectable): on its way.
    std::size_t Handle(int corrected, std::uint8_t* out);
    bool HasItsSyncByte() const;
    // Before the stream is found: what the packets' sync bytes say of the scrambling.
    void WatchScrambling(bool reliable);
    // m_packet, now a TS packet (flagged if not reliable): out, or held back.
    std::size_t Deliver(bool reliable, int corrected, std::uint8_t* out);
    std::size_t ReleaseHeld(std::uint8_t* out);
    void DropHeld();

    bool m_interleaved, m_scrambled;
    CDeinterleaver m_deinterleaver;
    CRsDecoder m_rs;
    CDescrambler m_descrambler;
    std::vector<std::uint8_t> m_deinterleaved;
    std::uint8_t m_packet[kRsPacketSize];
    std::uint8_t m_nextPacket[kRsPacketSize];  // the second of two packets decoded together
    std::size_t m_filled = 0;  // bytes of m_packet received so far
    bool m_found = false;      // a packet with the right sync byte has been received
    bool m_otherScrambling = false;
    std::size_t m_plainRun = 0;  // scrambled: correct 0x47 packets in a row before the first 0xB8
    // Unscrambled, before the stream is found: packets since the first correct one, the places
    // in a group (bit k: place k from it) where a correct 0x47 was seen, and the packets held.
    std::size_t m_sinceFirst = 0;
    unsigned m_placesSeen = 0;
    std::vector<std::uint8_t> m_held;
    PacketCounts m_heldCounts;
    PacketCounts m_counts;
};
