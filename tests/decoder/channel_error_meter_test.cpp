// The channel error meter counts exactly the bits flipped on the way, however the received
// and decoded streams are cut into calls, and over streams long enough that its buffer of
// received decisions is compacted many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decoder/channel_error_meter.h"
#include "tests/reference/reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ChannelErrorMeter, CountsEveryFlippedBitAcrossCallsAndCompactions) {
    struct Case {
        RateCode rate;
        std::size_t decodedChunk;  // bytes of decoded stream per call; 0 for varied sizes
        bool soft;                 // received as soft values rather than packed bytes
    };
    const Case cases[] = {{kRate1_2, 0, false}, {kRate7_8, 0, false}, {kRate3_4, 4096, true}, {kRate2_3, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " chunk " << c.decodedChunk << " soft " << c.soft);
        std::mt19937 rng(c.rate);
        Bytes data(200000);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        std::vector<reference::Symbol> symbols;
        reference::ConvEncoder(c.rate).Encode(data.data(), data.size(), symbols);
        symbols.resize(symbols.size() / 4 * 4);  // whole bytes only: the meter compares bytes
        Bytes iq = reference::PackSymbols(symbols);

        // Flip single bits and whole bytes, some next to each other, across the stream.
        std::uint64_t flipped = 0;
        for (std::size_t at = 17; at < iq.size(); at += 1 + rng() % 9000) {
            const std::uint8_t mask = at % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(1u << (rng() % 8));
            iq[at] ^= mask;
            flipped += static_cast<unsigned>(__builtin_popcount(mask));
        }

        CChannelErrorMeter meter(c.rate);
        std::size_t received = 0, decoded = 0;
        while (decoded < data.size()) {
            const std::size_t n =
                std::min(data.size() - decoded, c.decodedChunk != 0 ? c.decodedChunk : 1 + rng() % 3000);
            // The receiver runs ahead of the decoder, by a varying amount (two coded bytes a
            // decoded byte is the most any rate needs).
            const std::size_t target = std::min(iq.size(), 2 * (decoded + n) + rng() % 5000);
            const std::size_t ahead = target > received ? target - received : 0;
            if (c.soft) {
                std::vector<std::int8_t> soft(8 * ahead);
                for (std::size_t i = 0; i < soft.size(); ++i)
                    soft[i] = (iq[received + i / 8] >> (7 - i % 8) & 1) ? -100 : 100;
                meter.ReceivedSoft(soft.data(), soft.size());
            } else {
                meter.ReceivedPacked(iq.data() + received, ahead, nullptr);
            }
            received += ahead;
            meter.Decoded(data.data() + decoded, n);
            decoded += n;
        }
        ASSERT_EQ(received, iq.size());
        EXPECT_EQ(meter.Errors(), flipped);
        EXPECT_LE(meter.Bits(), 8 * iq.size());
        EXPECT_GE(meter.Bits(), 8 * iq.size() - 64);
    }
}

}  // namespace
