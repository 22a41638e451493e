// The sync decoder on soft values straight from the reference coder: a quarter-turn slip of
// the carrier in mid-stream is found by the sync bytes and undone, the stream held.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "coder/code_rate.h"
#include "receiver/sync_decoder.h"
#include "tests/support/receiver_signals.h"

namespace {

std::vector<std::uint8_t> Stream(std::size_t packets) {
    std::mt19937 rng(3);
    std::vector<std::uint8_t> ts(packets * kTsPacketSize);
    for (std::size_t i = 0; i < ts.size(); ++i)
        ts[i] = i % kTsPacketSize == 0 ? kSyncByte : static_cast<std::uint8_t>(rng());
    for (std::size_t i = 1; i < ts.size(); i += kTsPacketSize) ts[i] &= 0x7F;  // no error flags sent
    return ts;
}

}  // namespace

TEST(SyncDecoder, AQuarterTurnSlipIsUndoneWithoutLosingTheStream) {
    struct Case {
        RateCode rate;
        std::size_t slipAt;  // symbol from which the carrier is turned by `turns` quarter turns; 0: none
        int turns;
        bool scramble = true;
    };
    const Case cases[] = {
        {kRate1_2, 0, 0},
        {kRate1_2, 150 * 1632 + 777, 1},
        {kRate1_2, 150 * 1632 + 100, 3},
        {kRate3_4, 150 * 1088 + 501, 1},
        {kRate1_2, 150 * 1632 + 300, 2},  // a half turn: every bit inverted, 0x47 read as 0xB8
        {kRate1_2, 150 * 1632 + 300, 2, false},
    };
    const std::vector<std::uint8_t> ts = Stream(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FindCodeRate(c.rate)->name << ", slip at " << c.slipAt << " by "
                                        << c.turns << (c.scramble ? "" : ", unscrambled"));
        const auto symbols = receiver_test::CodedSymbols(ts, c.rate, c.scramble);
        std::mt19937 rng(9);
        std::normal_distribution<double> noise(0, 30);
        std::vector<std::int8_t> soft(2 * symbols.size());
        for (std::size_t k = 0; k < symbols.size(); ++k) {
            int i = symbols[k] & 2 ? -80 : 80, q = symbols[k] & 1 ? -80 : 80;
            if (c.slipAt != 0 && k >= c.slipAt)
                for (int t = 0; t < c.turns; ++t) std::swap(i, q), i = -i;  // (i + jq) j
            soft[2 * k] = static_cast<std::int8_t>(std::clamp(i + static_cast<int>(noise(rng)), -127, 127));
            soft[2 * k + 1] = static_cast<std::int8_t>(std::clamp(q + static_cast<int>(noise(rng)), -127, 127));
        }
        ReceiveOptions options;
        options.rateKnown = true;
        options.coding.rate = c.rate;
        options.coding.scramble = c.scramble;
        CSyncDecoder decoder(options);
        std::vector<std::uint8_t> out;
        const TsSink sink = [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); };
        for (std::size_t at = 0; at < soft.size(); at += 5001)
            decoder.Feed(soft.data() + at, std::min<std::size_t>(5001, soft.size() - at), sink);
        decoder.Finish(sink);
        const ReceiveReport& r = decoder.Report();
        EXPECT_EQ(r.syncs, 1u);
        EXPECT_EQ(r.syncLosses, 0u);
        EXPECT_EQ(r.slips, c.slipAt != 0 ? 1u : 0u);
        
        // Every good packet out was sent, in order; those around the slip may be missing or
        // flagged.
        std::size_t next = 0, missing = 0;
        std::size_t flagged = 0;
        for (std::size_t at = 0; at + kTsPacketSize <= out.size(); at += kTsPacketSize) {
            if (out[at + 1] & 0x80) {  // uncorrectable, passed on flagged: its bytes as they came
                ++flagged;
                continue;
            }
            const std::size_t from = next;
            while (next < 400 && !std::equal(out.begin() + at, out.begin() + at + kTsPacketSize,
                                             ts.begin() + next * kTsPacketSize))
                ++next;
            ASSERT_LT(next, 400u) << "a packet out that was not sent";
            if (at != 0) missing += next - from;
            ++next;
        }
        EXPECT_LE(missing, c.slipAt != 0 ? 30u : 0u);
        EXPECT_GE(out.size() / kTsPacketSize - flagged, 400u - 40u);
    }
}
