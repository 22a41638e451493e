// vardelin-decode as a receiver, run as a user runs it: a radio's samples (our modulator's
// output through the reference channel: carrier offset, clock error, phase, noise, the
// radio's quantisation) as raw files and SigMF recordings from another writer; noise; a
// gap; the options that do not fit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "coder/code_rate.h"
#include "modem/channel_noise.h"
#include "tests/s2/s2_test_stream.h"
#include "tests/support/receiver_signals.h"
#include "tests/reference/reference.h"
#include "tests/support/channel_conditions.h"
#include "tests/support/test_files.h"

using namespace receiver_test;

namespace {

struct Result {
    int status = -1;
    Bytes out;
    std::string err;
};

// Runs the decoder in dir with args (words without quotes), standard input from stdinName
// in dir or /dev/null.
Result Decode(const TempDir& dir, const std::vector<std::string>& args, const std::string& stdinName = "") {
    std::string command = "cd '" + dir.path().string() + "' && '" VARDELIN_DECODE "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " < " + (stdinName.empty() ? std::string("/dev/null") : "'" + stdinName + "'");
    command += " > .out 2> .err";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(dir / ".out");
    const Bytes err = ReadFile(dir / ".err");
    r.err.assign(err.begin(), err.end());
    return r;
}

// A transmission: the stream sent and what a radio recorded of it.
struct Transmission {
    Bytes ts;
    Bytes recorded;
};

struct Link {
    RateCode rate = kRate1_2;
    std::uint64_t sampleRate = 2400000, symbolRate = 333000;
    SampleFormat format = SampleFormat::kCu8;
    double offsetRs = 0.1, ppm = 300;
    bool invert = false;
    std::size_t packets = 96;
    double ebN0Db = 6;
    // Symbols (from this one on, this many) where the signal is gone: the radio records
    // noise only.
    std::size_t gapAt = 0, gapSymbols = 0;
    // The symbol from which the carrier is a quarter turn further on (0: never), as after a
    // cycle slip.
    std::size_t quarterTurnAt = 0;
};

Transmission Transmit(const Link& link, unsigned seed) {
    Transmission t;
    t.ts = MakeTs(kTsGroupSize * (link.packets / 8), seed);
    Modulated m = Modulate(CodedSymbols(t.ts, link.rate), link.sampleRate, link.symbolRate);
    const auto from = static_cast<std::size_t>(static_cast<double>(link.gapAt) * m.samplesPerSymbol);
    const auto to = static_cast<std::size_t>(static_cast<double>(link.gapAt + link.gapSymbols) * m.samplesPerSymbol);
    for (std::size_t k = from; k < std::min(to, m.samples.size()); ++k) m.samples[k] = 0;
    const reference::ChannelConditions settings = ChannelFor(m, link.rate,
                                                             {.offsetRs = link.offsetRs,
                                                              .clockPpm = link.ppm,
                                                              .phase = 1.3,
                                                              .invert = link.invert,
                                                              .delay = 321.5,
                                                              .ebN0Db = link.ebN0Db,
                                                              .seed = seed});
    auto received = reference::ApplyChannel(m.samples, settings);
    if (link.quarterTurnAt != 0)
        for (auto k = static_cast<std::size_t>(static_cast<double>(link.quarterTurnAt) * m.samplesPerSymbol);
             k < received.size(); ++k)
            received[k] *= std::complex<double>(0, 1);
    t.recorded = ToBytes(received, link.format, RadioLevel(received));
    return t;
}

// The numbers of the packets out among those sent; fails the test where a packet out is not
// whole, does not start with the sync byte or was never sent.
std::vector<std::size_t> PacketsOut(const Bytes& out, const Bytes& sent) {
    const auto packet = [](const Bytes& b, std::size_t at) {
        return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                           b.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
    };
    std::map<std::string, std::size_t> number;
    for (std::size_t k = 0; k < sent.size() / kTsPacketSize; ++k) number.emplace(packet(sent, k * kTsPacketSize), k);
    std::vector<std::size_t> numbers;
    EXPECT_EQ(out.size() % kTsPacketSize, 0u);
    for (std::size_t at = 0; at + kTsPacketSize <= out.size(); at += kTsPacketSize) {
        EXPECT_EQ(out[at], kSyncByte) << "packet " << at / kTsPacketSize;
        const auto it = number.find(packet(out, at));
        EXPECT_NE(it, number.end()) << "packet " << at / kTsPacketSize << " out was never sent";
        if (it != number.end()) numbers.push_back(it->second);
    }
    return numbers;
}

// A run of sent packets, in order, none missing, starting early in the recording.
void ExpectARun(const Bytes& out, const Bytes& sent) {
    const std::vector<std::size_t> n = PacketsOut(out, sent);
    ASSERT_GE(n.size(), sent.size() / kTsPacketSize / 2);
    EXPECT_LE(n.front(), 24u);
    for (std::size_t k = 1; k < n.size(); ++k) ASSERT_EQ(n[k], n[k - 1] + 1) << "after packet " << n[k - 1];
}

std::string Rate(std::uint64_t r) { return std::to_string(r); }

// A DVB-S2 recording of ours, shaped at 2 samples per symbol with a little noise, read at
// its known timing: MODCOD and pilots from each PLHEADER, every packet back, the report on
// standard error. Cut inside a frame: what came before is written and the run fails.
TEST(ReceiveCli, DecodesOurDvbS2Recordings) {
    TempDir dir;
    S2TransmitterOptions o;
    o.frameSize = S2FrameSize::Short;
    o.constellation = S2Constellation::Psk8;
    o.rate = S2CodeRate::R3_5;
    o.pilots = true;
    o.rollOff = S2RollOff::R020;
    o.goldCode = 7;
    CS2Transmitter tx(o);
    const Bytes ts = MakeTs(48 * kTsPacketSize, 9);
    std::vector<std::complex<float>> symbols(tx.FrameSymbols());
    std::vector<std::complex<float>> all;
    for (std::size_t taken = 0; taken < 48 || tx.HasPendingData();) {
        if (taken < 48 && !tx.FrameReady()) taken += tx.Add(&ts[taken * kTsPacketSize], 48 - taken);
        if (!tx.FrameReady() && taken < 48) continue;
        tx.EmitFrame(symbols.data());
        all.insert(all.end(), symbols.begin(), symbols.end());
    }
    constexpr int kSps = 2;
    constexpr double kAmplitude = 0.5;
    const std::vector<float> samples = ShapeSymbols(all, kSps, 0.2, kAmplitude);
    Bytes data(samples.size() * sizeof(float));
    std::memcpy(data.data(), samples.data(), data.size());
    // Es/N0 of about 8.5 dB: the LDPC decoder has work to do, 3 dB above what 8PSK 3/5 needs.
    CNoiseChannel(SampleFormat::kCf32, 0.2, 1).Apply(data.data(), data.size());
    WriteFile(dir / "s2.sigmf-data", data);
    const std::string meta =
        R"({"global": {"core:datatype": "cf32_le", "core:version": "1.0.0", "vardelin:sps_numerator": 2,)"
        R"( "vardelin:sps_denominator": 1, "vardelin:rolloff": 0.2, "vardelin:filter_span": )" +
        std::to_string(kSrrcSpanSymbols) + R"(, "vardelin:filter_delay": )" + std::to_string(SrrcTapsCentre(kSps)) +
        R"(, "vardelin:symbol_amplitude": 0.5, "vardelin:symbol_count": )" + std::to_string(all.size()) +
        R"(, "vardelin:standard": "DVB-S2", "vardelin:modulation": "8PSK", "vardelin:code_rate": "3/5",)"
        R"( "vardelin:frames": "short", "vardelin:pilots": true, "vardelin:pl_scrambling": 7},)"
        R"( "captures": [{"core:sample_start": 0}], "annotations": []})";
    WriteFile(dir / "s2.sigmf-meta", Bytes(meta.begin(), meta.end()));

    Result r = Decode(dir, {"-v", "-o", "out.ts", "s2.sigmf-meta"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "out.ts") == ts);
    EXPECT_NE(r.err.find("8PSK 3/5 short x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("48 packets, 0 CRC errors"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("LDPC 0.0 iterations"), std::string::npos) << r.err;

    r = Decode(dir, {"--sync", "s2.sigmf-meta"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());

    // Cut in the last frame: the frames before decoded and written, the run failed.
    data.resize(data.size() - 4000 * 8);
    WriteFile(dir / "s2.sigmf-data", data);
    r = Decode(dir, {"s2.sigmf-meta"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ends inside a frame"), std::string::npos) << r.err;
    ASSERT_GT(r.out.size(), 10 * kTsPacketSize);
    EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), ts.begin()));
}

}  // namespace

// A radio's raw samples: cu8 at 2.4 MS/s for 333 kBd (an RTL-SDR), cf32 at 2 samples per
// symbol (GNU Radio's transmitter), the carrier 0.1 Rs off, the clock 300 ppm; the code
// rate given or found.
TEST(ReceiveCli, DecodesARadiosRawSamples) {
    struct Case {
        Link link;
        bool giveRate;
    };
    Link rtl;  // cu8, 2.4M / 333k, rate 1/2
    Link gnuradio;
    gnuradio.format = SampleFormat::kCf32;
    gnuradio.sampleRate = 2000000;
    gnuradio.symbolRate = 1000000;
    gnuradio.rate = kRate3_4;
    gnuradio.offsetRs = -0.1;
    gnuradio.ppm = -300;
    gnuradio.invert = true;
    gnuradio.ebN0Db = 7;
    const Case cases[] = {{rtl, true}, {rtl, false}, {gnuradio, true}, {gnuradio, false}};
    TempDir dir;
    unsigned seed = 40;
    for (const Case& c : cases) {
        const Link& l = c.link;
        const char* format = InfoOf(l.format).name;
        SCOPED_TRACE(std::string(format) + (c.giveRate ? " with --rate" : " without --rate"));
        const Transmission t = Transmit(l, ++seed);
        WriteFile(dir / "rx.raw", t.recorded);
        std::vector<std::string> args{
            "-v", "--format", format, "--sample-rate", Rate(l.sampleRate), "--symbol-rate", Rate(l.symbolRate)};
        if (c.giveRate) args.insert(args.end(), {"--rate", FindCodeRate(l.rate)->name});
        args.push_back("rx.raw");
        const Result r = Decode(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        ExpectARun(r.out, t.ts);
        const std::string rate = std::string("rate ") + FindCodeRate(l.rate)->name + (c.giveRate ? "," : " (found)");
        for (const std::string& word :
             {std::string("rx.raw: signal found, carrier "), rate,
              std::string(l.invert ? "spectrum inverted" : "spectrum upright"), std::string(" 0 uncorrectable")})
            EXPECT_NE(r.err.find(word), std::string::npos) << word << "\n" << r.err;
    }
    // The same from a pipe: what is decoded is the same.
    const Transmission t = Transmit(rtl, 7);
    WriteFile(dir / "rx.cu8", t.recorded);
    const Result file = Decode(dir, {"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "rx.cu8"});
    const Result pipe =
        Decode(dir, {"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "-"}, "rx.cu8");
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_TRUE(pipe.out == file.out);
    ExpectARun(pipe.out, t.ts);

    // Tuned 300 kHz below the signal to keep it off the dongle's DC spike, and said so.
    Link tuned = rtl;
    tuned.offsetRs = 300000.0 / 333000;
    const Transmission o = Transmit(tuned, 9);
    WriteFile(dir / "off.cu8", o.recorded);
    const Result off = Decode(
        dir, {"-v", "--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "--offset", "300k", "off.cu8"});
    EXPECT_EQ(off.status, 0) << off.err;
    ExpectARun(off.out, o.ts);
    EXPECT_NE(off.err.find("off.cu8: signal found, carrier +29"), std::string::npos) << off.err;
}

// A recording another program wrote: ci16_le with core:sample_rate only; the symbol rate
// from the command line. And our own recording through the receiver with --sync.
TEST(ReceiveCli, DecodesSigmfRecordingsFromAnyWriter) {
    TempDir dir;
    Link l;
    l.format = SampleFormat::kCs16;
    l.sampleRate = 1000000;
    l.symbolRate = 250000;
    l.rate = kRate2_3;
    const Transmission t = Transmit(l, 3);
    WriteFile(dir / "pluto.sigmf-data", t.recorded);
    const std::string meta =
        R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1000000, "core:version": "1.0.0",)"
        R"( "core:recorder": "another program"}, "captures": [{"core:sample_start": 0,)"
        R"( "core:frequency": 437000000}], "annotations": []})";
    WriteFile(dir / "pluto.sigmf-meta", Bytes(meta.begin(), meta.end()));

    Result r = Decode(dir, {"--symbol-rate", "250k", "-o", "out.ts", "pluto.sigmf-meta"});
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectARun(ReadFile(dir / "out.ts"), t.ts);

    r = Decode(dir, {"pluto.sigmf-data"});  // nothing says the symbol rate
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--symbol-rate"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // Ours, without rates in its metadata (--sps only): by the known timing, and by the
    // receiver from the ratio its metadata gives.
    const Bytes ts = MakeTs(10 * kTsGroupSize, 5);
    WriteFile(dir / "a.ts", ts);
    const std::string convert = std::string("cd '") + dir.path().string() + "' && '" VARDELIN_CONVERT +
                                "' -q --iq-only --samples cs8 --sps 3 --rate 5/6 a.ts";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const Result known = Decode(dir, {"a.ts.sigmf-meta"});
    EXPECT_EQ(known.status, 0) << known.err;
    r = Decode(dir, {"-v", "--sync", "a.ts.sigmf-meta"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("rate 5/6,"), std::string::npos) << r.err;
    ASSERT_GE(r.out.size(), kTsPacketSize * 40);
    // A run of what the known timing decodes (the receiver starts once it has found the
    // stream, and the end of the samples may cut its last packet short).
    EXPECT_NE(std::search(known.out.begin(), known.out.end(), r.out.begin(), r.out.end()), known.out.end());
    EXPECT_GE(r.out.size() + 20 * kTsPacketSize, known.out.size());
}

// The number before " kBd (found)" in a report, 0 when there is none.
double FoundRate(const std::string& err) {
    const std::size_t at = err.find(" kBd (found)");
    if (at == std::string::npos) return 0;
    return 1e3 * std::atof(err.substr(err.rfind(' ', at - 1) + 1).c_str());
}

// No symbol rate given (auto), or one given 1 % off either way: the signal's own is found,
// reported, and every packet comes through. The clock runs 300 ppm fast, so the rate in
// the radio's samples is 333 kBd / 1.0003.
TEST(ReceiveCli, FindsTheSymbolRateOrCorrectsOneALittleOff) {
    TempDir dir;
    Link l;
    l.ppm = 300;
    const Transmission t = Transmit(l, 12);
    WriteFile(dir / "rx.cu8", t.recorded);
    for (const std::string given : {"auto", "336.3k", "329.7k"}) {
        SCOPED_TRACE(given);
        const Result r = Decode(dir, {"-v", "--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", given, "rx.cu8"});
        EXPECT_EQ(r.status, 0) << r.err;
        ExpectARun(r.out, t.ts);
        EXPECT_NEAR(FoundRate(r.err) / (333000 / 1.0003), 1, 1e-3) << r.err;
    }
    // Given right (the clock's error within what the timing loop follows): left as given.
    const Result r = Decode(dir, {"-v", "--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "rx.cu8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FoundRate(r.err), 0) << r.err;
}

// Three DVB-S signals of different rates and code rates in one RTL-SDR band, one of them
// inverted: --scan lists all three, each where it is, at its rate, with its code rate and
// orientation. An empty band lists none.
TEST(ReceiveCli, ScanListsEverySignalInTheBand) {
    const std::uint64_t fs = 2400000;
    const struct {
        std::uint64_t rate;
        double centreHz;
        RateCode code;
        bool invert;
    } signals[] = {{250000, -650000, kRate1_2, false}, {125000, 100000, kRate3_4, true}, {500000, 620000, kRate2_3, false}};
    std::vector<std::complex<double>> band;
    for (const auto& s : signals) {
        const Bytes ts = MakeTs(kTsGroupSize * 6, s.rate);
        const Modulated m = Modulate(CodedSymbols(ts, s.code), fs, s.rate);
        // Each brings its own noise: at 16 dB each, the fastest is left at about Eb/N0 7.5 dB.
        const auto one = reference::ApplyChannel(
            m.samples, ChannelFor(m, s.code, {.offsetRs = s.centreHz / double(s.rate), .phase = 0.3, .invert = s.invert,
                                              .ebN0Db = 16, .seed = s.rate}));
        band.resize(std::max(band.size(), one.size()));
        for (std::size_t k = 0; k < one.size(); ++k) band[k] += one[k];
    }
    TempDir dir;
    WriteFile(dir / "band.cu8", ToBytes(band, SampleFormat::kCu8, RadioLevel(band)));
    const Result r = Decode(dir, {"--format", "cu8", "--sample-rate", "2.4M", "--scan", "band.cu8"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out(r.out.begin(), r.out.end());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;  // a heading and three signals
    for (const auto& s : signals) {
        // Its I and Q swapped after the offset, an inverted signal sits mirrored in the band.
        const double centreHz = s.invert ? -s.centreHz : s.centreHz;
        bool listed = false;
        std::size_t at = out.find('\n') + 1;
        for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = out.substr(at, end - at);
            const double khz = std::atof(line.c_str()), kbd = std::atof(line.substr(17).c_str());
            if (std::fabs(khz * 1e3 - centreHz) > 0.02 * double(s.rate)) continue;
            listed = true;
            EXPECT_NEAR(kbd * 1e3 / double(s.rate), 1, 1e-3) << line;
            EXPECT_NE(line.find(std::string(" ") + FindCodeRate(s.code)->name + " "), std::string::npos) << line;
            EXPECT_NE(line.find(s.invert ? "inverted" : "upright"), std::string::npos) << line;
        }
        EXPECT_TRUE(listed) << centreHz << " Hz missing:\n" << out;
    }

    std::vector<std::complex<double>> noise(1 << 20);
    reference::AddNoise(noise, 1.0, 5);
    WriteFile(dir / "noise.cu8", ToBytes(noise, SampleFormat::kCu8, RadioLevel(noise)));
    for (const std::string option : {"--scan", "--symbol-rate=auto"}) {
        const Result none = Decode(dir, {"--format", "cu8", "--sample-rate", "2.4M", option, "noise.cu8"});
        EXPECT_EQ(none.status, 1) << option;
        EXPECT_TRUE(none.out.empty()) << option;
        EXPECT_NE(none.err.find("noise.cu8: no DVB-S signal found"), std::string::npos) << none.err;
    }
}

// An empty channel, as an RTL-SDR records it: no stream written, the message, exit 1.
TEST(ReceiveCli, NoiseIsNoSignal) {
    TempDir dir;
    std::vector<std::complex<double>> noise(1 << 20);
    reference::AddNoise(noise, 1.0, 5);
    WriteFile(dir / "noise.cu8", ToBytes(noise, SampleFormat::kCu8, RadioLevel(noise)));
    const Result r =
        Decode(dir, {"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "-o", "out.ts", "noise.cu8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vardelin-decode: noise.cu8: no DVB-S signal found\n");
    EXPECT_FALSE(Exists(dir / "out.ts"));
}

// Values a float holds but whose squares it does not (+-1e19), and values that are no
// numbers, from a file and from a pipe: no crash, no temporary left, no output, the samples
// that were no numbers named once.
TEST(ReceiveCli, ExtremeValuesAreNoSignalAndNaNsAreNamed) {
    TempDir dir;
    std::mt19937 rng(1);
    std::vector<float> huge(61200);
    for (float& v : huge) v = rng() % 2 ? 1e19f : -1e19f;
    std::vector<float> mixed = huge;
    for (std::size_t k = 0; k < 500; ++k) mixed[2 * k * 7] = std::numeric_limits<float>::quiet_NaN();
    for (const auto* values : {&huge, &mixed}) {
        Bytes bytes(values->size() * sizeof(float));
        std::memcpy(bytes.data(), values->data(), bytes.size());
        WriteFile(dir / "x.cf32", bytes);
        const std::string nan = values == &mixed ? "vardelin-decode: x.cf32: 500 samples were not a number (NaN or "
                                                   "infinite): received as silence\n"
                                                 : "";
        const std::vector<std::string> radio{"--format", "cf32", "--sample-rate", "2.4M", "--symbol-rate", "1M"};
        std::vector<std::string> file = radio, pipe = radio;
        file.insert(file.end(), {"-o", "out.ts", "x.cf32"});
        pipe.push_back("-");
        Result r = Decode(dir, file);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, nan + "vardelin-decode: x.cf32: no DVB-S signal found\n");
        EXPECT_FALSE(Exists(dir / "out.ts"));
        r = Decode(dir, pipe, "x.cf32");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("no DVB-S signal found"), std::string::npos) << r.err;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
    }
}

// The signal gone for 100 ms, then back: found again without a restart; the output is sent
// packets only, whole and in order, from before the gap and after it; the loss fails.
TEST(ReceiveCli, AGapIsReacquiredAndLeavesAValidStream) {
    TempDir dir;
    Link l;
    l.format = SampleFormat::kCs8;
    l.sampleRate = 1332000;  // 4 samples per symbol
    l.packets = 288;
    l.gapAt = 96 * 1632;  // packets of 1632 symbols at rate 1/2
    l.gapSymbols = 33300;
    const Transmission t = Transmit(l, 11);
    WriteFile(dir / "gap.cs8", t.recorded);
    const Result r =
        Decode(dir, {"-v", "--format", "cs8", "--sample-rate", "1332k", "--symbol-rate", "333k", "gap.cs8"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::size_t lost = r.err.find("the signal was lost 1 time(s) (at ");
    ASSERT_NE(lost, std::string::npos) << r.err;
    // When: the gap begins 0.47 s in, and the stream counts as lost some 24 packets later.
    const double at = std::atof(r.err.c_str() + lost + std::strlen("the signal was lost 1 time(s) (at "));
    EXPECT_GE(at, 0.47) << r.err;
    EXPECT_LE(at, 0.75) << r.err;
    const std::vector<std::size_t> n = PacketsOut(r.out, t.ts);
    ASSERT_FALSE(n.empty());
    std::size_t jumps = 0;
    for (std::size_t k = 1; k < n.size(); ++k) {
        ASSERT_GT(n[k], n[k - 1]) << "out of order";
        jumps += n[k] != n[k - 1] + 1;
    }
    EXPECT_EQ(jumps, 1u);  // the gap, and nothing else missing
    const auto gap = std::adjacent_find(n.begin(), n.end(), [](std::size_t a, std::size_t b) { return b != a + 1; });
    ASSERT_NE(gap, n.end());
    EXPECT_GE(*gap, 70u) << "too little before the gap";
    EXPECT_LE(gap[1], 96u + 21 + 60) << "found again too late";
    EXPECT_GE(n.back(), 270u);
}

// The carrier turned a quarter in the middle of the stream, as a slip of the loop leaves it:
// the stream goes on, and the summary says the slip was found and undone.
TEST(ReceiveCli, ACarrierSlipIsUndoneAndReported) {
    TempDir dir;
    Link l;
    l.packets = 192;
    l.quarterTurnAt = 96 * 1632;  // packets of 1632 symbols at rate 1/2
    const Transmission t = Transmit(l, 13);
    WriteFile(dir / "slip.cu8", t.recorded);
    const Result r =
        Decode(dir, {"-v", "--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "slip.cu8"});
    EXPECT_NE(r.err.find("slip.cu8: signal found, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", 1 carrier slip undone\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("signal lost"), std::string::npos) << r.err;
    // The packets the slip garbled before it was found come out marked uncorrectable.
    EXPECT_GE(r.out.size(), 170 * kTsPacketSize) << "the stream ended at the slip";
}

// Converted by vardelin-convert with and without energy dispersal, as an amateur does it
// (padding nulls, a HackRF's cs8 at 2.4 MS/s for 1 MBd), received with the setting given or
// with the other: the right one decodes every packet; the wrong one writes nothing, fails
// and says which setting the signal has.
TEST(ReceiveCli, EnergyDispersalOnOrOffAndTheWrongSettingNamed) {
    TempDir dir;
    const Bytes ts = PaddedTs(4, 6, 24);
    WriteFile(dir / "p.ts", ts);
    for (bool scrambled : {true, false}) {
        SCOPED_TRACE(scrambled ? "converted with energy dispersal" : "converted with --no-scramble");
        std::string convert = std::string("cd '") + dir.path().string() + "' && '" VARDELIN_CONVERT +
                              "' -q --iq-only --samples cs8 --symbol-rate 1M --sample-rate 2.4M" +
                              (scrambled ? "" : " --no-scramble") + " p.ts && mv p.ts.sigmf-data p.cs8";
        ASSERT_EQ(std::system(convert.c_str()), 0);
        const std::vector<std::string> radio{"--format", "cs8", "--sample-rate", "2.4M", "--symbol-rate", "1M"};
        std::vector<std::string> right = radio, wrong = radio;
        (scrambled ? wrong : right).push_back("--no-scramble");
        right.insert(right.end(), {"-o", "right.ts", "p.cs8"});
        wrong.insert(wrong.end(), {"-o", "wrong.ts", "p.cs8"});

        Result r = Decode(dir, right);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Bytes out = ReadFile(dir / "right.ts");
        ASSERT_GE(out.size(), kTsPacketSize);
        // Every packet sent from early on up to the eleven the interleaver keeps (and the
        // last, which the end of the samples may cut short).
        const auto first = std::search(ts.begin(), ts.end(), out.begin(), out.end());
        ASSERT_NE(first, ts.end()) << "not a run of the packets sent";
        EXPECT_LE(first - ts.begin(), static_cast<std::ptrdiff_t>(16 * kTsPacketSize));
        EXPECT_LE(static_cast<std::size_t>(ts.end() - first), out.size() + 12 * kTsPacketSize);

        r = Decode(dir, wrong);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, scrambled ? "vardelin-decode: p.cs8: no DVB-S stream found with --no-scramble: the input "
                                     "holds one with energy dispersal (leave out --no-scramble)\n"
                                   : "vardelin-decode: p.cs8: no DVB-S stream found: the input holds one without "
                                     "energy dispersal (decode it with --no-scramble)\n");
        EXPECT_FALSE(Exists(dir / "wrong.ts"));
    }
}

TEST(ReceiveCli, OptionsThatDoNotFitAreUsageErrors) {
    TempDir dir;
    WriteFile(dir / "x.raw", Bytes(64, 0));
    WriteFile(dir / "r.sigmf-meta", Bytes{'{', '}'});
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--format", "cu8", "x.raw"}, "--format needs --sample-rate and --symbol-rate"},
        {{"--format", "cu9", "--sample-rate", "2.4M", "--symbol-rate", "333k", "x.raw"}, "--format: 'cu9'"},
        {{"--format", "cu8", "--sample-rate", "2.4G", "--symbol-rate", "333k", "x.raw"}, "--sample-rate: '2.4G'"},
        {{"--format", "cu8", "--sample-rate", "-1", "--symbol-rate", "333k", "x.raw"}, "--sample-rate"},
        {{"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "0", "x.raw"}, "--symbol-rate: '0'"},
        {{"--format", "cu8", "--sample-rate", "500k", "--symbol-rate", "333k", "x.raw"}, "at least twice"},
        {{"--sample-rate", "2.4M", "x.raw"}, "--sample-rate needs --format"},
        {{"--symbol-rate", "333k", "x.raw"}, "--symbol-rate needs --format"},
        {{"--sync", "x.raw"}, "--sync needs --format"},
        {{"--offset", "300k", "x.raw"}, "--offset needs --format"},
        {{"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "--offset", "3 kHz", "x.raw"},
         "--offset: '3 kHz'"},
        {{"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "--offset=-1.2M", "x.raw"},
         "within the band sampled"},
        {{"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "r.sigmf-meta"},
         "a SigMF recording states its own"},
        {{"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "fast", "x.raw"}, "or auto"},
        {{"--symbol-rate", "auto", "x.raw"}, "--symbol-rate needs --format"},
        {{"--scan", "x.raw"}, "--scan needs --format"},
        {{"--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "--scan", "x.raw"},
         "leave out --symbol-rate"},
    };
    for (const auto& [args, message] : cases) {
        const Result r = Decode(dir, args);
        EXPECT_EQ(r.status, 2) << args.front() << ": " << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(try 'vardelin-decode --help')"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}
