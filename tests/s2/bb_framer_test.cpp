// Mode adaptation: the header's fields and CRC, the packets' sync bytes, packets split
// across frames, the last frame's padding; the BB scrambler's sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "coder/energy_dispersal.h"
#include "s2/bb_framer.h"
#include "s2/crc8.h"
#include "tests/reference/s2_reference.h"
#include "tests/support/random_bytes.h"

namespace {

std::vector<std::uint8_t> Packets(std::mt19937& rng, std::size_t n) {
    auto ts = RandomBytes(rng, n * 188);
    for (std::size_t p = 0; p < n; ++p) ts[p * 188] = 0x47;
    return ts;
}

TEST(S2Crc8, CheckValue) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(S2Crc8(digits, 9), 0xBC);  // the catalogue's check value for this CRC
    EXPECT_EQ(reference::S2Crc8(reference::BytesToBits(digits, 9)), 0xBC);
}

// Eight bytes a step and a byte at a time after: every length around the step's edges.
TEST(S2Crc8, EveryLengthAgainstTheReference) {
    std::mt19937 rng(8);
    const auto bytes = RandomBytes(rng, 200);
    for (std::size_t n = 0; n <= 25; ++n)
        EXPECT_EQ(S2Crc8(bytes.data(), n), reference::S2Crc8(reference::BytesToBits(bytes.data(), n))) << n;
    EXPECT_EQ(S2Crc8(bytes.data() + 1, 187), reference::S2Crc8(reference::BytesToBits(bytes.data() + 1, 187)));
}

TEST(S2BbFramer, FirstFrameHeaderAndPackets) {
    std::mt19937 rng(1);
    const auto ts = Packets(rng, 40);
    const int kbch = 16008;  // normal 1/4: 1991 bytes of data field
    CS2BbFramer framer(kbch, S2RollOff::R025);
    EXPECT_EQ(framer.Add(ts.data(), 40), 11u);  // ten whole packets and the start of the eleventh
    ASSERT_TRUE(framer.Full());
    std::vector<std::uint8_t> frame(kbch / 8);
    framer.Finish(frame.data());
    const std::uint8_t header[9] = {0xF1, 0x00, 0x05, 0xE0, (16008 - 80) >> 8, (16008 - 80) & 0xFF, 0x47, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(frame[i], header[i]) << i;
    EXPECT_EQ(frame[9], S2Crc8(frame.data(), 9));
    EXPECT_EQ(frame[10], 0);  // the first packet has none before it
    EXPECT_EQ(frame[10 + 188], S2Crc8(&ts[1], 187));
    EXPECT_TRUE(std::equal(&ts[189], &ts[376], &frame[10 + 189]));

    // The eleventh packet ends the data field and goes on in the next frame: SYNCD counts
    // the bits of its rest.
    const std::size_t split = 1991 - 10 * 188;
    EXPECT_EQ(framer.Add(&ts[11 * 188], 29), 11u);
    framer.Finish(frame.data());
    const unsigned syncd = (frame[7] << 8) | frame[8];
    EXPECT_EQ(syncd, (188 - split) * 8);
    EXPECT_TRUE(std::equal(&ts[10 * 188 + split], &ts[11 * 188], &frame[10]));
    EXPECT_EQ(frame[10 + 188 - split], S2Crc8(&ts[10 * 188 + 1], 187));
}

TEST(S2BbFramer, MatchesTheReferenceToTheLastPaddedFrame) {
    std::mt19937 rng(2);
    for (int kbch : {3072, 7032, 32208, 58192}) {
        const std::size_t packets = 3 * static_cast<std::size_t>(kbch) / 1504 + 5;
        const auto ts = Packets(rng, packets);
        const auto expected = reference::S2BbFrames(ts.data(), packets, kbch, 2, true);
        CS2BbFramer framer(kbch, S2RollOff::R020);
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(kbch) / 8);
        std::size_t taken = 0, frames = 0;
        // Uneven pieces: the framer must not care how the packets come.
        while (taken < packets || framer.HasData()) {
            if (taken < packets && !framer.Full())
                taken += framer.Add(&ts[taken * 188], std::min<std::size_t>(1 + rng() % 7, packets - taken));
            if (framer.Full() || taken == packets) {
                framer.Finish(frame.data());
                ASSERT_LT(frames, expected.size());
                EXPECT_EQ(reference::BytesToBits(frame.data(), frame.size()), expected[frames]) << kbch << " " << frames;
                ++frames;
            }
        }
        EXPECT_EQ(frames, expected.size()) << kbch;
    }
}

TEST(S2BbFramer, ARestWithNoPacketStartSaysSo) {
    std::mt19937 rng(3);
    // Four packets, 752 bytes: two short 1/4 data fields of 374 bytes and the last packet's
    // last four bytes, in a frame where no packet begins.
    const auto ts = Packets(rng, 4);
    CS2BbFramer framer(3072, S2RollOff::R035);
    std::vector<std::uint8_t> frame(3072 / 8);
    std::size_t taken = 0;
    while (taken < 4) {
        taken += framer.Add(&ts[taken * 188], 4 - taken);
        if (framer.Full()) framer.Finish(frame.data());
    }
    ASSERT_TRUE(framer.HasData());
    framer.Finish(frame.data());
    EXPECT_EQ((frame[4] << 8) | frame[5], 32);        // DFL
    EXPECT_EQ((frame[7] << 8) | frame[8], 0xFFFF);    // SYNCD
    EXPECT_TRUE(std::equal(&ts[748], &ts[752], &frame[10]));
    EXPECT_TRUE(std::all_of(&frame[14], frame.data() + frame.size(), [](std::uint8_t b) { return b == 0; }));
    const auto expected = reference::S2BbFrames(ts.data(), 4, 3072, 0, true);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(reference::BytesToBits(frame.data(), frame.size()), expected.back());
    EXPECT_FALSE(framer.HasData());
}

TEST(S2BbScrambler, SameSequenceAsDvbSDispersalAndTheReference) {
    // The same generator and start as DVB-S's energy dispersal, whose first 187 randomising
    // bytes follow its inverted sync byte; here it runs from the frame's first bit.
    std::vector<std::uint8_t> dispersal(kTsGroupSize);
    FillDispersalTable(dispersal.data());
    std::vector<std::uint8_t> zeros(7274, 0);
    CS2BbScrambler scrambler;
    scrambler.Apply(zeros.data(), zeros.size());
    EXPECT_EQ(zeros[0], 0x03);
    for (std::size_t j = 1; j < 188; ++j) ASSERT_EQ(zeros[j - 1], dispersal[j]) << j;
    reference::Bits bits(zeros.size() * 8, 0);
    reference::S2BbScramble(bits);
    EXPECT_EQ(reference::BytesToBits(zeros.data(), zeros.size()), bits);
}

}  // namespace
