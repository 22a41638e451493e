// Every code path this machine can run, held to the bit-serial reference and to the
// byte-at-a-time encoder, with state carried across calls of every shape.
#include <gtest/gtest.h>

#include <random>

#include "chain.h"
#include "tests/support/code_path_param.h"
#include "tests/support/random_bytes.h"

namespace {

class Paths : public ::testing::TestWithParam<CodePath> {};

TEST_P(Paths, WholeChainMatchesTheReference) {
    std::mt19937 rng(21);
    // Seven groups and a partial one, which reaches no output.
    const auto ts = RandomBytes(rng, 7 * kTsGroupSize + 100);
    for (RateCode rate : {kRate1_2, kRate2_3, kRate3_4, kRate5_6, kRate7_8}) {
        for (int options = 0; options < 4; ++options) {
            const bool scramble = options & 1, interleave = options & 2;
            const auto expected = reference::Convert(ts, scramble, interleave, rate);
            const auto got = paths::ConvertOnPath(GetParam(), ts, scramble, interleave, rate, [&] { return rng() % 4; });
            const std::string what = "rate " + std::to_string(rate) + " scramble " + std::to_string(scramble) +
                                     " interleave " + std::to_string(interleave);
            ASSERT_EQ(got.rs, expected.rs) << what;
            ASSERT_EQ(got.interleaved, expected.interleaved) << what;
            ASSERT_EQ(got.iq, expected.iq) << what;
        }
    }
}

// The fast encoders against EncodeByte, call after call, through rate changes, unknown
// rate codes (which leave many bits pending) and calls of every length, including the
// short ones that leave symbols pending inside a byte. The registers must agree after
// every call, and the packed bytes at the end.
TEST_P(Paths, EncodeIqAgreesWithEncodeByteAcrossRateChanges) {
    std::mt19937 rng(22);
    const RateCode rates[] = {kRate1_2, kRate2_3, kRate3_4, kRate5_6, kRate7_8, 4, 0};
    for (int trial = 0; trial < 20; ++trial) {
        CConvEncoder fast(GetParam()), byByte(CodePath::kPortable);
        std::vector<std::uint8_t> got;
        std::vector<reference::Symbol> symbols;
        for (int call = 0; call < 40; ++call) {
            // Unknown codes rarely, and briefly: their pending bits pile up.
            const RateCode rate = rng() % 12 == 0 ? rates[5 + rng() % 2] : rates[rng() % 5];
            const std::size_t n = IsKnownRate(rate) ? (rng() % 3 == 0 ? rng() % 3000 : rng() % 20) : rng() % 3;
            const auto in = RandomBytes(rng, n);
            // The documented size, exactly, so that overruns show under the sanitizers.
            std::vector<std::uint8_t> out(fast.IqCapacity(n));
            const std::size_t written = fast.EncodeIq(in.data(), n, rate, out.data());
            ASSERT_LE(written, out.size());
            got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
            for (std::uint8_t b : in) {
                const EncodedBits e = byByte.EncodeByte(b, rate);
                for (int k = e.count - 1; k >= 0; --k)
                    symbols.push_back({static_cast<std::uint8_t>(k < 32 ? (e.i >> k) & 1 : 0),
                                       static_cast<std::uint8_t>(k < 32 ? (e.q >> k) & 1 : 0)});
            }
            ASSERT_EQ(fast.State().r, byByte.State().r) << "trial " << trial << " call " << call;
            ASSERT_EQ(fast.State().p, byByte.State().p) << "trial " << trial << " call " << call;
            ASSERT_EQ(got.size() * 4 + fast.State().iqPairs, symbols.size()) << "trial " << trial << " call " << call;
        }
        std::uint8_t last[1];
        if (fast.FlushIq(last)) got.push_back(last[0]);
        ASSERT_EQ(got, reference::PackSymbols(symbols)) << "trial " << trial;
    }
}

// Batches of 0 to 5 blocks (the first two blocks' past lies before the batch), bytewise
// Interleave and the branches' own Shift, mixed on one interleaver.
TEST_P(Paths, InterleaverStateCarriesAcrossEveryKindOfCall) {
    std::mt19937 rng(23);
    const std::size_t blocks = 30;
    const auto in = RandomBytes(rng, blocks * kRsBlockSize);
    std::vector<std::uint8_t> expected(in.size()), out(in.size());
    reference::Interleaver().Run(in.data(), expected.data(), in.size());
    CInterleaver interleaver(GetParam());
    for (std::size_t b = 0; b < blocks;) {
        const std::size_t n = std::min<std::size_t>(blocks - b, rng() % 6);
        const std::uint8_t* src = &in[b * kRsBlockSize];
        std::uint8_t* dst = &out[b * kRsBlockSize];
        switch (rng() % 4) {
        case 0:
            if (n == 0) break;
            for (std::size_t i = 0; i < kRsBlockSize; ++i) dst[i] = interleaver.Branch(static_cast<int>(i % 12)).Shift(src[i]);
            b += 1;
            break;
        case 1:
            if (n == 0) break;
            interleaver.Interleave(src, dst);
            b += 1;
            break;
        default: {
            std::vector<std::uint8_t> exact(src, src + n * kRsBlockSize), result(n * kRsBlockSize);
            interleaver.InterleaveBlocks(exact.data(), result.data(), n);
            std::copy(result.begin(), result.end(), dst);
            b += n;
        }
        }
    }
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryCodePath, Paths, ::testing::ValuesIn(SupportedCodePaths()),
                         CodePathParamName);

// The dispatcher: a forced path is honoured only where it can run, and the default is the
// fastest the machine has.
TEST(CodePaths, PortableIsAlwaysThereAndListedFirst) {
    const auto paths = SupportedCodePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), CodePath::kPortable);
    EXPECT_TRUE(CodePathSupported(ActiveCodePath()));
    EXPECT_STREQ(CodePathName(CodePath::kAvx512Gfni), "avx512-gfni");
}

}  // namespace
