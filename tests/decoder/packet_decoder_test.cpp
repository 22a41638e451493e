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

TEST(Deinterleaver, UndoesTheReferenceInterleaverFromItsFirstByte) {
    std::mt19937 rng(8);
    Bytes stream(kRsPacketSize * 30);
    for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
    reference::Interleaver interleaver;
    Bytes sent(stream.size());
    interleaver.Run(stream.data(), sent.data(), stream.size());
    CDeinterleaver deinterleaver;
    Bytes out(stream.size());
    std::size_t got = 0;
    for (std::size_t pos = 0; pos < sent.size(); pos += 13) {
        const std::size_t n = std::min<std::size_t>(13, sent.size() - pos);
        got += deinterleaver.Deinterleave(sent.data() + pos, n, out.data() + got);
    }
    ASSERT_EQ(got, stream.size() - CDeinterleaver::kDelay);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, stream.begin()));
}

}  // namespace
