// The same outputs on every platform: fixed inputs converted at every code rate and into every
// sample format give the checksums recorded from the Linux build, so that the Windows build (run
// under Wine by the same test) is held to the very same bytes.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "coder/code_rate.h"
#include "job/conversion.h"
#include "modem/sample_format.h"
#include "tests/support/progress_sinks.h"
#include "tests/support/test_files.h"

namespace {

// FNV-1a, 64 bits, as text: enough to tell any two of these files apart.
std::string Checksum(const Bytes& data) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t byte : data) hash = (hash ^ byte) * 1099511628211ull;
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

// A stream with a partial group at the end, which reaches no output.
Bytes Input() { return MakeTs(1504 * 37 + 100, 2026); }

TEST(IdenticalOutputs, EveryCodeRate) {
    struct Case {
        const char* rate;
        const char* iq;
    };
    // Recorded from the Linux build (every code path gives them); the first two outputs do not
    // depend on the rate.
    const char* const rs = "a0f5e17684646565";
    const char* const interleaved = "6984471b04ae630e";
    const Case cases[] = {{"1/2", "a44c0a66ec310cf9"},
                          {"2/3", "55b056f79be4e9fd"},
                          {"3/4", "c432fc44133801b0"},
                          {"5/6", "f2261f43fedb7463"},
                          {"7/8", "a501f66d1d359321"}};
    TempDir dir;
    WriteFile(dir / "a.ts", Input());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        NullSink sink;
        RunConversion(dir / "a.ts", {true, true, CodeRateNamed(c.rate)->code}, sink);
        EXPECT_EQ(Checksum(ReadFile(dir / "a.ts204")), rs);
        EXPECT_EQ(Checksum(ReadFile(dir / "a.ts_interleave")), interleaved);
        EXPECT_EQ(Checksum(ReadFile(dir / "a.tsIQ")), c.iq);
    }
}

TEST(IdenticalOutputs, EverySampleFormat) {
    struct Case {
        SampleFormat format;
        std::uint64_t sampleRate, symbolRate;
        double backoffDb;
        const char* data;
    };
    // Four samples a symbol, and a rate that is no whole multiple of the symbol rate (the
    // resampler); recorded from the Linux build (every code path gives them).
    const Case cases[] = {
        {SampleFormat::kCf32, 4, 1, 0, "3d8fd18583cb0dd9"},
        {SampleFormat::kCs16, 4, 1, 0, "b7e339d8c80f669b"},
        {SampleFormat::kCs8, 4, 1, 0, "a8713945fc36ddac"},
        {SampleFormat::kCf32, 2000000, 333000, 1.5, "61f7a043862b2ab9"},
        {SampleFormat::kCs16, 2000000, 333000, 1.5, "8d4ba72c55ad5a86"},
        {SampleFormat::kCs8, 2000000, 333000, 1.5, "6c3300e4093dec90"},
    };
    TempDir dir;
    WriteFile(dir / "a.ts", Input());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SampleFormatName(c.format)) + " at " + std::to_string(c.sampleRate));
        OutputOptions outputs;
        outputs.iqOnly = true;
        SampleOptions samples;
        samples.modulator = {c.format, c.sampleRate, c.symbolRate, 0.35, c.backoffDb};
        samples.ratesKnown = c.symbolRate != 1;
        samples.recorder = "test 1";
        outputs.samples = samples;
        NullSink sink;
        RunConversion(dir / "a.ts", {true, true, kRate3_4}, outputs, sink);
        EXPECT_EQ(Checksum(ReadFile(dir / "a.ts.sigmf-data")), c.data);
    }
}

}  // namespace
