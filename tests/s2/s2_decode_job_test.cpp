// A DVB-S2 recording as the jobs read it: one sample per symbol taken as it is (no matched
// filter), in calls that split samples; and --verify's comparison of a recording with the
// stream it came from.
#include <gtest/gtest.h>

#include <cstring>

#include "job/progress_sink.h"
#include "job/recording.h"
#include "job/s2_decode.h"
#include "job/sigmf.h"
#include "job/verify.h"
#include "tests/s2/s2_test_stream.h"
#include "tests/support/progress_sinks.h"
#include "tests/support/test_files.h"

namespace {

// The symbols as cs16 samples at a quarter of full scale, one per symbol.
Bytes SpsOneSamples(const std::vector<std::complex<float>>& symbols) {
    Bytes data(symbols.size() * 4);
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        const auto i = static_cast<std::int16_t>(std::lround(symbols[k].real() * 0.25 * 32767));
        const auto q = static_cast<std::int16_t>(std::lround(symbols[k].imag() * 0.25 * 32767));
        std::memcpy(&data[4 * k], &i, 2);
        std::memcpy(&data[4 * k + 2], &q, 2);
    }
    return data;
}

Recording SpsOneRecording(const std::string& stem, std::uint64_t symbols, const S2TransmitterOptions& o) {
    // Built by hand: the metadata reader is not where this test looks.
    Recording r;
    r.dataPath = stem + ".sigmf-data";
    r.filter.format = SampleFormat::kCs16;
    r.filter.up = r.filter.down = 1;
    r.filter.symbolAmplitude = 0.25;
    r.filter.symbols = symbols;
    r.s2 = o;
    return r;
}

TEST(S2DecodeJob, OneSamplePerSymbolIsReadAsItIs) {
    TempDir dir;
    std::mt19937 rng(31);
    S2TransmitterOptions o;
    o.frameSize = S2FrameSize::Short;
    o.constellation = S2Constellation::Apsk16;
    o.rate = S2CodeRate::R2_3;
    o.goldCode = 1234;
    CS2Transmitter tx(o);
    const auto ts = RandomPackets(rng, 50);
    std::vector<std::complex<float>> symbols;
    SendPackets(tx, ts, symbols, 2);
    WriteFile(dir / "r.sigmf-data", SpsOneSamples(symbols));

    NullSink progress;
    CFile data;
    data.Open(dir / "r.sigmf-data", CFile::modeRead);
    std::vector<std::uint8_t> out;
    const S2DecodeResult result = DecodeS2Samples(
        data, SpsOneRecording(dir / "r", symbols.size(), o),
        [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }, progress);
    EXPECT_TRUE(result.shortfall.empty()) << result.shortfall;
    EXPECT_EQ(result.symbols, symbols.size());
    EXPECT_EQ(result.counts.dummyFrames, 1u);
    EXPECT_TRUE(out == ts);
}

// --verify on a shaped recording: equal to its stream, and the first changed packet named.
TEST(S2DecodeJob, VerifyComparesEveryPacket) {
    TempDir dir;
    std::mt19937 rng(37);
    S2TransmitterOptions o;
    o.constellation = S2Constellation::Qpsk;
    o.rate = S2CodeRate::R3_4;
    o.pilots = true;
    CS2Transmitter tx(o);
    const auto ts = RandomPackets(rng, 70);
    std::vector<std::complex<float>> symbols;
    SendPackets(tx, ts, symbols);
    const std::vector<float> samples = ShapeSymbols(symbols, 4, 0.35, 0.5);
    Bytes data(samples.size() * sizeof(float));
    std::memcpy(data.data(), samples.data(), data.size());
    const std::string stem = dir / "in.ts";
    WriteFile(stem + ".sigmf-data", data);
    SigmfRecording meta;
    meta.spsNumerator = 4;
    meta.rolloff = 0.35;
    meta.filterDelay = static_cast<std::uint64_t>(SrrcTapsCentre(4));
    meta.symbolAmplitude = 0.5;
    meta.symbolCount = symbols.size();
    meta.s2 = o;
    const std::string text = WriteSigmfMeta(meta);
    WriteFile(stem + ".sigmf-meta", Bytes(text.begin(), text.end()));
    WriteFile(stem, Bytes(ts.begin(), ts.end()));

    NullSink progress;
    VerifyResult r = VerifyConversion(stem, stem + ".sigmf-meta", {}, progress);
    EXPECT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.packets, 70u);
    EXPECT_EQ(r.expected, 70u);

    Bytes changed(ts.begin(), ts.end());
    changed[41 * 188 + 17] ^= 4;
    WriteFile(stem, changed);
    r = VerifyConversion(stem, stem + ".sigmf-meta", {}, progress);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.firstDifferent, 41u);
}

}  // namespace
