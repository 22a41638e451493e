// A crowded band: a neighbour ten times as strong whose edge overlaps ours, and a CW spur
// as strong as the whole signal inside its band. The receiver is given the symbol rate, or
// finds it; either way it must take our signal, not the neighbour, and pass the spur by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "job/scan.h"
#include "receiver/sample_receiver.h"
#include "tests/reference/channel_model.h"
#include "tests/reference/reference.h"
#include "tests/support/channel_conditions.h"
#include "tests/support/receiver_signals.h"
#include "tests/support/test_files.h"

using namespace receiver_test;

namespace {

constexpr std::uint64_t kSampleRate = 2400000, kSymbolRate = 250000;

struct Crowd {
    double neighbourRs = 0, neighbourDb = -std::numeric_limits<double>::infinity();
    double spurRs = 0, spurDbc = -std::numeric_limits<double>::infinity();
};

// Our stream (rate 1/2, Eb/N0 6 dB, 0.03 Rs off centre) with the crowd, as an RTL-SDR's cu8.
Bytes Record(const Bytes& ts, const Crowd& crowd) {
    Modulated m = Modulate(CodedSymbols(ts, kRate1_2), kSampleRate, kSymbolRate);
    if (crowd.neighbourDb > -100) {
        // Another stream at the same rate: a real neighbour, that a receiver could lock on.
        const Modulated other = Modulate(CodedSymbols(MakeTs(ts.size(), 99), kRate1_2), kSampleRate, kSymbolRate);
        reference::AddNeighbour(m.samples, other.samples, crowd.neighbourRs, m.samplesPerSymbol, crowd.neighbourDb);
    }
    const auto received = reference::ApplyChannel(
        m.samples, ChannelFor(m, kRate1_2, {.offsetRs = 0.03, .phase = 1.1, .delay = 55.5, .ebN0Db = 6, .seed = 4,
                                            .spurOffsetRs = crowd.spurRs, .spurDbc = crowd.spurDbc}));
    return ToBytes(received, SampleFormat::kCu8, RadioLevel(received));
}

}  // namespace

TEST(CrowdedBand, TakesOurSignalBesideAStrongNeighbourAndPastASpur) {
    const struct {
        const char* what;
        Crowd crowd;
    } cases[] = {
        {"neighbour +10 dB 1.25 Rs above", {.neighbourRs = 1.25, .neighbourDb = 10}},
        {"neighbour +10 dB 1.25 Rs below", {.neighbourRs = -1.25, .neighbourDb = 10}},
        {"CW spur at 0 dBc 0.2 Rs from the centre", {.spurRs = 0.2, .spurDbc = 0}},
        {"both", {.neighbourRs = -1.25, .neighbourDb = 10, .spurRs = -0.3, .spurDbc = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes ts = MakeTs(kTsGroupSize * 10, 5);
        const Bytes recorded = Record(ts, c.crowd);
        for (const bool given : {true, false}) {
            SCOPED_TRACE(given ? "rate given" : "rate found");
            ReceiverConfig config{double(kSampleRate), double(kSymbolRate)};
            if (!given) {
                const std::optional<FoundSignal> found = ChooseSignal(recorded, SampleFormat::kCu8, config, {});
                ASSERT_TRUE(found.has_value());
                EXPECT_NEAR(found->symbolRate / double(kSymbolRate), 1, 1e-3);
                config.symbolRate = found->symbolRate;
                config.offsetHz = found->centreHz;
            }
            CSampleReceiver receiver(SampleFormat::kCu8, config, {});
            Bytes out;
            const TsSink sink = [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); };
            receiver.Feed(recorded.data(), recorded.size(), sink);
            receiver.Finish(sink);
            EXPECT_EQ(receiver.Report().syncs, 1u);
            EXPECT_EQ(receiver.Report().decode.counts.uncorrectable, 0u);
            EXPECT_NEAR(receiver.Signal().carrierOffsetRs, 0.03, 0.01);
            // Our packets, not the neighbour's: a run of those sent, most of them.
            EXPECT_GE(out.size(), ts.size() / 2);
            if (out.size() >= kTsPacketSize) {
                EXPECT_NE(std::search(ts.begin(), ts.end(), out.begin(), out.begin() + kTsPacketSize), ts.end());
            }
        }
    }
}

