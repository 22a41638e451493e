// LDPC decoding: a codeword through noise comes back after some iterations, every code path
// making the same decisions in the same number of iterations; a clean word takes none; a
// hopeless one says it did not converge.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cpu/code_path.h"
#include "s2/ldpc_decoder.h"
#include "s2/ldpc_encoder.h"
#include "s2/ldpc_kernels.h"
#include "tests/support/random_bytes.h"

namespace {

// BPSK LLRs of the codeword (info then parity) with Gaussian noise at Eb/N0-like sigma.
std::vector<float> NoisyLlrs(const std::vector<std::uint8_t>& info, const std::vector<std::uint8_t>& parity, int n,
                             double sigma, std::mt19937& rng) {
    // Because sigma is the deviation on the ±1 amplitude, larger sigma means noisier LLRs.
    std::normal_distribution<double> noise(0, sigma);
    std::vector<float> llr(static_cast<std::size_t>(n));
    const std::size_t k = info.size() * 8;
    for (std::size_t i = 0; i < llr.size(); ++i) {
        // Code bits are the information bits followed by the parity bits, and the index is rebased
        // when it crosses into the parity.
        const auto& bytes = i < k ? info : parity;
        const std::size_t j = i < k ? i : i - k;
        // Bits are read from the most significant bit first. A 0 maps to +1 and a 1 maps to -1, so
        // a positive LLR favours 0.
        const double x = ((bytes[j >> 3] >> (7 - (j & 7))) & 1) ? -1.0 : 1.0;
        // This is the BPSK LLR over Gaussian noise, 2y/sigma²: for example, y = 1 at sigma 0.65
        // gives about 4.73.
        llr[i] = static_cast<float>(2 * (x + noise(rng)) / (sigma * sigma));
    }
    return llr;
}

// For each code, one noisy word is quantized once, then decoded on every supported code path.
// Every path must converge, output the information, and take the same number of iterations as the
// portable path.
TEST(S2LdpcDecoder, CorrectsNoiseOnEveryPathAlike) {
    struct Case {
        S2FrameSize size;
        S2CodeRate rate;
        double sigma;  // BPSK noise the code corrects with some iterations
    } cases[] = {
        {S2FrameSize::Normal, S2CodeRate::R2_3, 0.65},
        {S2FrameSize::Short, S2CodeRate::R1_4, 1.15},
        {S2FrameSize::Short, S2CodeRate::R8_9, 0.42},
    };
    std::mt19937 rng(13);
    for (const Case& c : cases) {
        const CS2LdpcEncoder encoder(c.size, c.rate);
        CS2LdpcDecoder decoder(c.size, c.rate);
        const auto info = RandomBytes(rng, static_cast<std::size_t>(encoder.InfoBits()) / 8);
        std::vector<std::uint8_t> parity(static_cast<std::size_t>(encoder.ParityBits()) / 8);
        encoder.Encode(info.data(), parity.data());
        // The length comes from decoder.CodeBits(), so the information and parity sizes must add
        // up to it.
        const auto llr = NoisyLlrs(info, parity, decoder.CodeBits(), c.sigma, rng);
        std::vector<std::int8_t> quantized(llr.size());
        // The decoder consumes int8 LLRs, so the quantized values are what every path sees.
        S2QuantizeLlrs(llr.data(), llr.size(), quantized.data());
        std::size_t wrong = 0;
        // This counts the information bits whose hard decision (negative means 1) already
        // disagrees with the sent bit.
        for (std::size_t i = 0; i < info.size() * 8; ++i)
            wrong += (quantized[i] < 0) != (((info[i >> 3] >> (7 - (i & 7))) & 1) != 0);
        ASSERT_GT(wrong, 50u) << "the noise must give the decoder work";

        // first holds the portable path's result for the iteration comparison, which therefore
        // needs the portable path to come first in SupportedCodePaths().
        S2LdpcResult first{};
        for (CodePath path : SupportedCodePaths()) {
            std::vector<std::uint8_t> out(info.size());
            // The second argument, 50, is the largest number of iterations the decoder is allowed.
            const S2LdpcResult r = decoder.Decode(quantized.data(), 50, out.data(), path);
            EXPECT_TRUE(r.converged) << CodePathName(path);
            EXPECT_GT(r.iterations, 1) << CodePathName(path);
            EXPECT_TRUE(out == info) << CodePathName(path);
            if (path == CodePath::kPortable) first = r;
            EXPECT_EQ(r.iterations, first.iterations) << CodePathName(path);
        }
    }
}

TEST(S2LdpcDecoder, CleanWordTakesNoIterationAndNoiseAloneFails) {
    std::mt19937 rng(17);
    const CS2LdpcEncoder encoder(S2FrameSize::Short, S2CodeRate::R1_2);
    CS2LdpcDecoder decoder(S2FrameSize::Short, S2CodeRate::R1_2);
    const auto info = RandomBytes(rng, static_cast<std::size_t>(encoder.InfoBits()) / 8);
    std::vector<std::uint8_t> parity(static_cast<std::size_t>(encoder.ParityBits()) / 8);
    encoder.Encode(info.data(), parity.data());
    // At sigma 0.01 every LLR lies far beyond the quantizer's range and has the sent sign, so
    // every check already holds and no iteration is needed.
    const auto llr = NoisyLlrs(info, parity, decoder.CodeBits(), 0.01, rng);
    std::vector<std::int8_t> quantized(llr.size());
    S2QuantizeLlrs(llr.data(), llr.size(), quantized.data());
    std::vector<std::uint8_t> out(info.size());
    S2LdpcResult r = decoder.Decode(quantized.data(), 50, out.data());
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_TRUE(out == info);

    // Far below what rate 1/2 can carry: every allowed iteration spent, and said so.
    const auto hopeless = NoisyLlrs(info, parity, decoder.CodeBits(), 3.0, rng);
    S2QuantizeLlrs(hopeless.data(), hopeless.size(), quantized.data());
    // With a limit of 7, a decode that does not converge reports all 7 iterations as spent.
    r = decoder.Decode(quantized.data(), 7, out.data());
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 7);
}

// The layer kernels byte for byte against the portable one on random rows and messages,
// extremes included (saturation at +-127, ties between magnitudes, zeros); and the sign
// packing, whose bit order is fixed: value i at byte i / 8, bit i % 8.
TEST(S2LdpcKernels, EveryPathUpdatesLikeThePortableOne) {
    std::mt19937 rng(19);
    // The extremes cover saturation (±127, ±126), ties between equal magnitudes, zero and the
    // smallest nonzero magnitudes.
    const int values[] = {-127, -126, -1, 0, 1, 2, 126, 127};
    for (int degree : {2, 3, 7, 19, 32}) {
        // Each of the degree entries of a layer holds kS2LdpcRow int8 values.
        std::vector<std::int8_t> rows(static_cast<std::size_t>(degree) * kS2LdpcRow), messages(rows.size());
        for (int trial = 0; trial < 20; ++trial) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Odd trials draw rows only from the extremes, and the others draw uniformly from
                // -127 to 127; -128 is never produced.
                rows[i] = static_cast<std::int8_t>(trial % 2 ? values[rng() % 8] : static_cast<int>(rng() % 255) - 127);
                // Messages take the extremes on every third trial, so across the 20 trials the
                // rows and messages are extreme in different combinations.
                messages[i] = static_cast<std::int8_t>(trial % 3 ? static_cast<int>(rng() % 255) - 127 : values[rng() % 8]);
            }
            // updateLayer works in place, so each path gets its own copies of the same input.
            auto wantRows = rows, wantMessages = messages;
            S2LdpcKernelsFor(CodePath::kPortable).updateLayer(wantRows.data(), wantMessages.data(), degree);
            for (CodePath path : SupportedCodePaths()) {
                auto gotRows = rows, gotMessages = messages;
                S2LdpcKernelsFor(path).updateLayer(gotRows.data(), gotMessages.data(), degree);
                EXPECT_TRUE(gotRows == wantRows) << CodePathName(path) << " degree " << degree;
                EXPECT_TRUE(gotMessages == wantMessages) << CodePathName(path) << " degree " << degree;
            }
        }
    }
    // 360 values pack into 45 bytes.
    std::vector<std::int8_t> signs(360);
    for (auto& v : signs) v = static_cast<std::int8_t>(values[rng() % 8]);
    // Bit 0 is set for -1, bits 1 and 8 are clear for 0, and bit 9 is set for -127. This gives
    // bits[0] & 3 == 1 and bits[1] & 3 == 2, and zero counts as non-negative.
    signs[0] = -1;
    signs[9] = -127;
    signs[1] = signs[8] = 0;
    for (CodePath path : SupportedCodePaths()) {
        // Prefilling with 0xAA exposes any bit that packSigns leaves unwritten, because about half
        // the old bits would survive.
        std::vector<std::uint8_t> bits(45, 0xAA);
        S2LdpcKernelsFor(path).packSigns(signs.data(), signs.size(), bits.data());
        EXPECT_EQ(bits[0] & 3, 1) << CodePathName(path);
        EXPECT_EQ(bits[1] & 3, 2) << CodePathName(path);
        for (std::size_t i = 0; i < signs.size(); ++i)
            ASSERT_EQ((bits[i / 8] >> (i % 8)) & 1, signs[i] < 0 ? 1 : 0) << CodePathName(path) << " value " << i;
    }
}

}  // namespace
