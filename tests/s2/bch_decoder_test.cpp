// BCH decoding: t errors anywhere in the word (message or parity) corrected, t + 1 refused
// with the word left as it came, for each frame size and each t the standard uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "s2/bch.h"
#include "s2/bch_decoder.h"
#include "tests/support/random_bytes.h"

namespace {

// Each case encodes one random message and decodes it clean, then runs four trials that each flip
// 1, t and t + 1 bits. The bits come from the front of one shuffled list of positions, so each
// larger error count includes the errors of the smaller one.
TEST(S2BchDecoder, CorrectsTErrorsAndRefusesOneMore) {
    struct Case {
        S2FrameSize size;
        S2CodeRate rate;
        int t;
    } cases[] = {
        {S2FrameSize::Normal, S2CodeRate::R1_2, 12},
        {S2FrameSize::Normal, S2CodeRate::R2_3, 10},
        {S2FrameSize::Normal, S2CodeRate::R9_10, 8},
        {S2FrameSize::Short, S2CodeRate::R1_4, 12},
        {S2FrameSize::Short, S2CodeRate::R8_9, 12},
    };
    // A fixed seed makes the same words and error positions come back on every run, so a failing
    // trial can be reproduced.
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        const S2CodeRateInfo& info = S2RateInfo(c.rate);
        const int kbch = c.size == S2FrameSize::Normal ? info.normalKbch : info.shortKbch;
        // The BCH codeword fills the LDPC information block, so its length is read from the Kldpc
        // field of the rate table.
        const int nbch = c.size == S2FrameSize::Normal ? info.normalKldpc : info.shortKldpc;
        const std::size_t kbchBytes = static_cast<std::size_t>(kbch) / 8;
        auto word = RandomBytes(rng, static_cast<std::size_t>(nbch) / 8);
        // The parity is written over the random bytes that follow the message, which turns word
        // into a codeword whose message part is the first kbchBytes bytes.
        CS2BchEncoder(c.size, c.t).Encode(word.data(), kbchBytes, word.data() + kbchBytes);
        const CS2BchDecoder decoder(c.size, c.t);

        auto copy = word;
        EXPECT_EQ(decoder.Decode(copy.data(), kbchBytes), 0);
        EXPECT_TRUE(copy == word);

        // The list is a permutation of every bit index of the word, so the first errors entries
        // name distinct bits.
        std::vector<int> positions(static_cast<std::size_t>(nbch));
        std::iota(positions.begin(), positions.end(), 0);
        for (int trial = 0; trial < 4; ++trial) {
            std::shuffle(positions.begin(), positions.end(), rng);
            // The first and the last bit among them: the ends of the word.
            positions[0] = trial == 0 ? 0 : positions[0];
            // Trial 0 puts the first two errors on the word's first bit and its last parity bit.
            positions[1] = trial == 0 ? nbch - 1 : positions[1];
            for (int errors : {1, c.t, c.t + 1}) {
                auto damaged = word;
                for (int e = 0; e < errors; ++e) {
                    const int b = positions[static_cast<std::size_t>(e)];
                    // Bits are numbered from the most significant bit of each byte: for example, b
                    // = 13 flips mask 0x04 in byte 1.
                    damaged[static_cast<std::size_t>(b) >> 3] ^= static_cast<std::uint8_t>(0x80u >> (b & 7));
                }
                // The damaged copy is kept so the refusal branch can check that Decode left the
                // word exactly as it came in.
                const auto before = damaged;
                const int result = decoder.Decode(damaged.data(), kbchBytes);
                // Up to t errors, Decode returns the number of bits it corrected and restores the
                // original word in place.
                if (errors <= c.t) {
                    EXPECT_EQ(result, errors) << "t " << c.t << " trial " << trial;
                    EXPECT_TRUE(damaged == word) << "t " << c.t << " trial " << trial;
                } else {
                    EXPECT_EQ(result, CS2BchDecoder::kUncorrectable) << "t " << c.t << " trial " << trial;
                    EXPECT_TRUE(damaged == before) << "t " << c.t << " trial " << trial;
                }
            }
        }
    }
}

}  // namespace
