// Baseband samples from the conversion job: the data against the reference chain and
// modulator, the SigMF metadata, and the transport stream's rate from its PCRs.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <numeric>

#include "framework/file/file.h"
#include "job/conversion.h"
#include "job/pcr_rate.h"
#include "job/sigmf.h"
#include "tests/reference/modulator.h"
#include "tests/support/in_child.h"
#include "tests/support/progress_sinks.h"
#include "tests/support/test_files.h"

namespace {

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Samples, DataIsTheReferenceModulationOfTheReferenceSymbolsAndTheMetadataSaysSo) {
    TempDir dir;
    const Bytes ts = MakeTs(1504 * 3, 8);
    WriteFile(dir / "a.ts", ts);
    // 5/6 ends inside a byte: its last symbols must be modulated too, and nothing more.
    for (RateCode rate : {kRate1_2, kRate5_6}) {
        OutputOptions outputs;
        outputs.iqOnly = true;
        SampleOptions samples;
        samples.modulator = {SampleFormat::kCs16, 2000000, 333000, 0.35, 1.0};
        samples.ratesKnown = true;
        samples.recorder = "test 1";
        outputs.samples = samples;
        NullSink sink;
        const ConversionSummary summary = RunConversion(dir / "a.ts", {true, true, rate}, outputs, sink);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "a.ts.sigmf-data", "a.ts.sigmf-meta"}));

        const auto ref = reference::Convert(ts, true, true, rate);
        std::vector<reference::Symbol> symbols;
        reference::ConvEncoder(rate).Encode(ref.interleaved.data(), ref.interleaved.size(), symbols);
        reference::ModulatorSettings settings;
        settings.sampleRate = 2000000;
        settings.symbolRate = 333000;
        settings.backoffDb = 1.0;
        const auto expected = reference::Modulate(symbols, settings);

        const Bytes data = ReadFile(dir / "a.ts.sigmf-data");
        ASSERT_EQ(data.size(), expected.size() * 4);
        for (std::size_t n = 0; n < expected.size(); ++n) {
            std::int16_t v[2];
            std::memcpy(v, &data[4 * n], 4);
            ASSERT_NEAR(v[0], expected[n].real() * 32767, 1.0) << n;
            ASSERT_NEAR(v[1], expected[n].imag() * 32767, 1.0) << n;
        }

        const SigmfRecording meta = ReadSigmfMeta(Text(ReadFile(dir / "a.ts.sigmf-meta")));
        EXPECT_EQ(meta.format, SampleFormat::kCs16);
        EXPECT_EQ(meta.sampleRate, 2000000.0);
        EXPECT_EQ(meta.symbolRate, 333000u);
        EXPECT_EQ(meta.spsNumerator, 2000u);
        EXPECT_EQ(meta.spsDenominator, 333u);
        EXPECT_EQ(meta.coding.rate, rate);
        EXPECT_EQ(meta.symbolCount, symbols.size());
        EXPECT_EQ(meta.sampleCount, expected.size());
        EXPECT_EQ(summary.samples, expected.size());
        EXPECT_EQ(meta.filterDelay, 0u);
        EXPECT_EQ(meta.filterSpan, 24);
        EXPECT_EQ(meta.recorder, "test 1");
        EXPECT_NEAR(meta.backoffDb, 1.0, 1e-12);
        EXPECT_TRUE(meta.coding.scramble && meta.coding.interleave);
        EXPECT_GT(meta.rmsLevel, 0.4);
        EXPECT_LT(meta.rmsLevel, 1.0);
    }
}

OutputOptions SamplesOnly(SampleFormat format, std::uint64_t sps) {
    OutputOptions outputs;
    outputs.iqOnly = true;
    outputs.samples = SampleOptions{};
    outputs.samples->modulator = {format, sps, 1, 0.35, 0.0};
    return outputs;
}

// The samples are made in pieces, batch after batch, while the writer writes the pieces
// before: stitched together they are the modulation of the whole I/Q stream in one call.
TEST(Samples, PiecesAcrossBatchesAreTheModulationOfTheWholeStream) {
#ifdef __SANITIZE_ADDRESS__
    constexpr std::size_t kGroups = 260;  // still two batches
#else
    constexpr std::size_t kGroups = 700;
#endif
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(1504 * kGroups, 11));
    NullSink sink;
    OutputOptions iqOnly;
    iqOnly.iqOnly = true;
    RunConversion(dir / "a.ts", {}, iqOnly, sink);
    const Bytes iq = ReadFile(dir / "a.tsIQ");  // rate 1/2: no partial last byte

    const ConversionSummary summary = RunConversion(dir / "a.ts", {}, SamplesOnly(SampleFormat::kCs8, 3), sink);
    CModulator modulator({SampleFormat::kCs8, 3, 1, 0.35, 0.0});
    Bytes expected(2 * (modulator.MaxSamples(4 * iq.size()) + modulator.MaxFlushSamples()));
    std::size_t n = modulator.ModulatePacked(iq.data(), iq.size(), expected.data());
    n += modulator.Flush(expected.data() + 2 * n);
    expected.resize(2 * n);
    EXPECT_EQ(n, 4 * iq.size() * 3);
    EXPECT_EQ(summary.samples, n);
    EXPECT_TRUE(ReadFile(dir / "a.ts.sigmf-data") == expected);
}

// The data and the metadata replace earlier ones together or not at all, as the other outputs.
TEST(Samples, DataAndMetadataAppearTogetherOrNotAtAll) {
    const Bytes ts = MakeTs(1504 * 300, 12);
    const char* names[] = {"a.ts.sigmf-data", "a.ts.sigmf-meta"};
    const auto failWith = [](CFile::Op op, const std::string& suffix) {
        CFile::SetFaultHook(
            [=](CFile::Op o, const std::string& path) { return o == op && path.ends_with(suffix) ? EIO : 0; });
    };
    struct Case {
        const char* name;
        std::function<void()> fault;  // in the child, before the conversion
        const char* failure;          // the file named in the error; "" for none
        const char* files;
    };
    const Case cases[] = {
        {"the data cannot be written", [&] { failWith(CFile::Op::write, "sigmf-data"); }, "a.ts.sigmf-data",
         "kept kept"},
        {"the metadata cannot be written", [&] { failWith(CFile::Op::write, "sigmf-meta"); }, "a.ts.sigmf-meta",
         "kept kept"},
        {"the metadata cannot be closed", [&] { failWith(CFile::Op::close, "sigmf-meta"); }, "a.ts.sigmf-meta",
         "kept kept"},
        {"killed in the middle", [] {}, "", "kept kept"},
        {"no fault", [] {}, "", "new new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir / "a.ts";
        WriteFile(in, ts);
        for (const char* name : names) WriteFile(dir / name, {'o', 'l', 'd'});
        const bool kill = std::string(c.name) == "killed in the middle";
        const std::string answer = InChild([&](int) -> std::string {
            c.fault();
            struct KillHalfway : NullSink {
                void SetPos(std::int32_t pos) override {
                    if (pos >= 1504 * 150) raise(SIGKILL);
                }
            } killer;
            NullSink quiet;
            try {
                ProgressSink& sink = kill ? static_cast<ProgressSink&>(killer) : quiet;
                RunConversion(in, {}, SamplesOnly(SampleFormat::kCf32, 8), sink);
            } catch (const CException& e) {
                return e.GetErrorMessage();
            }
            return "";
        });
        if (*c.failure != '\0')
            EXPECT_EQ(answer, "A hardware I/O error was reported while accessing " + (dir / c.failure) + ".");
        else
            EXPECT_EQ(answer, "");
        std::string files;
        for (const char* name : names)
            files +=
                std::string(files.empty() ? "" : " ") + (ReadFile(dir / name) == Bytes{'o', 'l', 'd'} ? "kept" : "new");
        EXPECT_EQ(files, c.files);
        // Only a killed run may leave temporaries, and only hidden ones.
        const std::vector<std::string> left = dir.List();
        const std::vector<std::string> clean = {"a.ts", names[0], names[1]};
        if (kill)
            for (const auto& name : left)
                EXPECT_TRUE(name[0] == '.' || std::find(clean.begin(), clean.end(), name) != clean.end()) << name;
        else
            EXPECT_EQ(left, clean);
    }
}

TEST(Sigmf, WrittenMetadataReadsBackAndNamesItsNamespace) {
    SigmfRecording r;
    r.format = SampleFormat::kCs8;
    r.symbolRate = 250000;
    r.sampleRate = 1000000;
    r.spsNumerator = 4;
    r.coding.rate = kRate3_4;
    r.coding.scramble = false;
    r.symbolCount = 12;
    const std::string text = WriteSigmfMeta(r);
    EXPECT_NE(text.find("\"core:datatype\": \"ci8\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"name\": \"vardelin\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"vardelin:code_rate\": \"3/4\""), std::string::npos) << text;
    const SigmfRecording back = ReadSigmfMeta(text);
    EXPECT_EQ(back.format, SampleFormat::kCs8);
    EXPECT_EQ(back.symbolRate, 250000u);
    EXPECT_EQ(back.sampleRate, 1000000.0);
    EXPECT_EQ(back.coding.rate, kRate3_4);
    EXPECT_FALSE(back.coding.scramble);
    EXPECT_EQ(back.symbolCount, 12u);
    EXPECT_FALSE(back.s2.has_value());

    // A DVB-S2 recording states its frames in place of the DVB-S coding.
    r.s2 = S2TransmitterOptions{S2FrameSize::Short, S2Constellation::Apsk16, S2CodeRate::R8_9, true,
                                S2RollOff::R020, 262141};
    r.rolloff = 0.2;
    const std::string s2Text = WriteSigmfMeta(r);
    for (const char* field : {"\"vardelin:standard\": \"DVB-S2\"", "\"vardelin:modulation\": \"16APSK\"",
                              "\"vardelin:code_rate\": \"8/9\"", "\"vardelin:frames\": \"short\"",
                              "\"vardelin:pilots\": true", "\"vardelin:pl_scrambling\": 262141"})
        EXPECT_NE(s2Text.find(field), std::string::npos) << field << "\n" << s2Text;
    EXPECT_EQ(s2Text.find("vardelin:interleaved"), std::string::npos) << s2Text;
    const SigmfRecording s2Back = ReadSigmfMeta(s2Text);
    ASSERT_TRUE(s2Back.s2.has_value());
    EXPECT_EQ(s2Back.s2->frameSize, S2FrameSize::Short);
    EXPECT_EQ(s2Back.s2->constellation, S2Constellation::Apsk16);
    EXPECT_EQ(s2Back.s2->rate, S2CodeRate::R8_9);
    EXPECT_TRUE(s2Back.s2->pilots);
    EXPECT_EQ(s2Back.s2->rollOff, S2RollOff::R020);
    EXPECT_EQ(s2Back.s2->goldCode, 262141u);
}

TEST(Sigmf, UnreadableMetadataIsRefusedWithItsReason) {
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "no global"},
        {R"({"global": {"core:datatype": "cu8"}})", "cu8"},
        {R"({"global": {"core:version": "1.0.0"}})", "core:datatype"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:rolloff": "wide"}})", "vardelin:rolloff"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:sps_denominator": 0}})", "sps_denominator"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:code_rate": "4/5"}})", "'4/5' is not a code rate"},
        // Numbers beyond what the decoder can count or time with, refused by their field
        // before any conversion could overflow.
        {R"({"global": {"core:datatype": "ci8", "vardelin:symbol_count": -1}})", "vardelin:symbol_count must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:symbol_count": 1e300}})", "vardelin:symbol_count must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:symbol_count": 12.5}})", "vardelin:symbol_count must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:sample_count": 1e19}})", "vardelin:sample_count must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:filter_span": 1e300}})", "vardelin:filter_span must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:filter_span": 7}})", "vardelin:filter_span must be even"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:filter_delay": 1e15}})", "vardelin:filter_delay must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:sps_numerator": 2e12}})", "vardelin:sps_numerator must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:sps_numerator": 3, "vardelin:sps_denominator": 2}})",
         "vardelin:sps_numerator / vardelin:sps_denominator"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:rolloff": 1e300}})", "vardelin:rolloff must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:symbol_amplitude": -1}})",
         "vardelin:symbol_amplitude must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:symbol_rate": -5}})", "vardelin:symbol_rate must be"},
        {R"({"global": {"core:datatype": "ci8", "core:sample_rate": 0}})", "core:sample_rate must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:standard": "DVB-T"}})", "'DVB-T' is not DVB-S or DVB-S2"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:standard": "DVB-S2", "vardelin:code_rate": "1/2",
             "vardelin:frames": "normal"}})", "vardelin:modulation is missing"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:standard": "DVB-S2", "vardelin:modulation": "8psk",
             "vardelin:code_rate": "1/2", "vardelin:frames": "normal"}})", "no 8PSK at rate 1/2"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:standard": "DVB-S2", "vardelin:modulation": "QPSK",
             "vardelin:code_rate": "9/10", "vardelin:frames": "short"}})", "no short frame"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:standard": "DVB-S2", "vardelin:modulation": "QPSK",
             "vardelin:code_rate": "1/2", "vardelin:frames": "normal", "vardelin:pl_scrambling": 262143}})",
         "vardelin:pl_scrambling must be"},
        {R"({"global": {"core:datatype": "ci8", "vardelin:standard": "DVB-S2", "vardelin:modulation": "QPSK",
             "vardelin:code_rate": "1/2", "vardelin:frames": "normal", "vardelin:rolloff": 0.5}})",
         "vardelin:rolloff must be 0.35, 0.25 or 0.2"},
    };
    for (const auto& c : cases) {
        try {
            ReadSigmfMeta(c.json);
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // Size and nesting are limited before anything is built from the text.
    EXPECT_THROW(ReadSigmfMeta(std::string(kSigmfMetaMaxBytes + 1, ' ')), std::runtime_error);
    try {
        ReadSigmfMeta(std::string(1 << 20, '['));
        ADD_FAILURE() << "deep nesting was parsed";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper"), std::string::npos) << e.what();
    }
    // Whole numbers written as such by other programs read as they are.
    const auto whole = ReadSigmfMeta(R"({"global": {"core:datatype": "ci8", "vardelin:symbol_count": 1e6}})");
    EXPECT_EQ(whole.symbolCount, 1000000u);

    // Another program's recording: the core fields, our defaults for the rest.
    const auto other = ReadSigmfMeta(R"({"global": {"core:datatype": "cf32_le", "core:sample_rate": 48000}})");
    EXPECT_EQ(other.format, SampleFormat::kCf32);
    EXPECT_EQ(other.sampleRate, 48000.0);
    EXPECT_FALSE(other.symbolRate.has_value());
}

// A recording of the symbols themselves (one sample each) reads back as such; anything between
// one and two samples per symbol stays refused (above).
TEST(Sigmf, OneSamplePerSymbolReadsBackAsUnshaped) {
    const auto r = ReadSigmfMeta(
        R"({"global": {"core:datatype": "ci16_le", "vardelin:sps_numerator": 1, "vardelin:sps_denominator": 1}})");
    EXPECT_EQ(r.spsNumerator, 1u);
    EXPECT_EQ(r.spsDenominator, 1u);
}

// DVB-S2's channel carries exactly the data field of each PLFRAME over its symbols, header and
// pilot blocks counted: figures worked out by hand from the frame sizes (a pilot block of 36
// symbols after every 16 slots of 90 but the last).
TEST(Channel, DvbS2UsefulRateIsTheDataFieldPerFrameSymbols) {
    const struct {
        S2FrameSize size;
        S2Constellation constellation;
        S2CodeRate rate;
        bool pilots;
        std::uint64_t bits, symbols;  // Kbch - 80; 90 + slots x 90 + blocks x 36
    } cases[] = {
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, false, 32128, 32490},     // 360 slots
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, true, 32128, 33282},      // 22 blocks
        {S2FrameSize::Short, S2Constellation::Psk8, S2CodeRate::R3_4, true, 11632, 5598},        // 60 slots, 3
        {S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R9_10, true, 58112, 13338},   // 144, 8
        {S2FrameSize::Short, S2Constellation::Apsk16, S2CodeRate::R2_3, false, 10552, 4140},     // 45 slots
    };
    for (const auto& c : cases) {
        S2TransmitterOptions s2;
        s2.frameSize = c.size;
        s2.constellation = c.constellation;
        s2.rate = c.rate;
        s2.pilots = c.pilots;
        const CChannelClock channel = ChannelOf(333'000, ConversionOptions{}, &s2);
        const std::uint64_t g = std::gcd(c.bits, c.symbols);
        EXPECT_EQ(channel.Ratio().usefulBits, c.bits / g) << c.bits;
        EXPECT_EQ(channel.Ratio().symbols, c.symbols / g) << c.bits;
        EXPECT_DOUBLE_EQ(channel.UsefulBitRate(), 333000.0 * c.bits / c.symbols) << c.bits;
        // A packet's slot: 27e6 x 1504 x symbols / (333000 x bits) ticks, exactly.
        const unsigned __int128 num = static_cast<unsigned __int128>(27'000'000) * 1504 * c.symbols;
        const unsigned __int128 den = static_cast<unsigned __int128>(333'000) * c.bits;
        EXPECT_TRUE(num * channel.SlotTicksDen() == den * channel.SlotTicksNum()) << c.bits;
    }
    // DVB-S's is unchanged: 2 x 1/2 x 188/204 bits a symbol.
    const CChannelClock dvbs = ChannelOf(408'000, ConversionOptions{}, nullptr);
    EXPECT_EQ(dvbs.UsefulBitRate(), 376'000.0);
    EXPECT_EQ(dvbs.Name(), "1/2");
}

// A stream with a PCR every `every` packets on pid, at `bitRate`.
Bytes StreamWithPcr(std::size_t packets, int pid, std::size_t every, double bitRate) {
    Bytes ts = MakeTs(packets * 188, 9);
    for (std::size_t k = 0; k < packets; ++k) {
        std::uint8_t* p = &ts[k * 188];
        p[1] = static_cast<std::uint8_t>(pid >> 8 & 0x1F);
        p[2] = static_cast<std::uint8_t>(pid);
        p[3] = 0x10;  // payload only
        if (k % every) continue;
        // The PCR of the packet's first byte: 27 MHz ticks at the stream's rate, from a
        // start near the 33-bit wrap so that the measurement crosses it.
        const std::uint64_t ticks = (std::uint64_t{1} << 33) * 300 - 27000000 +
                                    static_cast<std::uint64_t>(static_cast<double>(k) * 188 * 8 / bitRate * 27e6);
        const std::uint64_t base = ticks / 300 % (std::uint64_t{1} << 33), ext = ticks % 300;
        p[3] = 0x30;
        p[4] = 7;
        p[5] = 0x10;
        p[6] = static_cast<std::uint8_t>(base >> 25);
        p[7] = static_cast<std::uint8_t>(base >> 17);
        p[8] = static_cast<std::uint8_t>(base >> 9);
        p[9] = static_cast<std::uint8_t>(base >> 1);
        p[10] = static_cast<std::uint8_t>((base & 1) << 7 | 0x7E | ext >> 8);
        p[11] = static_cast<std::uint8_t>(ext);
    }
    return ts;
}

TEST(PcrRate, MeasuresTheFirstPcrPidAcrossTheClockWrap) {
    Bytes ts = StreamWithPcr(4000, 0x100, 20, 2.5e6);
    // A second PID's PCRs at another rate, later in the stream, are ignored.
    const Bytes other = StreamWithPcr(40, 0x200, 1, 9e6);
    std::copy(other.begin(), other.end(), ts.begin() + 188 * 1001);
    CPcrRateMeter meter;
    for (std::size_t at = 0; at < ts.size(); at += 1000)
        meter.Feed(&ts[at], std::min<std::size_t>(1000, ts.size() - at));
    ASSERT_TRUE(meter.BitRate().has_value());
    EXPECT_NEAR(*meter.BitRate(), 2.5e6, 2.5e6 * 1e-4);

    CPcrRateMeter none;
    Bytes plain = MakeTs(188 * 100, 3);
    for (std::size_t at = 0; at < plain.size(); at += 188) plain[at + 3] = 0x10;  // no adaptation field
    none.Feed(plain.data(), plain.size());
    EXPECT_FALSE(none.SawPcr());
    EXPECT_FALSE(none.BitRate().has_value());
}

}  // namespace
