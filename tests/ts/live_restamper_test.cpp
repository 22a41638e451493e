// The live restamper's timelines, on a channel of exactly 108000 ticks a slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/ts/hand_packets.h"
#include "ts/live_restamper.h"

namespace {

constexpr std::uint64_t kM = 2'576'980'377'600;  // 2^33 x 300

struct Leaving {
    hand::Packet packet;
    std::uint64_t slot;
    std::uint64_t pcrOut;  // expected
};

TEST(LiveRestamper, AnchorsAndPerPidTimelines) {
    const std::vector<Leaving> stream = {
        {hand::WithPcr(0x100, 1000), 5, 1000},                   // the PID's first PCR keeps its value
        {hand::Payload(0x101), 6, 0},                            //
        {hand::WithPcr(0x100, 201'000), 7, 1000 + 2 * 108'000},  // two slots on
        {hand::WithPcr(0x200, kM - 100), 8, kM - 100},           // another PID: its own timeline
        {hand::WithPcr(0x200, 50), 10, 215'900},                 // across the wrap, not a jump
        {hand::WithPcr(0x100, 5, true), 12, 5},                  // a discontinuity: a new anchor
        {hand::WithPcr(0x100, 10), 13, 108'005},                 //
        {hand::WithPcr(0x100, 3), 14, 3},                        // the clock went back: a new anchor
        {hand::WithPcr(0x100, 30'000'003), 15, 30'000'003},      // a leap over a second: a new anchor
        {hand::WithPcr(0x100, 30'000'003), 16, 30'000'003},      // standing still: a new anchor
        {hand::WithPcr(0x100, 30'000'004), 17, 30'108'003},      //
    };
    CLiveRestamper restamper(CChannelClock(408'000, 1, 2));
    for (const Leaving& l : stream) {
        hand::Packet p = l.packet;
        restamper.Restamp(p.data(), l.slot);
        if (l.pcrOut == 0) {
            EXPECT_EQ(p, l.packet) << "slot " << l.slot;
            continue;
        }
        hand::Packet expected = l.packet;  // with only the PCR's 42 bits changed
        const hand::Packet field = hand::WithPcr(0, l.pcrOut);
        std::copy(field.begin() + 6, field.begin() + 12, expected.begin() + 6);
        EXPECT_EQ(p, expected) << "slot " << l.slot;
    }
    EXPECT_EQ(restamper.PcrsRestamped(), 10u);
    // The largest: 215900 - 50 on PID 0x200; 30108003 - 30000004 is smaller.
    EXPECT_EQ(restamper.LargestCorrection(), 215'850u);
}

TEST(LiveRestamper, CorrectionsBackwardAndOnAnUnevenSlot) {
    CLiveRestamper restamper(CChannelClock(333'000, 1, 2));  // 4896000 / 37 ticks a slot
    hand::Packet a = hand::WithPcr(0x100, 1000), b = hand::WithPcr(0x100, 1000 + 150'000),
                 c = hand::WithPcr(0x100, 1000 + 4'900'000);
    restamper.Restamp(a.data(), 0);
    restamper.Restamp(b.data(), 1);   // 132324.32 rounds down: 17676 ticks earlier than it said
    restamper.Restamp(c.data(), 37);  // exactly 4896000 on
    EXPECT_EQ(hand::PcrOf(a), 1000u);
    EXPECT_EQ(hand::PcrOf(b), 1000u + 132'324);
    EXPECT_EQ(hand::PcrOf(c), 1000u + 4'896'000);
    EXPECT_EQ(restamper.LargestCorrection(), 17'676u);
}

}  // namespace

// PCR packets of its own where a PID's PCRs would come too far apart, on a channel of 108000
// ticks a slot with an interval of 270000 (2.5 slots): at the latest two slots after the last.
// Written out by hand: the PID, no payload and the counter of its last packet, an adaptation
// field of 183 bytes with the PCR flag, the reserved bits set, stuffing; the value on the
// timeline, which runs a budget of 50000 ticks behind the input's.
TEST(LiveRestamper, PcrPacketsKeepTheInterval) {
    CLiveRestamper restamper(CChannelClock(408'000, 1, 2), 270'000, 50'000);
    hand::Packet out{};
    EXPECT_FALSE(restamper.MakePcrPacket(0, out.data()));  // no timeline yet
    hand::Packet a = hand::WithPcr(0x100, 1'000'000);
    a[3] = 0x35;
    restamper.Restamp(a.data(), 3);
    EXPECT_EQ(hand::PcrOf(a), 950'000u);  // the anchor too runs the budget behind
    hand::Packet b = hand::Payload(0x100);
    b[3] = 0x16;
    restamper.Restamp(b.data(), 4);
    EXPECT_FALSE(restamper.MakePcrPacket(4, out.data()));
    ASSERT_TRUE(restamper.MakePcrPacket(5, out.data()));
    hand::Packet expected = hand::WithPcr(0x100, 950'000 + 2 * 108'000);
    expected[3] = 0x26;  // adaptation field only, the counter of packet b
    expected[4] = 183;
    std::fill(expected.begin() + 12, expected.end(), 0xFF);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(restamper.MakePcrPacket(6, out.data()));
    EXPECT_TRUE(restamper.MakePcrPacket(7, out.data()));
    EXPECT_EQ(hand::PcrOf(out), 950'000u + 4 * 108'000);

    // Packets were dropped: nothing until the PID's next PCR, which starts a timeline marked
    // as a discontinuity.
    restamper.Restart();
    EXPECT_FALSE(restamper.MakePcrPacket(20, out.data()));
    hand::Packet c = hand::WithPcr(0x100, 9'000'000);
    restamper.Restamp(c.data(), 30);
    EXPECT_EQ(hand::PcrOf(c), 8'950'000u);
    EXPECT_EQ(c[5], 0x90);
    EXPECT_TRUE(restamper.MakePcrPacket(32, out.data()));
    EXPECT_EQ(hand::PcrOf(out), 8'950'000u + 2 * 108'000);
    EXPECT_EQ(restamper.PcrPacketsMade(), 3u);

    // An input whose PCRs stopped for a second has ended: its PID gets none.
    EXPECT_FALSE(restamper.MakePcrPacket(30 + 251, out.data()));
}
