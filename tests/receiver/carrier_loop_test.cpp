// The carrier loop alone, on symbols at one sample each: an LNB's phase noise on the
// satellite mask is followed without a cycle slip where the signal is strong enough, and
// weak signals on a clean carrier are held as before.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "receiver/carrier_loop.h"
#include "tests/reference/channel_model.h"

namespace {

struct SlipCount {
    int slips = 0;              // changes of the quarter turn between the decisions and what was sent
    double symbolErrors = 0;    // share of the symbols decided wrong in the best quarter turn
};

// n random QPSK symbols through phase noise (none when symbolRate is 0) and white noise at
// esN0Db, through the loop; the decisions from lockIn on compared block by block.
SlipCount CountSlips(double symbolRate, double esN0Db, std::size_t n, std::size_t lockIn) {
    std::mt19937 rng(11);
    std::vector<int> sent(n);
    for (int& s : sent) s = static_cast<int>(rng() & 3);
    const std::vector<double> phase = symbolRate > 0 ? reference::PhaseNoise(reference::kSatelliteMask, symbolRate, n, 5)
                                                     : std::vector<double>(n, 0.0);
    std::vector<std::complex<double>> y(n);
    for (std::size_t k = 0; k < n; ++k)
        y[k] = std::complex<double>(sent[k] & 2 ? -1 : 1, sent[k] & 1 ? -1 : 1) * std::sqrt(0.5) *
               std::polar(1.0, phase[k] + 0.4);
    reference::AddNoise(y, std::sqrt(0.5 / std::pow(10, esN0Db / 10)), 3);
    std::vector<float> in(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        in[2 * k] = static_cast<float>(y[k].real());
        in[2 * k + 1] = static_cast<float>(y[k].imag());
    }
    CCarrierLoop loop;
    std::vector<std::int8_t> soft(2 * n);
    for (std::size_t at = 0; at < n; at += 1000) loop.Run(&in[2 * at], std::min<std::size_t>(1000, n - at), &soft[2 * at]);

    SlipCount count;
    int last = -1;
    std::size_t wrong = 0, compared = 0;
    constexpr std::size_t kBlock = 2048;
    const std::int8_t* out = soft.data() + 2 * CCarrierLoop::kDelay;  // the soft values come out that late
    for (std::size_t from = lockIn; from + kBlock + CCarrierLoop::kDelay <= n; from += kBlock) {
        int best = 0;
        std::size_t bestWrong = kBlock + 1;
        for (int turn = 0; turn < 4; ++turn) {
            std::size_t w = 0;
            for (std::size_t k = from; k < from + kBlock; ++k) {
                int i = sent[k] & 2 ? -1 : 1, q = sent[k] & 1 ? -1 : 1;
                for (int t = 0; t < turn; ++t) std::swap(i, q), i = -i;  // a quarter turn: i + jq times j
                w += (out[2 * k] < 0) != (i < 0) || (out[2 * k + 1] < 0) != (q < 0);
            }
            if (w < bestWrong) bestWrong = w, best = turn;
        }
        count.slips += last >= 0 && best != last;
        last = best;
        wrong += bestWrong;
        compared += kBlock;
    }
    count.symbolErrors = static_cast<double>(wrong) / static_cast<double>(compared);
    return count;
}

}  // namespace

TEST(CarrierLoop, FollowsAnLnbsPhaseNoiseWithoutSlipping) {
    struct Case {
        double symbolRate;  // of the phase noise's time scale; 0: a clean carrier
        double esN0Db;
        double symbolErrors;  // at most: about twice 2 Q(sqrt(Es/N0)) (QPSK, the phase known)
    };
    const Case cases[] = {
        {333000, 10, 0.004},   // 2 Q(3.16) = 0.16 %
        {1000000, 8, 0.024},   // 2 Q(2.51) = 1.2 %
        {0, 4, 0.12},          // the weakest link on a clean carrier: 2 Q(1.58) = 11 %
        // Under the mask a little above where the phase is taken from both sides of each
        // symbol: the loop alone slips there (3 times), and decides 6.6 % wrong.
        {1000000, 6, 0.06},    // 2 Q(2) = 4.6 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbolRate << " Bd, Es/N0 " << c.esN0Db << " dB");
        const SlipCount count = CountSlips(c.symbolRate, c.esN0Db, 1 << 18, 1 << 14);
        EXPECT_EQ(count.slips, 0);
        EXPECT_LT(count.symbolErrors, c.symbolErrors);
    }
}
