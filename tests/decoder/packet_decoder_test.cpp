// Deinterleaver, RS decoder and descrambler together: the converter's "204" and
// "_interleave" streams (from the bit-serial reference) back to the transport stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decoder/deinterleaver.h"
#include "decoder/packet_decoder.h"
#include "tests/reference/reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomTs(std::size_t packets, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes ts(packets * kTsPacketSize);
    for (std::size_t i = 0; i < ts.size(); ++i)
        ts[i] = i % kTsPacketSize == 0 ? kSyncByte : static_cast<std::uint8_t>(rng());
    return ts;
}

// The stream the packet decoder sees: what the converter sends before the inner code.
Bytes Channel(const Bytes& ts, bool scramble, bool interleave) {
    const auto outputs = reference::Convert(ts, scramble, interleave, kRate1_2);
    return interleave ? outputs.interleaved : outputs.rs;
}

// Decodes in chunks of varied sizes, so that packets and branches straddle calls.
Bytes Decode(CPacketDecoder& decoder, const Bytes& in, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::size_t n = std::min<std::size_t>(in.size() - pos, 1 + rng() % 700);
        Bytes chunk(CPacketDecoder::MaxOutput(n));
        chunk.resize(decoder.Decode(in.data() + pos, n, chunk.data()));
        out.insert(out.end(), chunk.begin(), chunk.end());
        pos += n;
    }
    Bytes last(CPacketDecoder::MaxOutput(0));
    last.resize(decoder.Finish(last.data()));
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

constexpr std::size_t kPackets = 40;  // five groups

TEST(PacketDecoder, RecoversEveryPacketWhoseBytesHaveAllArrived) {
    const Bytes ts = RandomTs(kPackets, 1);
    for (bool scramble : {true, false}) {
        for (bool interleave : {true, false}) {
            SCOPED_TRACE(testing::Message() << "scramble " << scramble << ", interleave " << interleave);
            CPacketDecoder decoder(interleave, scramble);
            const Bytes out = Decode(decoder, Channel(ts, scramble, interleave), 3);
            // The interleaver keeps the last eleven packets of a conversion.
            const std::size_t expected = interleave ? kPackets - 11 : kPackets;
            ASSERT_EQ(out.size(), expected * kTsPacketSize);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.begin()));
            EXPECT_EQ(decoder.Counts().packets, expected);
            EXPECT_EQ(decoder.Counts().correctedBytes, 0u);
            EXPECT_EQ(decoder.Counts().uncorrectable, 0u);
        }
    }
}

TEST(PacketDecoder, AnInterleavedBurstOfNinetySixBytesIsCorrected) {
    const Bytes ts = RandomTs(kPackets, 2);
    Bytes channel = Channel(ts, true, true);
    for (std::size_t i = 0; i < 96; ++i) channel[5000 + i] ^= 0xFF;
    CPacketDecoder decoder(true, true);
    const Bytes out = Decode(decoder, channel, 4);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.begin()));
    EXPECT_EQ(decoder.Counts().correctedBytes, 96u);
    EXPECT_EQ(decoder.Counts().uncorrectable, 0u);
}

TEST(PacketDecoder, ALongerBurstIsReportedAndMarkedNotHidden) {
    const Bytes ts = RandomTs(kPackets, 3);
    Bytes channel = Channel(ts, true, true);
    for (std::size_t i = 0; i < 400; ++i) channel[5000 + i] ^= 0x5A;
    CPacketDecoder decoder(true, true);
    const Bytes out = Decode(decoder, channel, 5);
    ASSERT_EQ(out.size(), (kPackets - 11) * kTsPacketSize);
    std::size_t differing = 0;
    for (std::size_t p = 0; p < kPackets - 11; ++p) {
        const std::uint8_t* got = out.data() + p * kTsPacketSize;
        const std::uint8_t* sent = ts.data() + p * kTsPacketSize;
        EXPECT_EQ(got[0], kSyncByte);
        if (std::equal(got, got + kTsPacketSize, sent)) continue;
        // Nothing wrong goes out unflagged.
        ++differing;
        EXPECT_TRUE(got[1] & 0x80) << "packet " << p << " differs without the error indicator";
    }
    EXPECT_LE(differing, decoder.Counts().uncorrectable);
    EXPECT_GT(decoder.Counts().uncorrectable, 0u);
    // A burst this long cannot be corrected in every packet, and the rest come through.
    EXPECT_LT(decoder.Counts().uncorrectable, kPackets - 11);
}

TEST(PacketDecoder, ScrambledStreamStartsAGroupAtTheInvertedSyncByte) {
    // The group count follows the 0xB8 sync byte, so a stream that starts mid-group (here
    // three packets in, without interleaving) descrambles from the next group on; the
    // packets before it cannot be descrambled and are lost, not written.
    const Bytes ts = RandomTs(24, 6);
    const Bytes channel = Channel(ts, true, false);
    const Bytes tail(channel.begin() + 3 * kRsPacketSize, channel.end());
    CPacketDecoder decoder(false, true);
    const Bytes out = Decode(decoder, tail, 7);
    ASSERT_EQ(out.size(), 16 * kTsPacketSize);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.begin() + 8 * kTsPacketSize));
    EXPECT_EQ(decoder.Counts().lost, 5u);
}

// A stream with energy dispersal read as one without, and the other way round, from its start
// and from a few packets in: nothing of it is written, and the decoder says which setting it
// has. (Read as plain, seven packets in eight carry 0x47 and pass the RS check.)
TEST(PacketDecoder, AStreamOfTheOtherScramblingIsNotThisStream) {
    const Bytes ts = RandomTs(kPackets, 9);
    for (bool sent : {true, false}) {
        for (bool interleave : {true, false}) {
            for (std::size_t skip : {0, 3}) {
                SCOPED_TRACE(testing::Message() << "scrambled " << sent << ", interleave " << interleave
                                                << ", from packet " << skip);
                const Bytes channel = Channel(ts, sent, interleave);
                CPacketDecoder decoder(interleave, !sent);
                const Bytes out = Decode(decoder, Bytes(channel.begin() + skip * kRsPacketSize, channel.end()), 10);
                EXPECT_TRUE(out.empty()) << out.size() / kTsPacketSize << " packets written";
                EXPECT_EQ(decoder.Counts().packets, 0u);
                EXPECT_TRUE(decoder.OtherScrambling());
                EXPECT_FALSE(decoder.StreamFound());
            }
        }
    }
}

// A stream without dispersal has no group start to find, yet it comes through whole from
// whichever packet the decoder first sees, however short, with its corrections counted.
TEST(PacketDecoder, AnUnscrambledStreamComesThroughWholeFromAnyPacket) {
    const Bytes ts = RandomTs(kPackets, 11);
    Bytes channel = Channel(ts, false, false);
    channel[5 * kRsPacketSize + 17] ^= 0x21;  // one byte for the RS code to correct
    for (std::size_t skip : {0, 3, 36}) {
        SCOPED_TRACE(testing::Message() << "from packet " << skip);
        CPacketDecoder decoder(false, false);
        const Bytes out = Decode(decoder, Bytes(channel.begin() + skip * kRsPacketSize, channel.end()), 12);
        ASSERT_EQ(out.size(), (kPackets - skip) * kTsPacketSize);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.begin() + skip * kTsPacketSize));
        EXPECT_EQ(decoder.Counts().packets, kPackets - skip);
        EXPECT_EQ(decoder.Counts().correctedBytes, skip <= 5 ? 1u : 0u);
        EXPECT_FALSE(decoder.OtherScrambling());
    }
}

TEST(Deinterleaver, UndoesTheReferenceInterleaverFromItsFirstByte) {
    std::mt19937 rng(8);
    Bytes stream(kRsPacketSize * 70);  // several times the deinterleaver's memory
    for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
    reference::Interleaver interleaver;
    Bytes sent(stream.size());
    interleaver.Run(stream.data(), sent.data(), stream.size());
    // Calls of one byte, of sizes off the branch count, of whole turns, larger than the memory,
    // and mixed.
    for (const std::size_t chunk : {13u, 1u, 24u, 5000u, 0u}) {
        SCOPED_TRACE(chunk);
        CDeinterleaver deinterleaver;
        Bytes out(stream.size());
        std::size_t got = 0;
        for (std::size_t pos = 0; pos < sent.size();) {
            const std::size_t n = std::min<std::size_t>(chunk != 0 ? chunk : 1 + rng() % 3000, sent.size() - pos);
            got += deinterleaver.Deinterleave(sent.data() + pos, n, out.data() + got);
            pos += n;
        }
        ASSERT_EQ(got, stream.size() - CDeinterleaver::kDelay);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, stream.begin()));
    }
}

}  // namespace
