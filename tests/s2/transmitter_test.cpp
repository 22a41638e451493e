// The whole chain against the bit-serial reference on random packets: several MODCODs of
// each constellation, both frame sizes, pilots on and off, the stream's last partial frame.
#include <gtest/gtest.h>

#include <random>

#include "s2/transmitter.h"
#include "tests/reference/s2_reference.h"
#include "tests/support/random_bytes.h"

namespace {

struct Case {
    S2FrameSize size;
    S2Constellation c;
    S2CodeRate rate;
    bool pilots;
    S2RollOff rollOff;
    std::uint32_t gold;
};

// Whole frames, then a few packets more: the last frame partial and padded.
void RunAgainstReference(const Case& c, std::mt19937& rng, std::size_t wholeFrames) {
    S2TransmitterOptions o;
    o.frameSize = c.size;
    o.constellation = c.c;
    o.rate = c.rate;
    o.pilots = c.pilots;
    o.rollOff = c.rollOff;
    o.goldCode = c.gold;
    CS2Transmitter tx(o);
    const auto& p = tx.Params();
    const std::string what = "modcod " + std::to_string(p.modcod) + (c.size == S2FrameSize::Short ? " short" : " normal") +
                             (c.pilots ? " pilots" : "");
    const std::size_t packets = wholeFrames * static_cast<std::size_t>(p.DataFieldBits()) / 1504 + 1;
    auto ts = RandomBytes(rng, packets * 188);
    for (std::size_t i = 0; i < packets; ++i) ts[i * 188] = 0x47;
    const auto expected = reference::S2Transmit(
        ts.data(), packets, {c.size, c.c, c.rate, c.pilots, static_cast<int>(c.rollOff), c.gold}, true);
    ASSERT_EQ(expected.size(), wholeFrames + 1) << what;

    std::vector<std::complex<float>> frame(tx.FrameSymbols());
    std::size_t taken = 0, frames = 0;
    while (taken < packets || tx.HasPendingData()) {
        if (taken < packets && !tx.FrameReady()) taken += tx.Add(&ts[taken * 188], packets - taken);
        if (tx.FrameReady() || taken == packets) {
            tx.EmitFrame(frame.data());
            ASSERT_LT(frames, expected.size()) << what;
            ASSERT_EQ(frame.size(), expected[frames].size()) << what;
            for (std::size_t i = 0; i < frame.size(); ++i)
                ASSERT_LT(std::abs(std::complex<double>(frame[i]) - expected[frames][i]), 1e-5)
                    << what << " frame " << frames << " symbol " << i;
            ++frames;
        }
    }
    EXPECT_EQ(frames, expected.size()) << what;
}

TEST(S2Transmitter, EveryModcodFrameSizeAndPilotSetting) {
    std::mt19937 rng(29);
    for (const auto& m : kS2Modcods)
        for (auto size : {S2FrameSize::Normal, S2FrameSize::Short})
            for (bool pilots : {false, true}) {
                if (size == S2FrameSize::Short && m.rate == S2CodeRate::R9_10) continue;
                RunAgainstReference({size, m.constellation, m.rate, pilots, S2RollOff::R035, 0}, rng, 1);
            }
}

TEST(S2Transmitter, RollOffsGoldCodesAndSeveralFrames) {
    std::mt19937 rng(23);
    const Case cases[] = {
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, false, S2RollOff::R035, 0},
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_4, true, S2RollOff::R020, 0},
        {S2FrameSize::Short, S2Constellation::Qpsk, S2CodeRate::R8_9, true, S2RollOff::R025, 7},
        {S2FrameSize::Normal, S2Constellation::Psk8, S2CodeRate::R3_5, true, S2RollOff::R035, 0},
        {S2FrameSize::Short, S2Constellation::Psk8, S2CodeRate::R2_3, false, S2RollOff::R035, 0},
        {S2FrameSize::Normal, S2Constellation::Apsk16, S2CodeRate::R2_3, false, S2RollOff::R025, 1000},
        {S2FrameSize::Short, S2Constellation::Apsk16, S2CodeRate::R8_9, true, S2RollOff::R020, 0},
        {S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R9_10, true, S2RollOff::R035, 0},
        {S2FrameSize::Short, S2Constellation::Apsk32, S2CodeRate::R3_4, false, S2RollOff::R035, 0},
    };
    for (const auto& c : cases) RunAgainstReference(c, rng, 2);
}

TEST(S2Transmitter, UsefulRateFromTheFrame) {
    // Ru = Rs (Kbch - 80) / symbols per PLFRAME: QPSK 1/2 normal, pilots on.
    S2TransmitterOptions o;
    o.pilots = true;
    const CS2Transmitter tx(o);
    EXPECT_EQ(tx.UsefulBitsPerFrame(), 32128u);
    EXPECT_EQ(tx.FrameSymbols(), 33282u);
}

TEST(S2Transmitter, DummyFrameMatchesTheReference) {
    S2TransmitterOptions o;
    o.goldCode = 5;
    const CS2Transmitter tx(o);
    std::vector<std::complex<float>> dummy(kS2DummyFrameSymbols);
    tx.EmitDummyFrame(dummy.data());
    const auto expected = reference::S2PlFrame({}, 0, false, false, 5);
    for (std::size_t i = 0; i < dummy.size(); ++i)
        ASSERT_LT(std::abs(std::complex<double>(dummy[i]) - expected[i]), 1e-6) << i;
}

}  // namespace
