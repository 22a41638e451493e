// The Viterbi decoder on every code path, held to the plain reference decoder bit for bit,
// and its corrections of channel errors checked against the data that was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "coder/conv_encoder.h"
#include "decoder/kernels.h"
#include "decoder/viterbi.h"
#include "tests/reference/reference.h"
#include "tests/reference/viterbi_reference.h"
#include "tests/support/code_path_param.h"
#include "tests/support/random_bytes.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kBytes = 1200;  // still crosses decision blocks
#else
constexpr std::size_t kBytes = 3000;
#endif

const RateCode kRates[] = {kRate1_2, kRate2_3, kRate3_4, kRate5_6, kRate7_8};

// The channel bits of `data` at `rate`, I then Q of each symbol, from the reference encoder.
std::vector<int> ChannelBits(const std::vector<std::uint8_t>& data, RateCode rate) {
    std::vector<reference::Symbol> symbols;
    reference::ConvEncoder(rate).Encode(data.data(), data.size(), symbols);
    std::vector<int> bits;
    for (const auto& s : symbols) {
        bits.push_back(s.i);
        bits.push_back(s.q);
    }
    return bits;
}

// Soft values of the channel bits at amplitude `level` with Gaussian noise, clipped to int8.
std::vector<std::int8_t> Noisy(const std::vector<int>& bits, double level, double sigma, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<std::int8_t> soft;
    for (int b : bits) {
        const double v = (b ? -level : level) + noise(rng);
        soft.push_back(static_cast<std::int8_t>(std::clamp(std::lround(v), -128L, 127L)));
    }
    return soft;
}

// Runs the decoder over soft in calls of random sizes (whole symbols), then flushes.
std::vector<std::uint8_t> DecodeInPieces(CViterbiDecoder& decoder, const std::vector<std::int8_t>& soft,
                                         std::mt19937& rng) {
    std::vector<std::uint8_t> decoded;
    const std::size_t pairs = soft.size() / 2;
    for (std::size_t done = 0; done < pairs;) {
        const std::size_t n =
            std::min(pairs - done, static_cast<std::size_t>(rng() % 4 == 0 ? rng() % 2000 : rng() % 9));
        // Exactly the documented room, so that an overrun shows under the sanitizers.
        std::vector<std::uint8_t> out(CViterbiDecoder::MaxOutput(n));
        const std::size_t written = decoder.Decode(&soft[2 * done], n, out.data());
        decoded.insert(decoded.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
        done += n;
    }
    std::vector<std::uint8_t> out(CViterbiDecoder::MaxOutput(0));
    const std::size_t written = decoder.Flush(out.data());
    decoded.insert(decoded.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    return decoded;
}

std::string RateName(RateCode rate) { return "rate code " + std::to_string(rate); }

class Viterbi : public ::testing::TestWithParam<CodePath> {};

// Soft input of every kind: a clean signal with moderate and heavy noise (ties and close
// calls), pure noise (metrics spread as far as they go), hard decisions with flipped bits
// (ties everywhere), streams cut at any symbol. The decoder is reused after each Flush.
TEST_P(Viterbi, EqualsTheReferenceDecoder) {
    std::mt19937 rng(31);
    struct Channel {
        double level, sigma;
    };
    const Channel channels[] = {{60, 30}, {40, 60}, {0, 90}, {127, 0}};
    for (RateCode rate : kRates) {
        CViterbiDecoder decoder(rate, GetParam());
        for (const Channel& c : channels) {
            const auto data = RandomBytes(rng, kBytes + rng() % 7);
            auto bits = ChannelBits(data, rate);
            bits.resize(bits.size() - 2 * (rng() % 5));  // streams need not end with a period
            auto soft = Noisy(bits, c.level, c.sigma, rng);
            if (c.sigma == 0)
                for (auto& v : soft)
                    if (rng() % 50 == 0) v = static_cast<std::int8_t>(-v);
            const auto expected =
                reference::ViterbiDecode(soft, rate, CViterbiDecoder::kTracebackDepth, CViterbiDecoder::kBlockSteps);
            ASSERT_EQ(DecodeInPieces(decoder, soft, rng), expected)
                << RateName(rate) << " level " << c.level << " sigma " << c.sigma;
        }
    }
}

// Hard decisions with channel errors, and erasures, corrected completely. At the punctured
// rates (free distance 3 at 7/8) two errors close together may defeat any decoder, so there
// the errors are one per window of channel bits, in its first half; at rate 1/2 they also fall
// anywhere. The stream goes on past the data so that its last bits are as well protected.
TEST_P(Viterbi, CorrectsChannelErrors) {
    std::mt19937 rng(32);
    struct Case {
        RateCode rate;
        std::size_t window;  // one flipped bit per this many channel bits (0: none)
        bool anywhere;       // as many flips, at random positions
        double erasures;     // fraction of channel bits set to 0
    };
    const Case cases[] = {{kRate1_2, 100, false, 0}, {kRate2_3, 200, false, 0},  {kRate3_4, 250, false, 0},
                          {kRate5_6, 330, false, 0}, {kRate7_8, 500, false, 0},  {kRate1_2, 100, true, 0},
                          {kRate1_2, 0, false, 0.2}, {kRate1_2, 200, true, 0.05}};
    for (const Case& c : cases) {
        const auto data = RandomBytes(rng, kBytes);
        auto sent = data;
        const auto tail = RandomBytes(rng, 16);
        sent.insert(sent.end(), tail.begin(), tail.end());
        // Encoded by the coder itself this time, from its packed I/Q bytes.
        CConvEncoder encoder(CodePath::kPortable);
        std::vector<std::uint8_t> iq(encoder.IqCapacity(sent.size()));
        iq.resize(encoder.EncodeIq(sent.data(), sent.size(), c.rate, iq.data()));
        std::vector<std::int8_t> soft;
        for (std::uint8_t byte : iq)
            for (int b = 7; b >= 0; --b) soft.push_back(HardToSoft(byte >> b));
        std::vector<std::size_t> positions(soft.size());
        for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = k;
        std::shuffle(positions.begin(), positions.end(), rng);
        const std::size_t erased = static_cast<std::size_t>(c.erasures * static_cast<double>(soft.size()));
        for (std::size_t k = 0; k < erased; ++k) soft[positions[k]] = 0;
        std::size_t flips = 0;
        for (std::size_t w = 0; c.window && w + c.window <= soft.size(); w += c.window, ++flips) {
            const std::size_t k = c.anywhere ? positions[erased + flips] : w + rng() % (c.window / 2);
            soft[k] = static_cast<std::int8_t>(-soft[k]);
        }

        CViterbiDecoder decoder(c.rate, GetParam());
        auto decoded = DecodeInPieces(decoder, soft, rng);
        ASSERT_GE(decoded.size(), data.size()) << RateName(c.rate);
        decoded.resize(data.size());
        EXPECT_EQ(decoded, data) << RateName(c.rate) << " window " << c.window << " anywhere " << c.anywhere
                                 << " erasures " << c.erasures;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodePath, Viterbi, ::testing::ValuesIn(SupportedCodePaths()), CodePathParamName);

// The decoder's own edges: nothing in, nothing out; a clean stream decoded whole at every
// rate (all 8n input bits); unknown rate codes refused.
TEST(ViterbiDecoder, EdgesOfTheStream) {
    for (RateCode rate : kRates) {
        CViterbiDecoder decoder(rate);
        std::vector<std::uint8_t> out(CViterbiDecoder::MaxOutput(0));
        EXPECT_EQ(decoder.Flush(out.data()), 0u);
    }
    std::mt19937 rng(33);
    const auto data = RandomBytes(rng, 3 * 7 * 5);  // whole periods at every rate
    for (RateCode rate : kRates) {
        const auto bits = ChannelBits(data, rate);
        std::vector<std::int8_t> soft;
        for (int b : bits) soft.push_back(HardToSoft(static_cast<unsigned>(b)));
        CViterbiDecoder decoder(rate);
        EXPECT_EQ(DecodeInPieces(decoder, soft, rng), data) << RateName(rate);
    }
    EXPECT_THROW(CViterbiDecoder(4), std::invalid_argument);
    EXPECT_THROW(CViterbiDecoder(0), std::invalid_argument);
}

}  // namespace

namespace {

// The survivor followed one step at a time, straight from the traceback's definition: going
// back a step appends the decision bit of the current state, the newest input bit being
// state bit 5.
std::vector<std::uint8_t> PlainTraceBack(const std::vector<std::uint64_t>& decisions, unsigned state,
                                         std::size_t bytes) {
    std::vector<int> bits(decisions.size());
    unsigned s = state;
    for (std::size_t t = decisions.size(); t-- > 0;) {
        bits[t] = static_cast<int>(s >> 5 & 1);  // the input bit that led into s
        s = ((s << 1) & 63) | static_cast<unsigned>(decisions[t] >> s & 1);
    }
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < 8 * bytes; ++i) out[i / 8] |= static_cast<std::uint8_t>(bits[i] << (7 - i % 8));
    return out;
}

class TraceBackKernel : public ::testing::TestWithParam<CodePath> {};

// Decisions of every kind the kernels must follow exactly: random ones (survivors merge
// quickly), and ones under which no two survivors ever merge (each state's predecessor is a
// rotation of it), so that a traceback that starts anywhere but on the survivor is wrong all
// the way; lengths around the block sizes the decoder uses, and short ones.
TEST_P(TraceBackKernel, FollowsTheSurvivorExactly) {
    const DecoderKernels& kernels = DecoderKernelsFor(GetParam());
    std::mt19937_64 rng(23);
    struct Case {
        std::size_t steps, bytes;
        int kind;  // 0 random, 1 never merging, 2 never merging in a stretch of random ones
    };
    const Case cases[] = {{4224, 512, 0}, {4224, 512, 1}, {4224, 512, 2}, {4231, 528, 1},
                          {517, 64, 1},   {520, 65, 0},   {100, 12, 1},   {8 * 2048 + 5, 2048, 2}};
    for (const Case& c : cases) {
        for (unsigned state : {0u, 37u, 63u}) {
            SCOPED_TRACE(testing::Message() << c.steps << " steps, " << c.bytes << " bytes, kind " << c.kind
                                            << ", state " << state);
            std::vector<std::uint64_t> decisions(c.steps);
            for (std::size_t t = 0; t < c.steps; ++t) {
                const bool rotate = c.kind == 1 || (c.kind == 2 && t % 1500 > 700);
                decisions[t] = rotate ? 0xFFFFFFFF00000000u : rng();
            }
            std::vector<std::uint8_t> out(c.bytes, 0xA5);
            kernels.traceBack(decisions.data(), c.steps, state, c.bytes, out.data());
            EXPECT_EQ(out, PlainTraceBack(decisions, state, c.bytes));
        }
    }
}
INSTANTIATE_TEST_SUITE_P(EveryCodePath, TraceBackKernel, ::testing::ValuesIn(SupportedCodePaths()),
                         CodePathParamName);

}  // namespace
