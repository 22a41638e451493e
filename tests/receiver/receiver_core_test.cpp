// The receiver's signal core on our own modulator's signals through the reference channel
// model: after lock the hard decisions are the transmitted symbols, up to the phase and
// spectrum ambiguity the decoder resolves; offsets, clock errors, odd sample rates, the
// radios' formats and a gap in the signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "receiver/raw_format.h"
#include "receiver/receiver_core.h"
#include "tests/support/receiver_signals.h"

using namespace receiver_test;

namespace {

struct Received {
    std::vector<std::int8_t> soft;         // every symbol the core emitted
    std::vector<ReceiverStatus> status;    // after each call
    std::vector<std::uint64_t> samplesAt;  // samples fed before each call's end
};

// Raw bytes through the converter and the core in calls of varying size.
Received Receive(const std::vector<std::uint8_t>& bytes, SampleFormat format, const ReceiverConfig& config) {
    CRawConverter converter(format);
    CReceiverCore core(config);
    Received run;
    std::vector<float> floats;
    std::size_t sizes[] = {3001, 777, 8192, 1};
    for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
        const std::size_t n = std::min(sizes[k % 4] * 2 + 1, bytes.size() - at);  // samples split between calls
        floats.resize(2 * converter.MaxSamples(n));
        const std::size_t samples = converter.Convert(bytes.data() + at, n, floats.data());
        core.Process(floats.data(), samples, run.soft);
        run.status.push_back(core.Status());
        at += n;
    }
    return run;
}

// The symbol received for one transmitted in each of the eight ambiguous states: turned
// by 0, 90, 180, 270 degrees, spectrum upright or inverted (I and Q swapped).
std::uint8_t Ambiguous(std::uint8_t symbol, int state) {
    int i = symbol & 2 ? -1 : 1, q = symbol & 1 ? -1 : 1;
    if (state & 4) std::swap(i, q);
    for (int r = 0; r < (state & 3); ++r) {
        const int t = i;
        i = -q;
        q = t;
    }
    return static_cast<std::uint8_t>((i < 0 ? 2 : 0) | (q < 0 ? 1 : 0));
}

std::uint8_t Decision(const std::vector<std::int8_t>& soft, std::size_t k) {
    return static_cast<std::uint8_t>((soft[2 * k] < 0 ? 2 : 0) | (soft[2 * k + 1] < 0 ? 1 : 0));
}

struct Alignment {
    std::size_t offset;  // transmitted symbol = received + offset
    int state;
    std::size_t errors;  // decisions that differ over the compared range
};

// Where received symbols [from, to) lie in what was sent: the first 64 (all but a few of
// them) pick the position and state, all of them are then compared.
std::optional<Alignment> Align(const std::vector<std::int8_t>& soft, std::size_t from, std::size_t to,
                               const std::vector<std::uint8_t>& sent) {
    for (std::size_t offset = 0; offset + to <= sent.size() + from; ++offset) {
        for (int state = 0; state < 8; ++state) {
            int differ = 0;
            for (std::size_t k = from; k < from + 64 && differ <= 8; ++k)
                differ += Decision(soft, k) != Ambiguous(sent[k - from + offset], state);
            if (differ > 8) continue;
            Alignment a{offset, state, 0};
            for (std::size_t k = from; k < to; ++k)
                a.errors += Decision(soft, k) != Ambiguous(sent[k + offset - from], state);
            return a;
        }
    }
    return std::nullopt;
}

// The first call after which the core reports lock, from call `after` on.
std::optional<std::size_t> LockedAt(const Received& run, std::size_t after = 0) {
    for (std::size_t c = after; c < run.status.size(); ++c)
        if (run.status[c].locked) return c;
    return std::nullopt;
}

}  // namespace

TEST(SampleFormat, ConvertsEveryFormatToFullScaleFloats) {
    const std::vector<std::complex<double>> values = {{0.5, -0.25}, {-1, 1}, {0, 0.75}};
    for (const SampleFormatInfo& info : kSampleFormatInfo) {
        const auto bytes = ToBytes(values, info.format, 1.0);
        ASSERT_EQ(bytes.size(), values.size() * info.bytes) << info.name;
        CRawConverter converter(info.format);
        std::vector<float> out(2 * values.size() + 2);
        std::size_t got = 0;
        for (std::uint8_t b : bytes) got += converter.Convert(&b, 1, out.data() + 2 * got);  // a byte at a time
        ASSERT_EQ(got, values.size()) << info.name;
        // Within half a step of the format (cu8: 1/255 of full scale; its zero is 127.5).
        const double step = info.format == SampleFormat::kCf32   ? 1e-7
                            : info.format == SampleFormat::kCs16 ? 1.0 / 32767
                                                              : 1.0 / 127;
        for (std::size_t k = 0; k < values.size(); ++k) {
            EXPECT_NEAR(out[2 * k], values[k].real(), step) << info.name;
            EXPECT_NEAR(out[2 * k + 1], values[k].imag(), step) << info.name;
        }
        EXPECT_EQ(ParseSampleFormat(info.name, FormatSet::kAll), info.format);
        EXPECT_EQ(SampleFormatFromSigmf(info.sigmf, FormatSet::kAll), info.format);
    }
    EXPECT_EQ(ParseSampleFormat("cu16", FormatSet::kAll), std::nullopt);
}

TEST(ReceiverCore, RejectsRatesItCannotReceive) {
    EXPECT_THROW(CReceiverCore({1.9e6, 1e6}), std::invalid_argument);
    EXPECT_THROW(CReceiverCore({0, 1e6}), std::invalid_argument);
    EXPECT_NO_THROW(CReceiverCore({2e6, 1e6}));
}

// After lock every decision is the transmitted symbol in one of the eight states, for
// offsets and clock errors at both ends of the range, any rate ratio, the radios' formats.
TEST(ReceiverCore, DecisionsAfterLockAreTheTransmittedSymbols) {
    struct Case {
        std::uint64_t sampleRate, symbolRate;
        double offsetRs, ppm, phase;
        bool invert;
        SampleFormat format;
        double ebN0Db;     // infinity: no noise beyond the format's steps
        double errorRate;  // of the decisions at most: twice the theory's at that Es/N0
    };
    const double clean = INFINITY;
    const Case cases[] = {
        {4, 1, 0.1, 300, 1.0, false, SampleFormat::kCf32, clean, 0},
        {2, 1, -0.24, -1000, -2.5, true, SampleFormat::kCs16, clean, 0},
        {2400000, 333000, 0.2, 1000, 0.3, false, SampleFormat::kCu8, clean, 0},
        // Es/N0 8.65 dB: 2 Q(sqrt(Es/N0)) = 0.7 % of the symbols wrong.
        {3, 1, -0.05, 50, 2.0, true, SampleFormat::kCs8, 9.0, 0.014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << "/" << c.symbolRate << " offset " << c.offsetRs << " ppm "
                                        << c.ppm << " " << InfoOf(c.format).name);
        const auto sent = RandomSymbols(24000, 5);
        const Modulated m = Modulate(sent, c.sampleRate, c.symbolRate);
        reference::ChannelConditions settings;
        settings.samplesPerSymbol = m.samplesPerSymbol;
        settings.offsetRs = c.offsetRs;
        settings.clockPpm = c.ppm;
        settings.phase = c.phase;
        settings.invert = c.invert;
        settings.delay = 1234.5;  // an unknown start
        settings.ebN0Db = c.ebN0Db;
        settings.symbolAmplitude = m.symbolAmplitude;
        const auto received = reference::ApplyChannel(m.samples, settings);
        const Received run = Receive(ToBytes(received, c.format, RadioLevel(received)), c.format,
                                     {static_cast<double>(c.sampleRate), static_cast<double>(c.symbolRate)});
        const auto locked = LockedAt(run);
        ASSERT_TRUE(locked.has_value()) << "never locked";
        const ReceiverStatus& s = run.status.back();
        EXPECT_EQ(s.acquisitions, 1u);
        // Both figures as the radio's clock measures them: the offset in its symbol rates,
        // so slower by the clock error; inverted, so is the offset.
        EXPECT_NEAR(s.carrierOffsetRs, (c.invert ? -c.offsetRs : c.offsetRs) / (1 + c.ppm * 1e-6), 1e-4);
        EXPECT_NEAR(s.clockErrorPpm, c.ppm, 5);
        // Lock within 12k symbols of the signal: under 40 ms at 333 kBd.
        const std::size_t from = run.status[*locked].symbolsOut;
        EXPECT_LT(static_cast<double>(run.status[*locked].samplesIn), 12000 * m.samplesPerSymbol);
        const std::size_t to = run.soft.size() / 2 - 20;  // the signal's end
        const auto a = Align(run.soft, from, to, sent);
        ASSERT_TRUE(a.has_value()) << "no match for the first symbols after lock";
        EXPECT_LE(static_cast<double>(a->errors), c.errorRate * static_cast<double>(to - from)) << "of " << to - from;
        EXPECT_EQ(a->state & 4 ? 1 : 0, c.invert ? 1 : 0) << "inversion";
    }
}

// The carrier anywhere the sampling allows, either sign: out to where the signal's edge
// (0.675 Rs from its centre) meets the band's; an RTL-SDR tuned 300 kHz off a 333 kBd
// signal to keep it off its DC spike. With Eb/N0 6 dB (rate 1/2), found once and right.
TEST(ReceiverCore, FindsTheCarrierAnywhereInTheBand) {
    struct Case {
        std::uint64_t sampleRate, symbolRate;
        double offsetRs;
        SampleFormat format;
    };
    const Case cases[] = {
        {2, 1, 0.25, SampleFormat::kCf32},   {2, 1, -0.3, SampleFormat::kCf32},  {2, 1, 0.3, SampleFormat::kCs16},
        {4, 1, 1.25, SampleFormat::kCf32},   {4, 1, -1.3, SampleFormat::kCs8},
        {2400000, 333000, 300000.0 / 333000, SampleFormat::kCu8},
        {2400000, 333000, -2.8, SampleFormat::kCu8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << "/" << c.symbolRate << " offset " << c.offsetRs);
        const auto sent = RandomSymbols(30000, 9);
        const Modulated m = Modulate(sent, c.sampleRate, c.symbolRate);
        reference::ChannelConditions settings;
        settings.samplesPerSymbol = m.samplesPerSymbol;
        settings.offsetRs = c.offsetRs;
        settings.phase = 0.4;
        settings.delay = 333;
        settings.ebN0Db = 6;
        settings.symbolAmplitude = m.symbolAmplitude;
        const auto received = reference::ApplyChannel(m.samples, settings);
        const Received run = Receive(ToBytes(received, c.format, RadioLevel(received)), c.format,
                                     {static_cast<double>(c.sampleRate), static_cast<double>(c.symbolRate)});
        const auto locked = LockedAt(run);
        ASSERT_TRUE(locked.has_value()) << "never locked";
        EXPECT_EQ(run.status.back().acquisitions, 1u);
        EXPECT_NEAR(run.status.back().carrierOffsetRs, c.offsetRs, 1e-3);
        EXPECT_LT(static_cast<double>(run.status[*locked].samplesIn), 16000 * m.samplesPerSymbol);
    }
}

// A carrier that drifts, as an LNB warming up does: the mixer follows it, so lock holds
// however far it goes (here 0.06 Rs, twice what a loop's own frequency range held), and
// the decisions stay the symbols sent.
TEST(ReceiverCore, FollowsADriftingCarrier) {
    const auto sent = RandomSymbols(300000, 11);
    const Modulated m = Modulate(sent, 2, 1);
    reference::ChannelConditions settings;
    settings.samplesPerSymbol = m.samplesPerSymbol;
    settings.offsetRs = 0.02;
    settings.driftRs = 2e-7;  // 0.06 Rs over the signal: 12.5 kHz/s at 250 kBd
    settings.ebN0Db = 8;
    settings.symbolAmplitude = m.symbolAmplitude;
    const auto received = reference::ApplyChannel(m.samples, settings);
    const Received run = Receive(ToBytes(received, SampleFormat::kCf32, 1.0), SampleFormat::kCf32, {2, 1});
    const auto locked = LockedAt(run);
    ASSERT_TRUE(locked.has_value());
    for (std::size_t c = *locked; c < run.status.size(); ++c) ASSERT_TRUE(run.status[c].locked) << "lost at call " << c;
    EXPECT_EQ(run.status.back().acquisitions, 1u);
    const double end = 0.02 + 2e-7 * static_cast<double>(run.status.back().samplesIn) / 2;
    EXPECT_NEAR(run.status.back().carrierOffsetRs, end, 2e-3);
    const std::size_t from = run.status[*locked].symbolsOut, to = run.soft.size() / 2 - 20;
    const auto a = Align(run.soft, from, to, sent);
    ASSERT_TRUE(a.has_value());
    // Es/N0 7.65 dB: 2 Q(sqrt(Es/N0)) = 1.6 % wrong; no slip (a slip would make it 3/4).
    EXPECT_LE(static_cast<double>(a->errors), 0.03 * static_cast<double>(to - from));
}

// Es/N0 as the link has it, within 0.2 dB, at every number of samples per symbol (2 is
// what GNU Radio's transmitter records, 7.2 an RTL-SDR's 2.4 MS/s at 333 kBd), weak and
// strong; MER beside it, from the decisions.
TEST(ReceiverCore, ReportsEsN0AsSentAtAnySamplesPerSymbol) {
    struct Case {
        std::uint64_t sampleRate, symbolRate;
        double esN0Db;
    };
    const Case cases[] = {{2, 1, 4}, {2, 1, 10}, {4, 1, 4}, {3, 1, 7}, {2400000, 333000, 5.65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << "/" << c.symbolRate << " Es/N0 " << c.esN0Db);
        const auto sent = RandomSymbols(60000, 13);
        const Modulated m = Modulate(sent, c.sampleRate, c.symbolRate);
        reference::ChannelConditions settings;
        settings.samplesPerSymbol = m.samplesPerSymbol;
        settings.offsetRs = 0.05;
        settings.clockPpm = 100;
        settings.usefulBitsPerSymbol = 1;  // Eb/N0 is then Es/N0
        settings.ebN0Db = c.esN0Db;
        settings.symbolAmplitude = m.symbolAmplitude;
        settings.seed = 21;
        const auto received = reference::ApplyChannel(m.samples, settings);
        const Received run = Receive(ToBytes(received, SampleFormat::kCf32, 1.0), SampleFormat::kCf32,
                                     {static_cast<double>(c.sampleRate), static_cast<double>(c.symbolRate)});
        // The figures shown over the middle of the signal (each is smoothed over a few
        // thousand symbols, and scatters by a tenth or two of a dB at low Es/N0).
        double esN0 = 0, mer = 0;
        int shown = 0;
        const std::uint64_t total = run.status.back().samplesIn;
        for (const ReceiverStatus& s : run.status) {
            if (s.samplesIn < total * 4 / 10 || s.samplesIn > total * 9 / 10) continue;
            ASSERT_TRUE(s.locked);
            esN0 += s.esN0Db, mer += s.merDb, ++shown;
        }
        ASSERT_GT(shown, 0);
        EXPECT_NEAR(esN0 / shown, c.esN0Db, 0.2);
        // Decision errors fold noise back towards the points: MER reads near Es/N0 on a
        // strong signal, a little above it on a weak one, never far.
        EXPECT_NEAR(mer / shown, c.esN0Db, c.esN0Db > 8 ? 0.3 : 1.5);
    }
}

// A crowded band: a neighbour 10 dB stronger 1.25 Rs away (its edge over ours by 0.1 Rs),
// on either side; a CW spur as strong as the whole signal just beside it, or one 10 dB
// down inside it (a spur as strong inside would stand as tall as every symbol after the
// matched filter: no decision could be made without a notch). The signal where it is
// expected is found, and its decisions are the symbols sent.
TEST(ReceiverCore, AcquiresBesideAStrongNeighbourAndPastASpur) {
    struct Case {
        const char* what;
        double neighbourRs, neighbourDb, spurRs, spurDbc;
        double errorRate;  // of the decisions at most: twice the theory's, the spur counted as noise
    };
    const double none = -INFINITY;
    const Case cases[] = {
        // Es/N0 9.65 dB: 2 Q(sqrt(Es/N0)) = 0.2 %; with the spur's power as noise, 6.8 dB: 2.8 %.
        {"neighbour +10 dB above", 1.25, 10, 0, none, 0.004},
        {"neighbour +10 dB below", -1.25, 10, 0, none, 0.004},
        {"spur at 0 dBc, 0.85 Rs down", 0, none, -0.85, 0, 0.004},
        {"spur at -10 dBc, 0.2 Rs up", 0, none, 0.2, -10, 0.056},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sent = RandomSymbols(30000, 17);
        Modulated m = Modulate(sent, 4, 1);
        if (std::isfinite(c.neighbourDb))
            reference::AddNeighbour(m.samples, Modulate(RandomSymbols(30000, 18), 4, 1).samples, c.neighbourRs, 4,
                                    c.neighbourDb);
        reference::ChannelConditions settings;
        settings.samplesPerSymbol = m.samplesPerSymbol;
        settings.offsetRs = 0.03;
        settings.phase = 1.1;
        settings.ebN0Db = 10;
        settings.symbolAmplitude = m.symbolAmplitude;
        settings.spurOffsetRs = c.spurRs;
        settings.spurDbc = c.spurDbc;
        const auto received = reference::ApplyChannel(m.samples, settings);
        const Received run = Receive(ToBytes(received, SampleFormat::kCs16, RadioLevel(received)), SampleFormat::kCs16,
                                     {4, 1});
        const auto locked = LockedAt(run);
        ASSERT_TRUE(locked.has_value()) << "never locked";
        EXPECT_NEAR(run.status.back().carrierOffsetRs, 0.03, 2e-3);
        const std::size_t from = run.status[*locked].symbolsOut, to = run.soft.size() / 2 - 20;
        const auto a = Align(run.soft, from, to, sent);
        ASSERT_TRUE(a.has_value()) << "the symbols are not ours";
        EXPECT_LE(static_cast<double>(a->errors), c.errorRate * static_cast<double>(to - from));
    }
}

// A 100 ms gap of zeros: lock is lost, and found again within 100 ms of the signal's return
// (at 333 kBd), on the symbols sent after the gap.
TEST(ReceiverCore, RelocksAfterAGap) {
    const std::uint64_t fs = 1332000, rs = 333000;
    const auto before = RandomSymbols(20000, 7), after = RandomSymbols(20000, 8);
    reference::ChannelConditions settings;
    settings.offsetRs = 0.1;
    settings.clockPpm = 300;
    settings.ebN0Db = 15;  // decision errors one in 10^7
    std::vector<std::complex<double>> signal;
    std::uint64_t returns = 0;  // the sample where the signal returns
    for (const auto* part : {&before, &after}) {
        const Modulated m = Modulate(*part, fs, rs);
        settings.samplesPerSymbol = m.samplesPerSymbol;
        settings.symbolAmplitude = m.symbolAmplitude;
        settings.phase += 1;
        ++settings.seed;
        const auto received = reference::ApplyChannel(m.samples, settings);
        signal.insert(signal.end(), received.begin(), received.end());
        if (part == &before) {
            signal.resize(signal.size() + fs / 10);  // silence
            returns = signal.size();
        }
    }
    const Received run =
        Receive(ToBytes(signal, SampleFormat::kCs16, RadioLevel(signal)), SampleFormat::kCs16, {double(fs), double(rs)});
    const auto first = LockedAt(run);
    ASSERT_TRUE(first.has_value());
    // Lost in the gap, found after it.
    std::size_t lost = *first;
    while (lost < run.status.size() && run.status[lost].locked) ++lost;
    ASSERT_LT(lost, run.status.size()) << "lock never lost";
    const auto again = LockedAt(run, lost);
    ASSERT_TRUE(again.has_value()) << "never locked again";
    EXPECT_EQ(run.status.back().acquisitions, 2u);
    const ReceiverStatus& relocked = run.status[*again];
    EXPECT_GT(relocked.samplesIn, returns);
    EXPECT_LT(relocked.samplesIn, returns + fs / 10) << "relocked more than 100 ms after the signal returned";
    const auto a = Align(run.soft, relocked.symbolsOut, run.soft.size() / 2 - 20, after);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->errors, 0u);
}

// While the decoder holds the stream the core tracks on whatever the lock metric says; only
// a collapse of the signal's power to the noise's (a transmission ended, a gap) ends it,
// soon, where a fade of the whole level (signal and noise alike) does not.
TEST(ReceiverCore, HeldTrackingEndsWhenTheSignalLeavesOnlyNoise) {
    const std::uint64_t fs = 666000, rs = 333000;
    struct Case {
        const char* what;
        bool signalEnds;  // else the whole level falls by 12 dB
        double ebN0Db;
    };
    const Case cases[] = {{"the weakest link ends", true, 4.5}, {"a strong signal ends", true, 12},
                          {"the weakest link fades", false, 4.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 60000 symbols, then 0.1 s of silence or of the signal 12 dB down.
        const Modulated m = Modulate(RandomSymbols(c.signalEnds ? 60000 : 93300, 3), fs, rs);
        std::vector<std::complex<double>> samples = m.samples;
        const auto change = static_cast<std::size_t>(60000 * m.samplesPerSymbol);
        if (c.signalEnds) samples.resize(change + fs / 10);
        reference::ChannelConditions settings;
        settings.offsetRs = 0.05;
        settings.samplesPerSymbol = m.samplesPerSymbol;
        settings.symbolAmplitude = m.symbolAmplitude;
        settings.ebN0Db = c.ebN0Db;
        auto received = reference::ApplyChannel(samples, settings);
        if (!c.signalEnds)
            for (std::size_t k = change; k < received.size(); ++k) received[k] *= 0.25;
        const auto bytes = ToBytes(received, SampleFormat::kCf32, RadioLevel(received));
        CRawConverter converter(SampleFormat::kCf32);
        CReceiverCore core({double(fs), double(rs)});
        std::vector<std::int8_t> soft;
        std::vector<float> floats(2 * 4096);
        std::optional<std::uint64_t> locked, ended;
        for (std::size_t at = 0; at < bytes.size(); at += 8 * 4096) {
            const std::size_t n = std::min<std::size_t>(8 * 4096, bytes.size() - at);
            core.Process(floats.data(), converter.Convert(bytes.data() + at, n, floats.data()), soft);
            if (!locked && core.Status().locked) {
                locked = core.Status().samplesIn;
                core.StreamHeld(true);  // as the decoder does once it has the stream
            }
            if (locked && !ended && !core.Status().tracking) ended = core.Status().samplesIn;
        }
        ASSERT_TRUE(locked.has_value());
        if (!c.signalEnds) {
            EXPECT_FALSE(ended.has_value()) << "ended at sample " << *ended << " of the fade from " << change;
            continue;
        }
        ASSERT_TRUE(ended.has_value()) << "still tracking noise";
        EXPECT_GT(*ended, change);
        EXPECT_LT(*ended, change + fs / 40) << "tracked noise for more than 25 ms";
    }
}

// The channel model itself, against closed forms: a tone resampled for a clock error, moved
// by the carrier offset and the phase, swapped when inverted; the noise's level.
TEST(ChannelModel, MovesAToneAndAddsNoiseOfTheStatedLevel) {
    const double f0 = 0.05, kPi = 3.14159265358979323846;  // cycles per sample
    std::vector<std::complex<double>> tone(4000);
    for (std::size_t n = 0; n < tone.size(); ++n) tone[n] = std::polar(1.0, 2 * kPi * f0 * static_cast<double>(n));
    reference::ChannelConditions settings;
    settings.samplesPerSymbol = 4;
    settings.offsetRs = 0.1;
    settings.clockPpm = 1000;
    settings.phase = 0.5;
    settings.delay = 10.25;
    for (bool invert : {false, true}) {
        settings.invert = invert;
        const auto out = reference::ApplyChannel(tone, settings);
        EXPECT_NEAR(static_cast<double>(out.size()), (4000 - 10.25) * 1.001, 1);
        double worst = 0;
        for (std::size_t m = 100; m + 100 < out.size(); ++m) {
            const double t = 10.25 + static_cast<double>(m) / 1.001;
            std::complex<double> want = std::polar(1.0, 2 * kPi * (f0 + 0.1 / 4) * t + 0.5);
            if (invert) want = {want.imag(), want.real()};
            worst = std::max(worst, std::abs(out[m] - want));
        }
        EXPECT_LT(worst, 1e-3) << "inverted " << invert;
    }
    std::vector<std::complex<double>> silence(200000);
    settings = {};
    settings.ebN0Db = 3;
    settings.usefulBitsPerSymbol = 1;  // Es/N0 = Eb/N0 = 3 dB
    settings.symbolAmplitude = 0.5;
    settings.samplesPerSymbol = 4;
    const auto noise = reference::ApplyChannel(silence, settings);
    double power = 0;
    for (const auto& s : noise) power += std::norm(s);
    // sigma^2 per component = A^2 sps / (Es/N0).
    EXPECT_NEAR(power / (2 * static_cast<double>(noise.size())), 0.25 * 4 / std::pow(10, 0.3), 0.01);
}

