// Frame sizes against the standard's table of PLFRAME lengths, and the combinations it lacks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "s2/modcod.h"

namespace {

TEST(S2Modcod, FrameLengthsInSymbols) {
    // Symbols per PLFRAME, header included, without and with pilots.
    struct Case {
        S2FrameSize size;
        S2Constellation c;
        S2CodeRate rate;
        int plain, withPilots;
    };
    const Case cases[] = {
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, 32490, 33282},
        {S2FrameSize::Normal, S2Constellation::Psk8, S2CodeRate::R3_5, 21690, 22194},
        {S2FrameSize::Normal, S2Constellation::Apsk16, S2CodeRate::R2_3, 16290, 16686},
        {S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R9_10, 13050, 13338},
        {S2FrameSize::Short, S2Constellation::Qpsk, S2CodeRate::R1_4, 8190, 8370},
        {S2FrameSize::Short, S2Constellation::Psk8, S2CodeRate::R8_9, 5490, 5598},
        {S2FrameSize::Short, S2Constellation::Apsk16, S2CodeRate::R3_4, 4140, 4212},
        {S2FrameSize::Short, S2Constellation::Apsk32, S2CodeRate::R4_5, 3330, 3402},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeS2FrameParams(c.size, c.c, c.rate, false).frameSymbols, c.plain);
        EXPECT_EQ(MakeS2FrameParams(c.size, c.c, c.rate, true).frameSymbols, c.withPilots);
    }
    EXPECT_EQ(kS2DummyFrameSymbols, 3330);
}

TEST(S2Modcod, CodeSizesHoldTogether) {
    for (const auto& r : kS2CodeRates) {
        // BCH parity is 16t bits in normal frames, 14 x 12 in short ones.
        EXPECT_EQ(r.normalKldpc - r.normalKbch, 16 * r.normalT) << r.name;
        EXPECT_EQ(r.normalKldpc % 360, 0) << r.name;
        if (r.shortKbch != 0) {
            EXPECT_EQ(r.shortKldpc - r.shortKbch, 168) << r.name;
            EXPECT_EQ(r.shortKldpc % 360, 0) << r.name;
        }
    }
    const auto p = MakeS2FrameParams(S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, false);
    EXPECT_EQ(p.modcod, 4);
    EXPECT_EQ(p.DataFieldBits(), 32128);
    EXPECT_EQ(MakeS2FrameParams(S2FrameSize::Short, S2Constellation::Apsk32, S2CodeRate::R8_9, true).modcod, 27);
}

TEST(S2Modcod, CombinationsTheStandardLacksAreRefused) {
    EXPECT_THROW(MakeS2FrameParams(S2FrameSize::Normal, S2Constellation::Psk8, S2CodeRate::R1_2, false),
                 std::invalid_argument);
    EXPECT_THROW(MakeS2FrameParams(S2FrameSize::Normal, S2Constellation::Psk8, S2CodeRate::R4_5, false),
                 std::invalid_argument);
    EXPECT_THROW(MakeS2FrameParams(S2FrameSize::Normal, S2Constellation::Apsk16, S2CodeRate::R3_5, false),
                 std::invalid_argument);
    EXPECT_THROW(MakeS2FrameParams(S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R2_3, false),
                 std::invalid_argument);
    EXPECT_THROW(MakeS2FrameParams(S2FrameSize::Short, S2Constellation::Qpsk, S2CodeRate::R9_10, false),
                 std::invalid_argument);
}

}  // namespace
