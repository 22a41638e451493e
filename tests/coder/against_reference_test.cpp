// Every code path of the coder against the bit-serial reference, on random input, with
// state carried across calls of varying sizes.
#include <gtest/gtest.h>

#include <random>

#include "coder/conv_encoder.h"
#include "coder/interleaver.h"
#include "coder/rs_framer.h"
#include "tests/reference/reference.h"
#include "tests/support/random_bytes.h"

// Names the path in test output instead of its raw bytes.
inline void PrintTo(CodePath path, std::ostream* os) { *os << CodePathName(path); }

namespace {

class AgainstReference : public ::testing::TestWithParam<CodePath> {};

TEST(AgainstReference, DispersalTableIsTheBitSerialSequence) {
    const auto seq = reference::DispersalSequence();
    CRsFramer framer;
    for (std::size_t j = 1; j < kTsGroupSize; ++j) ASSERT_EQ(framer.DispersalTable()[j], seq[j]) << j;
}

TEST_P(AgainstReference, Framer) {
    std::mt19937 rng(11);
    CRsFramer framer(GetParam());
    for (bool scramble : {false, true}) {
        const std::size_t groups = 5;
        const auto in = RandomBytes(rng, groups * kTsGroupSize);
        std::vector<std::uint8_t> batch(groups * kRsBlockSize), single(kRsBlockSize), expected(kRsBlockSize);
        framer.EncodeGroups(in.data(), batch.data(), groups, scramble);
        for (std::size_t g = 0; g < groups; ++g) {
            reference::FrameGroup(&in[g * kTsGroupSize], expected.data(), scramble);
            framer.EncodeGroup(&in[g * kTsGroupSize], single.data(), scramble);
            ASSERT_EQ(single, expected) << "group " << g;
            ASSERT_EQ(std::vector<std::uint8_t>(batch.begin() + g * kRsBlockSize, batch.begin() + (g + 1) * kRsBlockSize),
                      expected) << "group " << g << " scramble " << scramble;
        }
    }
}

TEST_P(AgainstReference, Interleaver) {
    std::mt19937 rng(12);
    const std::size_t blocks = 24;
    const auto in = RandomBytes(rng, blocks * kRsBlockSize);
    std::vector<std::uint8_t> expected(in.size()), out(in.size());
    reference::Interleaver().Run(in.data(), expected.data(), in.size());
    CInterleaver interleaver(GetParam());
    for (std::size_t b = 0; b < blocks;) {
        const std::size_t n = std::min<std::size_t>(blocks - b, 1 + rng() % 6);
        if (n == 1 && rng() % 2)
            interleaver.Interleave(&in[b * kRsBlockSize], &out[b * kRsBlockSize]);
        else
            interleaver.InterleaveBlocks(&in[b * kRsBlockSize], &out[b * kRsBlockSize], n);
        b += n;
    }
    EXPECT_EQ(out, expected);
}

TEST_P(AgainstReference, PackedSymbolsAtEveryRate) {
    std::mt19937 rng(13);
    for (RateCode rate : {kRate1_2, kRate2_3, kRate3_4, kRate5_6, kRate7_8}) {
        const auto in = RandomBytes(rng, 3 * kRsBlockSize + 7);
        std::vector<reference::Symbol> symbols;
        reference::ConvEncoder(rate).Encode(in.data(), in.size(), symbols);
        const auto expected = reference::PackSymbols(symbols);

        CConvEncoder encoder(GetParam());
        std::vector<std::uint8_t> out(2 * in.size() + 2);
        std::size_t written = 0;
        for (std::size_t i = 0; i < in.size();) {
            const std::size_t n = std::min<std::size_t>(in.size() - i, rng() % 300);
            written += encoder.EncodeIq(&in[i], n, rate, &out[written]);
            i += n;
        }
        written += encoder.FlushIq(&out[written]);
        out.resize(written);
        EXPECT_EQ(out, expected) << "rate " << int(rate);
    }
}

TEST(AgainstReference, EncodeByteDeliversTheReferenceSymbols) {
    std::mt19937 rng(14);
    for (RateCode rate : {kRate1_2, kRate2_3, kRate3_4, kRate5_6, kRate7_8}) {
        const auto in = RandomBytes(rng, 500);
        std::vector<reference::Symbol> expected;
        reference::ConvEncoder(rate).Encode(in.data(), in.size(), expected);
        std::vector<reference::Symbol> got;
        CConvEncoder encoder;
        for (std::uint8_t b : in) {
            const EncodedBits e = encoder.EncodeByte(b, rate);
            for (int k = e.count - 1; k >= 0; --k)
                got.push_back({static_cast<std::uint8_t>((e.i >> k) & 1), static_cast<std::uint8_t>((e.q >> k) & 1)});
        }
        ASSERT_EQ(got.size(), expected.size()) << "rate " << int(rate);
        for (std::size_t s = 0; s < got.size(); ++s) {
            ASSERT_EQ(got[s].i, expected[s].i) << "rate " << int(rate) << " symbol " << s;
            ASSERT_EQ(got[s].q, expected[s].q) << "rate " << int(rate) << " symbol " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodePath, AgainstReference, ::testing::ValuesIn(SupportedCodePaths()),
                         [](const auto& info) {
                             std::string name = CodePathName(info.param);
                             for (char& c : name) if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
