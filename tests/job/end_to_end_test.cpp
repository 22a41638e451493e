// Whole conversions compared file by file with the bit-serial reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "job/conversion.h"
#include "tests/support/progress_sinks.h"
#include "tests/support/test_files.h"
#include "tests/reference/reference.h"

namespace {

constexpr RateCode kRates[] = {kRate1_2, kRate2_3, kRate3_4, kRate5_6, kRate7_8};

// The bit-serial reference is slow under the sanitizers: there the large inputs are cut
// down to what still crosses a batch boundary.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void ExpectSameAsReference(const std::string& in, const Bytes& ts, const ConversionOptions& o) {
    SCOPED_TRACE(testing::Message() << "scramble " << o.scramble << ", interleave " << o.interleave << ", rate code "
                                    << int(o.rate) << ", " << ts.size() << " bytes");
    const reference::Outputs expected = reference::Convert(ts, o.scramble, o.interleave, o.rate);
    NullSink sink;
    RunConversion(in, o, sink);
    EXPECT_TRUE(ReadFile(in + "204") == expected.rs);
    EXPECT_TRUE(ReadFile(in + "_interleave") == expected.interleaved);
    EXPECT_TRUE(ReadFile(in + "IQ") == expected.iq);
}

TEST(EndToEnd, RandomInputsMatchTheReferenceAtEveryRateAndOption) {
    TempDir dir;
    const std::string in = dir / "random.ts";
    const Bytes small = MakeTs(1504 * 3 + 11, 11);
    WriteFile(in, small);
    for (RateCode rate : kRates)
        for (bool scramble : {true, false})
            for (bool interleave : {true, false}) ExpectSameAsReference(in, small, {scramble, interleave, rate});
    // Past one batch of groups, ending inside the next.
    const Bytes large = MakeTs(1504 * 129 + 5, 12);
    WriteFile(in, large);
    for (RateCode rate : kRates)
        if (!kSanitized || rate == kRate7_8) ExpectSameAsReference(in, large, {true, true, rate});
}

TEST(EndToEnd, TheBundledSampleMatchesTheReference) {
    TempDir dir;
    const std::string in = dir / "sample.ts";
    Bytes ts = ReadFile(VARDELIN_SAMPLE);
    ASSERT_GT(ts.size(), 1504u * 1000) << VARDELIN_SAMPLE;
    if (kSanitized) ts.resize(1504 * 130);
    WriteFile(in, ts);
    ExpectSameAsReference(in, ts, {true, true, kRate1_2});  // the desktop program's defaults
}

// Without interleaving the inner code is fed the RS blocks themselves.
TEST(EndToEnd, InterleaveOffEncodesTheRsBlocks) {
    TempDir dir;
    const std::string in = dir / "a.ts";
    WriteFile(in, MakeTs(1504 * 4, 9));
    NullSink sink;
    RunConversion(in, {true, false, kRate1_2}, sink);
    const Bytes rs = ReadFile(in + "204");
    reference::ConvEncoder encoder(kRate1_2);
    std::vector<reference::Symbol> symbols;
    encoder.Encode(rs.data(), rs.size(), symbols);
    EXPECT_TRUE(ReadFile(in + "IQ") == reference::PackSymbols(symbols));
}

// A pipe hands over whatever its writer has put in so far; short reads are not the end.
TEST(EndToEnd, APipeFedInDribsGivesTheWholeStream) {
    const Bytes ts = MakeTs(1504 * 6 + 100, 10);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < ts.size(); at += 97) {
            const std::size_t n = std::min<std::size_t>(97, ts.size() - at);
            if (write(in[1], ts.data() + at, n) != static_cast<ssize_t>(n)) break;
            if (at % 970 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(in[1]);
    });
    Bytes iq;
    std::thread reader([&] {
        std::uint8_t buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) iq.insert(iq.end(), buf, buf + n);
    });
    NullSink sink;
    const auto summary =
        ConvertStream(in[0], "standard input", out[1], "standard output", {true, true, kRate3_4}, sink);
    close(out[1]);
    writer.join();
    reader.join();
    close(in[0]);
    close(out[0]);
    EXPECT_EQ(summary.bytesConverted, 1504u * 6);
    EXPECT_EQ(summary.trailingBytes, 100u);
    EXPECT_TRUE(iq == reference::Convert(ts, true, true, kRate3_4).iq);
}

// A live encoder pauses between bursts: the groups it has written are coded and out before it
// writes again, not held back until a batch is full.
TEST(EndToEnd, WhatHasArrivedIsCodedWhenTheWriterPauses) {
    const Bytes ts = MakeTs(1504 * 5, 11);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::mutex mutex;
    std::condition_variable arrived;
    Bytes iq;
    std::thread reader([&] {
        std::uint8_t buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
            std::lock_guard lock(mutex);
            iq.insert(iq.end(), buf, buf + n);
            arrived.notify_all();
        }
    });
    bool outBeforeMore = false;
    std::thread writer([&] {
        // Three groups, then nothing until their symbols are out (or long past any batching).
        if (write(in[1], ts.data(), 1504 * 3) != 1504 * 3) return;
        std::unique_lock lock(mutex);
        outBeforeMore = arrived.wait_for(lock, std::chrono::seconds(20), [&] { return iq.size() >= 3 * 3264; });
        lock.unlock();
        if (write(in[1], ts.data() + 1504 * 3, ts.size() - 1504 * 3) < 0) return;
        close(in[1]);
    });
    NullSink sink;
    ConvertStream(in[0], "standard input", out[1], "standard output", {true, true, kRate1_2}, sink);
    close(out[1]);
    writer.join();
    reader.join();
    close(in[0]);
    close(out[0]);
    EXPECT_TRUE(outBeforeMore);
    EXPECT_TRUE(iq == reference::Convert(ts, true, true, kRate1_2).iq);
}

}  // namespace
