// PCR fields and null packets on byte vectors written out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tests/ts/hand_packets.h"
#include "ts/packet.h"

namespace {

constexpr std::uint64_t kM = 2'576'980'377'600;  // 2^33 x 300

struct PcrBytes {
    std::array<std::uint8_t, 6> field;  // bytes 6..11
    std::uint64_t ticks;
};

// Base and extension at their extremes, with the reserved bits (0x7E of byte 10) both ways.
constexpr PcrBytes kPcrs[] = {
    {{0x00, 0x00, 0x00, 0x00, 0x7E, 0x00}, 0},
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 1},
    {{0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, 300},                 // base 1
    {{0x00, 0x00, 0x00, 0x00, 0x7F, 0x2B}, 299},                 // extension 299: its ninth bit set
    {{0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 256},                 // extension 256
    {{0x80, 0x00, 0x00, 0x00, 0x7E, 0x00}, (1ull << 32) * 300},  // the top bit of the base
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2B}, kM - 1},              // the last value before the wrap
    {{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00}, kM - 300},
    {{0x12, 0x34, 0x56, 0x78, 0x12, 0x9A}, 0x2468ACF0ull * 300 + 0x9A},
};

TEST(Pcr, ReadsAndWritesHandWrittenFields) {
    for (const PcrBytes& c : kPcrs) {
        SCOPED_TRACE(c.ticks);
        hand::Packet p = hand::WithPcr(0x100, 0);
        std::copy(c.field.begin(), c.field.end(), p.begin() + 6);
        const auto pcr = ReadPcr(p.data());
        ASSERT_TRUE(pcr);
        EXPECT_EQ(pcr->ticks, c.ticks);
        EXPECT_FALSE(pcr->discontinuity);

        // Written over a different value, with the reserved bits of the hand-written field.
        hand::Packet q = hand::WithPcr(0x100, 123'456'789);
        q[10] = static_cast<std::uint8_t>((q[10] & 0x81) | (c.field[4] & 0x7E));
        WritePcr(q.data(), c.ticks);
        EXPECT_EQ(q, p);
    }
}

TEST(Pcr, WritingTakesTheValueModuloTheWrapAndTouchesNothingElse) {
    hand::Packet p = hand::WithPcr(0x1ABC, 5);
    p[10] &= 0x81;  // reserved bits zero, as some muxers write them
    for (std::size_t k = 12; k < p.size(); ++k) p[k] = static_cast<std::uint8_t>(k);
    hand::Packet expected = p;
    expected[11] = 7;
    WritePcr(p.data(), kM + 7);
    EXPECT_EQ(p, expected);
    EXPECT_EQ(ReadPcr(p.data())->ticks, 7u);
}

TEST(Pcr, OnlyAPcrFlagInAnAdaptationFieldLongEnoughIsOne) {
    const hand::Packet good = hand::WithPcr(0x100, 42);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    } cases[] = {
        {"payload only", 3, 0x10},
        {"adaptation field of 6 bytes", 4, 6},
        {"PCR flag clear", 5, 0x00},
        {"sync byte lost", 0, 0x46},
    };
    for (const Case& c : cases) {
        hand::Packet p = good;
        p[c.at] = c.value;
        EXPECT_FALSE(ReadPcr(p.data())) << c.what;
        const hand::Packet before = p;
        WritePcr(p.data(), 1000);
        EXPECT_EQ(p, before) << c.what << ": a packet without a PCR is left as it is";
    }
    hand::Packet adaptationOnly = good;
    adaptationOnly[3] = 0x20;
    EXPECT_EQ(ReadPcr(adaptationOnly.data())->ticks, 42u);
    EXPECT_TRUE(ReadPcr(hand::WithPcr(0x100, 42, true).data())->discontinuity);
}

TEST(NullPacket, BytesAndRecognition) {
    hand::Packet p;
    p.fill(0x00);
    WriteNullPacket(p.data());
    hand::Packet expected;
    expected.fill(0xFF);
    expected[0] = 0x47, expected[1] = 0x1F, expected[2] = 0xFF, expected[3] = 0x10;
    EXPECT_EQ(p, expected);
    EXPECT_TRUE(IsNullPacket(p.data()));
    EXPECT_EQ(PacketPid(p.data()), 0x1FFFu);

    hand::Packet other = hand::Payload(0x1FFE);
    EXPECT_FALSE(IsNullPacket(other.data()));
    other[1] = 0xFF;  // transport_error, payload_unit_start and priority set: the PID is still 0x1FFF
    other[2] = 0xFF;
    EXPECT_EQ(PacketPid(other.data()), 0x1FFFu);
    EXPECT_TRUE(IsNullPacket(other.data()));
    other[0] = 0x00;
    EXPECT_FALSE(IsNullPacket(other.data())) << "a packet without its sync byte is carried, not taken for padding";
}

}  // namespace
