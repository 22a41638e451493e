// The RS decoder against the textbook reference, at every number of errors the code can
// correct and one beyond.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "coder/constants.h"
#include "decoder/rs_decoder.h"
#include "tests/reference/reference.h"
#include "tests/support/random_bytes.h"

namespace {

using Packet = std::vector<std::uint8_t>;

Packet RandomCodeword(std::mt19937& rng) {
    Packet p = RandomBytes(rng, kRsPacketSize);
    const auto check = reference::RsCheckBytes(p.data());
    std::copy(check.begin(), check.end(), p.begin() + kTsPacketSize);
    return p;
}

// Adds nonzero errors at `count` distinct positions, drawn from `positions` when given.
Packet WithErrors(const Packet& p, int count, std::mt19937& rng, std::vector<int> positions = {}) {
    if (positions.empty()) {
        for (int i = 0; i < static_cast<int>(kRsPacketSize); ++i) positions.push_back(i);
        std::shuffle(positions.begin(), positions.end(), rng);
    }
    Packet r = p;
    for (int k = 0; k < count; ++k) r[positions[k]] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    return r;
}

#ifdef __SANITIZE_ADDRESS__
constexpr int kTrials = 20;
#else
constexpr int kTrials = 200;
#endif

TEST(RsDecoder, CorrectsUpToEightErrorsAsTheReferenceDoes) {
    std::mt19937 rng(2024);
    const CRsDecoder decoder;
    for (int errors = 0; errors <= 8; ++errors) {
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE(testing::Message() << errors << " errors, trial " << trial);
            const Packet sent = RandomCodeword(rng);
            Packet fast = WithErrors(sent, errors, rng);
            Packet slow = fast;
            ASSERT_EQ(decoder.Decode(fast.data()), errors);
            ASSERT_EQ(reference::RsDecode(slow.data()), errors);
            ASSERT_EQ(fast, sent);
            ASSERT_EQ(slow, sent);
        }
    }
}

TEST(RsDecoder, ErrorsAtTheEdgesOfThePacket) {
    // The first byte (x^203), the last check byte (x^0), and both ends of the check field.
    std::mt19937 rng(7);
    const CRsDecoder decoder;
    const std::vector<std::vector<int>> cases = {
        {0}, {203}, {0, 203}, {187, 188}, {0, 1, 2, 3, 200, 201, 202, 203}, {188, 189, 190, 191, 192, 193, 194, 195}};
    for (const auto& positions : cases) {
        const Packet sent = RandomCodeword(rng);
        Packet r = WithErrors(sent, static_cast<int>(positions.size()), rng, positions);
        EXPECT_EQ(decoder.Decode(r.data()), static_cast<int>(positions.size()));
        EXPECT_EQ(r, sent);
    }
}

TEST(RsDecoder, NineErrorsAreDetectedAndLeaveThePacketAsReceived) {
    std::mt19937 rng(99);
    const CRsDecoder decoder;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        const Packet received = WithErrors(RandomCodeword(rng), 9, rng);
        Packet fast = received, slow = received;
        EXPECT_EQ(decoder.Decode(fast.data()), CRsDecoder::kUncorrectable);
        EXPECT_EQ(reference::RsDecode(slow.data()), -1);
        EXPECT_EQ(fast, received);
        EXPECT_EQ(slow, received);
    }
}

TEST(RsDecoder, AgreesWithTheReferenceOnHeavilyCorruptedPackets) {
    // Bounded-distance decoders agree on every word: the same verdict and the same bytes.
    std::mt19937 rng(5);
    const CRsDecoder decoder;
    for (int trial = 0; trial < kTrials; ++trial) {
        const Packet received = WithErrors(RandomCodeword(rng), 9 + static_cast<int>(rng() % 40), rng);
        Packet fast = received, slow = received;
        const int f = decoder.Decode(fast.data());
        const int s = reference::RsDecode(slow.data());
        EXPECT_EQ(f, s);
        EXPECT_EQ(fast, slow);
    }
}

TEST(RsDecoder, TwoAtOnceDecodeEachAsTheReferenceDoes) {
    // Every pairing of a clean packet, a correctable one and one beyond the code, both ways
    // round: neither packet's verdict or bytes may leak into the other's.
    std::mt19937 rng(77);
    const CRsDecoder decoder;
    const int errorCounts[] = {0, 1, 8, 20};
    for (int trial = 0; trial < kTrials / 10 + 1; ++trial) {
        for (int a : errorCounts) {
            for (int b : errorCounts) {
                SCOPED_TRACE(testing::Message() << a << " and " << b << " errors, trial " << trial);
                Packet first = WithErrors(RandomCodeword(rng), a, rng);
                Packet second = WithErrors(RandomCodeword(rng), b, rng);
                Packet slowFirst = first, slowSecond = second;
                int corrected[2] = {-7, -7};
                decoder.DecodeTwo(first.data(), second.data(), corrected);
                EXPECT_EQ(corrected[0], reference::RsDecode(slowFirst.data()));
                EXPECT_EQ(corrected[1], reference::RsDecode(slowSecond.data()));
                EXPECT_EQ(first, slowFirst);
                EXPECT_EQ(second, slowSecond);
            }
        }
    }
}

}  // namespace
