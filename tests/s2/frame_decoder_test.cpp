// The receiving chain on the transmitter's own symbols: every MODCOD back to the packets sent,
// headers read from the symbols alone (mixed MODCODs, dummy frames), packets flagged by
// their CRC, and the soft path through the project's noise channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "modem/channel_noise.h"
#include "s2/frame_decoder.h"
#include "s2/pl_framer.h"
#include "tests/s2/s2_test_stream.h"

namespace {

// Decodes symbols frame by frame from the first PLHEADER on, timing known.
std::vector<std::uint8_t> DecodeAll(CS2FrameDecoder& decoder, const std::vector<std::complex<float>>& symbols) {
    std::vector<std::uint8_t> packets;
    std::size_t at = 0;
    while (at + kS2PlHeaderSymbols <= symbols.size()) {
        const S2PlHeaderInfo header = decoder.ReadHeader(&symbols[at]);
        if (!header.valid || at + static_cast<std::size_t>(header.frameSymbols) > symbols.size()) {
            decoder.Lost(packets);
            break;
        }
        decoder.Decode(&symbols[at], header, packets);
        at += static_cast<std::size_t>(header.frameSymbols);
    }
    decoder.Flush(packets);
    return packets;
}

std::string Name(const S2FrameParams& p) {
    return "modcod " + std::to_string(p.modcod) + (p.frameSize == S2FrameSize::Short ? " short" : " normal") +
           (p.pilots ? " pilots" : "");
}

TEST(S2FrameDecoder, EveryModcodRoundTrips) {
    std::mt19937 rng(7);
    for (const S2ModcodInfo& m : kS2Modcods) {
        const bool hasShort = S2RateInfo(m.rate).shortKbch != 0;
        // Short frames where the rate has them (quicker), normal ones at 9/10 and for a few more.
        std::vector<S2FrameSize> sizes{hasShort ? S2FrameSize::Short : S2FrameSize::Normal};
        if (hasShort && (m.number == 4 || m.number == 12 || m.number == 19 || m.number == 25))
            sizes.push_back(S2FrameSize::Normal);
        for (S2FrameSize size : sizes) {
            S2TransmitterOptions o;
            o.frameSize = size;
            o.constellation = m.constellation;
            o.rate = m.rate;
            o.pilots = (m.number % 2) == 0;
            o.goldCode = m.number * 1000u;
            CS2Transmitter tx(o);
            // Two frames and a part: packets split across frames, a padded last frame.
            const std::size_t field = static_cast<std::size_t>(tx.Params().DataFieldBits());
            const std::size_t packets = 2 * field / 1504 + 3;
            const std::size_t frames = (packets * 1504 + field - 1) / field;
            const auto ts = RandomPackets(rng, packets);
            std::vector<std::complex<float>> symbols;
            SendPackets(tx, ts, symbols, 1);

            S2DecoderOptions d;
            d.goldCode = o.goldCode;
            CS2FrameDecoder decoder(d);
            const auto out = DecodeAll(decoder, symbols);
            const std::string what = Name(tx.Params());
            ASSERT_EQ(out.size(), ts.size()) << what;
            EXPECT_TRUE(out == ts) << what;
            const S2DecodeCounts c = decoder.Counts();
            EXPECT_EQ(c.frames, frames) << what;
            EXPECT_EQ(c.dummyFrames, 1u) << what;
            EXPECT_EQ((size == S2FrameSize::Short ? c.shortFrames : c.normalFrames)[m.number], frames) << what;
            EXPECT_EQ(c.bb.crcErrors, 0u) << what;
            EXPECT_EQ(c.bchFailures + c.bchCorrectedBits + c.ldpcUnconverged + c.ldpcIterations, 0u) << what;
        }
    }
}

// Two streams of different MODCODs, one after the other: every header read from its own
// symbols. The first stream's last packet is checked against the second's first, which
// carries no CRC of it: flagged, and nothing else.
TEST(S2FrameDecoder, MixedModcodsFollowEachOther) {
    std::mt19937 rng(11);
    S2TransmitterOptions a;
    a.frameSize = S2FrameSize::Short;
    a.constellation = S2Constellation::Psk8;
    a.rate = S2CodeRate::R3_5;
    S2TransmitterOptions b;
    b.constellation = S2Constellation::Apsk16;
    b.rate = S2CodeRate::R3_4;
    b.pilots = true;
    CS2Transmitter txA(a), txB(b);
    const auto tsA = RandomPackets(rng, 12), tsB = RandomPackets(rng, 40);
    std::vector<std::complex<float>> symbols;
    SendPackets(txA, tsA, symbols, 1);
    SendPackets(txB, tsB, symbols);

    CS2FrameDecoder decoder({});
    const auto out = DecodeAll(decoder, symbols);
    auto expected = tsA;
    expected.insert(expected.end(), tsB.begin(), tsB.end());
    expected[(12 - 1) * 188 + 1] |= 0x80;
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    const S2DecodeCounts c = decoder.Counts();
    EXPECT_EQ(c.shortFrames[12], 2u);
    EXPECT_EQ(c.normalFrames[19], 2u);
    EXPECT_EQ(c.dummyFrames, 1u);
    EXPECT_EQ(c.bb.crcErrors, 1u);
}

// Every PLS codeword read back from its symbols, also with 15 of its 64 symbols inverted
// (the code's distance is 32), and the SOF's match said.
TEST(S2PlHeader, EveryCodewordDecodesThroughErrors) {
    for (unsigned b = 0; b < 128; ++b) {
        const std::uint8_t modcod = static_cast<std::uint8_t>(b >> 2);
        const bool isShort = b & 2, pilots = b & 1;
        std::complex<float> header[kS2PlHeaderSymbols];
        S2PlHeader(modcod, isShort, pilots, header);
        for (int j = 0; j < 15; ++j) header[26 + (j * 37 + static_cast<int>(b)) % 64] *= -1.0f;
        header[3] *= -1.0f;
        const S2PlHeaderInfo h = S2ReadPlHeader(header);
        EXPECT_EQ(h.modcod, modcod) << b;
        EXPECT_EQ(h.shortFrame, isShort) << b;
        EXPECT_EQ(h.pilots, pilots) << b;
        EXPECT_NEAR(h.sofMatch, 24.0f / 26, 1e-5) << b;
        const bool exists = modcod == 0 || (modcod <= 28 && !(isShort && (modcod == 11 || modcod == 17 ||
                                                                           modcod == 23 || modcod == 28)));
        EXPECT_EQ(h.valid, exists) << b;
        if (modcod == 0) {
            EXPECT_EQ(h.frameSymbols, kS2DummyFrameSymbols);
        }
    }
    // 16APSK 3/4, normal, pilots: 16200 / 90 = 180 slots, 11 pilot blocks.
    std::complex<float> header[kS2PlHeaderSymbols];
    S2PlHeader(19, false, true, header);
    EXPECT_EQ(S2ReadPlHeader(header).frameSymbols, 90 + 180 * 90 + 11 * 36);
}

// A packet damaged after decoding would be: its CRC, carried by the next packet, flags it.
TEST(S2BbDeframer, BadCrcFlagsThePacketAndCounts) {
    std::mt19937 rng(3);
    const auto ts = RandomPackets(rng, 30);
    CS2BbFramer framer(S2RateInfo(S2CodeRate::R1_2).shortKbch, S2RollOff::R035);
    std::vector<std::uint8_t> frame(framer.FrameBytes()), out;
    CS2BbDeframer deframer;
    std::size_t taken = 0;
    int frames = 0;
    while (taken < 30 || framer.HasData()) {
        if (taken < 30) taken += framer.Add(&ts[taken * 188], 30 - taken);
        framer.Finish(frame.data());
        if (frames++ == 0) frame[10 + 188 + 50] ^= 0x10;  // packet 1's payload
        deframer.Frame(frame.data(), frame.size(), out);
    }
    deframer.Flush(out);
    auto expected = ts;
    expected[188 + 50] ^= 0x10;
    expected[188 + 1] |= 0x80;
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(deframer.Counts().crcErrors, 1u);
    EXPECT_EQ(deframer.Counts().packets, 30u);

    // A header whose CRC fails: the frame is dropped and counted.
    framer.Add(ts.data(), 1);
    framer.Finish(frame.data());
    frame[5] ^= 1;
    CS2BbDeframer other;
    std::vector<std::uint8_t> none;
    other.Frame(frame.data(), frame.size(), none);
    other.Flush(none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(other.Counts().headerErrors, 1u);
}

// Noise from the project's channel at a given Es/N0 on unit-energy symbols.
void AddNoise(std::vector<std::complex<float>>& symbols, double esN0Db, std::uint64_t seed) {
    const double sigma = std::sqrt(0.5 / std::pow(10.0, esN0Db / 10));
    CNoiseChannel channel(SampleFormat::kCf32, sigma, seed);
    channel.Apply(reinterpret_cast<std::uint8_t*>(symbols.data()), symbols.size() * sizeof(symbols[0]));
}

// Soft decoding above the quasi-error-free figure: LDPC corrects what the noise did (it
// iterates), and every packet comes out whole.
TEST(S2FrameDecoder, NoisyFramesDecodeAboveQef) {
    struct Case {
        S2FrameSize size;
        S2Constellation c;
        S2CodeRate rate;
        bool pilots;
        double esN0Db;  // the QEF figure plus a margin for these few frames
    } cases[] = {
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, false, 1.0 + 0.5},
        {S2FrameSize::Short, S2Constellation::Psk8, S2CodeRate::R2_3, true, 6.62 + 1.0},
        {S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R4_5, true, 13.64 + 0.5},
    };
    std::mt19937 rng(5);
    for (const Case& k : cases) {
        S2TransmitterOptions o;
        o.frameSize = k.size;
        o.constellation = k.c;
        o.rate = k.rate;
        o.pilots = k.pilots;
        CS2Transmitter tx(o);
        const auto ts = RandomPackets(rng, 3 * static_cast<std::size_t>(tx.Params().DataFieldBits()) / 1504);
        std::vector<std::complex<float>> symbols;
        SendPackets(tx, ts, symbols);
        AddNoise(symbols, k.esN0Db, 99);
        CS2FrameDecoder decoder({});
        const auto out = DecodeAll(decoder, symbols);
        const std::string what = Name(tx.Params());
        ASSERT_EQ(out.size(), ts.size()) << what;
        EXPECT_TRUE(out == ts) << what;
        const S2DecodeCounts c = decoder.Counts();
        EXPECT_GT(c.ldpcIterations, 0u) << what;
        EXPECT_EQ(c.ldpcUnconverged, 0u) << what;
        EXPECT_EQ(c.bb.crcErrors, 0u) << what;
        // The known symbols measure the noise put in, to within the spread of a few frames.
        EXPECT_NEAR(c.lastEsN0Db, k.esN0Db, 1.5) << what;
    }
}

// 8PSK 2/3 normal frames at the QEF figure + 0.3 dB whose noise once made the LDPC decoder
// fall apart two checks from converging (the checks' messages grew as large as the
// posteriors' limit) and lose the whole frame: each now converges, every packet whole.
TEST(S2FrameDecoder, FramesOnceLostToSaturatedMessagesDecode) {
    S2TransmitterOptions o;
    o.constellation = S2Constellation::Psk8;
    o.rate = S2CodeRate::R2_3;
    CS2Transmitter tx(o);
    std::mt19937 rng(27);
    const auto ts = RandomPackets(rng, static_cast<std::size_t>(tx.Params().DataFieldBits()) / 1504);
    std::vector<std::complex<float>> clean;
    SendPackets(tx, ts, clean);
    for (std::uint64_t seed : {569u, 591u, 1668u, 2158u, 2254u, 2270u}) {
        auto symbols = clean;
        AddNoise(symbols, 6.62 + 0.3, seed);
        CS2FrameDecoder decoder({});
        const auto out = DecodeAll(decoder, symbols);
        EXPECT_TRUE(out == ts) << "noise seed " << seed;
        const S2DecodeCounts c = decoder.Counts();
        EXPECT_EQ(c.frames, 1u) << "noise seed " << seed;
        EXPECT_EQ(c.ldpcUnconverged, 0u) << "noise seed " << seed;
        EXPECT_EQ(c.bchFailures, 0u) << "noise seed " << seed;
    }
}

}  // namespace
