// The channel's clock and whether a stream fits it, on figures worked out by hand.
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

#include "ts/channel_clock.h"
#include "ts/retimer.h"

namespace {

TEST(ChannelClock, SlotIsAnExactFractionOfTicks) {
    struct Case {
        std::uint64_t rs;
        unsigned n, d;
        std::uint64_t num, den;
        double ru;
    } cases[] = {
        // 27e6 x 816 x 2 / 333000 = 44064000 / 333 = 4896000 / 37
        {333'000, 1, 2, 4'896'000, 37, 333'000 * 188.0 / 204},
        {408'000, 1, 2, 108'000, 1, 376'000},                 // Ru 376000 bit/s: 1504 bits in 4 ms
        {2'000'000, 3, 4, 14'688, 1, 2e6 * 1.5 * 188 / 204},  // 27e6 x 816 x 4 / 6e6
        {1'000'000, 7, 8, 176'256'000, 7'000, 1e6 * 1.75 * 188 / 204},
    };
    for (const Case& c : cases) {
        const CChannelClock clock(c.rs, c.n, c.d);
        EXPECT_EQ(clock.SlotTicksNum(), c.num / std::gcd(c.num, c.den)) << c.rs;
        EXPECT_EQ(clock.SlotTicksDen(), c.den / std::gcd(c.num, c.den)) << c.rs;
        EXPECT_DOUBLE_EQ(clock.UsefulBitRate(), c.ru) << c.rs;
    }
    EXPECT_THROW(CChannelClock(0, 1, 2), std::invalid_argument);
    EXPECT_THROW(CChannelClock(1'000'000, 0, 2), std::invalid_argument);
}

TEST(ChannelClock, SlotStartsDoNotDrift) {
    const CChannelClock clock(333'000, 1, 2);  // 132324.324... ticks a slot
    EXPECT_EQ(clock.TicksAt(0), 0u);
    EXPECT_EQ(clock.TicksAt(1), 132'324u);
    EXPECT_EQ(clock.TicksAt(37), 4'896'000u);
    EXPECT_EQ(clock.TicksAt(37'000'000), 4'896'000'000'000u);
    // 10^12 x 4896000 / 37 = 132324324324324324.32...: about 5.6 days of 27 MHz ticks per
    // second of slots, still to the tick.
    EXPECT_EQ(clock.TicksAt(1'000'000'000'000), 132'324'324'324'324'324u);

    // Half a tick a slot: halves round up.
    const CChannelClock half(2ull * 27'000'000 * 816, 1, 1);
    EXPECT_EQ(half.TicksAt(1), 1u);
    EXPECT_EQ(half.TicksAt(2), 1u);
    EXPECT_EQ(half.TicksAt(3), 2u);
}

TEST(FitsChannel, StatedRateAgainstTheUsefulRate) {
    const CChannelClock channel(408'000, 1, 2);  // Ru exactly 376000 bit/s
    EXPECT_TRUE(FitsChannel(376'000, channel));
    EXPECT_FALSE(FitsChannel(376'001, channel));
    EXPECT_EQ(LowestSymbolRate(376'000, 1, 2), 408'000u);
    EXPECT_EQ(LowestSymbolRate(376'001, 1, 2), 408'002u);  // 376001 x 51 / 47 = 408001.09
    EXPECT_EQ(LowestSymbolRate(1, 7, 8), 1u);
}

StreamTiming Timed(std::uint64_t packets, std::uint64_t spanTicks, unsigned __int128 fractionNum = 0,
                   unsigned __int128 fractionDen = 1) {
    StreamTiming t;
    t.packets = packets;
    t.timed = true;
    t.spanTicks = spanTicks;
    t.spanFractionNum = fractionNum;
    t.spanFractionDen = fractionDen;
    return t;
}

TEST(FitsChannel, TimedStreamOnItsExactSpan) {
    const CChannelClock round(408'000, 1, 2);  // T = 108000 ticks
    EXPECT_TRUE(FitsChannel(Timed(11, 1'080'000), round));
    EXPECT_FALSE(FitsChannel(Timed(11, 1'079'999, 999, 1000), round));
    EXPECT_FALSE(FitsChannel(Timed(12, 1'080'000), round));
    // Smallest Rs with 10 x 27e6 x 816 x 2 / Rs <= span.
    EXPECT_EQ(LowestSymbolRate(Timed(11, 1'080'000), 1, 2), 408'000u);
    EXPECT_EQ(LowestSymbolRate(Timed(11, 1'079'999, 999, 1000), 1, 2), 408'001u);  // 408000.00038

    // T = 132324 + 12/37: the fraction below a tick decides.
    const CChannelClock slow(333'000, 1, 2);
    EXPECT_TRUE(FitsChannel(Timed(2, 132'324, 12, 37), slow));
    EXPECT_TRUE(FitsChannel(Timed(2, 132'324, 1, 3), slow));
    EXPECT_FALSE(FitsChannel(Timed(2, 132'324, 11, 37), slow));
    EXPECT_EQ(LowestSymbolRate(Timed(2, 132'324, 12, 37), 1, 2), 333'000u);

    StreamTiming untimed;
    untimed.packets = 100;
    EXPECT_FALSE(FitsChannel(untimed, round));
    EXPECT_EQ(LowestSymbolRate(untimed, 1, 2), 0u);
}

}  // namespace
