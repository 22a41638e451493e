// The programs on a radio, run as a user runs them: vardelin-convert transmitting and
// vardelin-decode receiving through SoapySDR, on the virtual radio of virtual_radio.cpp,
// which records what it is sent, plays a file as received, and logs what is done to it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "coder/constants.h"
#include "tests/support/test_files.h"

namespace {

// Only our module: the plugin path holds it, and the root SoapySDR would search holds nothing.
class RadioEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("SOAPY_SDR_PLUGIN_PATH", VIRTUAL_RADIO_MODULES, 1);
        setenv("SOAPY_SDR_ROOT", "/nonexistent", 1);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RadioEnvironment);

struct Result {
    int status = -1;
    std::string out, err;
};

std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs program in dir with args (words without quotes), standard input from stdinName in dir
// or /dev/null.
Result RunProgram(const char* program, const TempDir& dir, const std::vector<std::string>& args,
           const std::string& stdinName = "") {
    std::string command = "cd '" + dir.path().string() + "' && '" + program + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " < " + (stdinName.empty() ? std::string("/dev/null") : "'" + stdinName + "'");
    command += " > .out 2> .err";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Text(dir / ".out");
    r.err = Text(dir / ".err");
    return r;
}

// The first packets of the real sample stream: a few seconds on the air.
Bytes SampleTs(std::size_t packets) {
    Bytes ts = ReadFile(VARDELIN_SAMPLE_TS);
    ts.resize(packets * kTsPacketSize);
    return ts;
}

const std::string kRadio = "driver=vardelin_virtual";

// Where in the log line appears, or npos.
std::size_t LogAt(const std::string& log, const std::string& line) { return log.find(line + "\n"); }

// Whether the packets out are a run of those sent, in order, from one of the first few.
::testing::AssertionResult ARunOfTheInput(const std::string& out, const Bytes& sent, std::size_t atLeast) {
    if (out.size() % kTsPacketSize != 0) return ::testing::AssertionFailure() << "not whole packets";
    const std::string in(sent.begin(), sent.end());
    const std::size_t packets = out.size() / kTsPacketSize;
    if (packets < atLeast) return ::testing::AssertionFailure() << packets << " packets out, " << atLeast << " expected";
    const std::size_t start = in.find(out.substr(0, kTsPacketSize));
    if (start == std::string::npos || start % kTsPacketSize != 0 || start / kTsPacketSize > 24)
        return ::testing::AssertionFailure() << "the first packet out is not one of the first sent";
    if (in.compare(start, out.size(), out) != 0) return ::testing::AssertionFailure() << "the packets out differ";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(RadioCli, ListsTheRadiosAndNamesThemWhenAWrongOneIsAsked) {
    TempDir dir;
    for (const char* program : {VARDELIN_CONVERT, VARDELIN_DECODE}) {
        const Result list = RunProgram(program, dir, {"--list-devices"});
        EXPECT_EQ(list.status, 0) << list.err;
        for (const char* expected : {"driver vardelin_virtual, label Vardelin virtual radio, serial vr0001", "TX: sample rates 100000 to 2e+07 S/s; formats CS8, CS16 (native), CF32",
                                     "RX: sample rates 100000 to 2e+07 S/s", "antennas TX, LOOP"})
            EXPECT_NE(list.out.find(expected), std::string::npos) << program << " lacks '" << expected << "':\n" << list.out;
        const Result none = RunProgram(program, dir, {"--list-devices", "--device", "serial=other"});
        EXPECT_EQ(none.status, 1);
        EXPECT_NE(none.out.find("No radio found matching 'serial=other'"), std::string::npos) << none.out;
    }
    WriteFile(dir / "in.ts", SampleTs(16));
    const Result wrong = RunProgram(VARDELIN_CONVERT, dir,
                             {"--device", "driver=hackrf", "--frequency", "437M", "--symbol-rate", "333k", "in.ts"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("no radio matches --device 'driver=hackrf'; SoapySDR finds: driver=vardelin_virtual, "
                             "label=Vardelin virtual radio, serial=vr0001"),
              std::string::npos)
        << wrong.err;
}

// What the radio is sent is what a pipe is given, sample for sample, in the device's own
// format, then a little silence that ends the burst; the stream goes on with the first samples
// and off at the end; the recording decodes back to the input.
TEST(RadioCli, TransmitsInTheDevicesFormatWhatAPipeWouldCarry) {
    TempDir dir;
    const Bytes ts = SampleTs(400);
    WriteFile(dir / "in.ts", ts);
    struct Case {
        const char* native;
        const char* ours;
        std::size_t bytes;
    };
    for (const Case& c : {Case{"CS8", "cs8", 2}, Case{"CS16", "cs16", 4}, Case{"CF32", "cf32", 8}}) {
        SCOPED_TRACE(c.native);
        std::filesystem::remove(dir / "rec");
        std::filesystem::remove(dir / "log");
        const Result sent = RunProgram(VARDELIN_CONVERT, dir,
                                {"--device", kRadio + ",tx_format=" + c.native + ",record=rec,log=log", "--frequency",
                                 "437M", "--gain", "30", "--antenna", "LOOP", "--device-arg", "bias=1", "--symbol-rate",
                                 "333k", "-v", "in.ts"});
        ASSERT_EQ(sent.status, 0) << sent.err;
        EXPECT_NE(sent.err.find("transmitting in.ts: 437.000000 MHz, 1.332e+06 S/s " + std::string(c.ours) +
                                ", gain 30.0 dB, antenna LOOP"),
                  std::string::npos)
            << sent.err;
        EXPECT_NE(sent.err.find("0 underflows, 0 timeouts, 0 late writes; the transmitter is off"), std::string::npos)
            << sent.err;
        const Result piped = RunProgram(VARDELIN_CONVERT, dir, {"--samples", c.ours, "--symbol-rate", "333k", "-"}, "in.ts");
        ASSERT_EQ(piped.status, 0) << piped.err;
        const Bytes recorded = ReadFile(dir / "rec"), pipe(piped.out.begin(), piped.out.end());
        ASSERT_EQ(recorded.size(), pipe.size() + 64 * c.bytes);
        EXPECT_TRUE(std::equal(pipe.begin(), pipe.end(), recorded.begin()));
        EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(pipe.size()), recorded.end(),
                                [](std::uint8_t b) { return b == 0; }));
        const std::string log = Text(dir / "log");
        const std::size_t setup = LogAt(log, std::string("setup tx ") + c.native), on = LogAt(log, "activate tx"),
                          end = LogAt(log, "end burst"), close = LogAt(log, "close");
        ASSERT_NE(setup, std::string::npos) << log;
        ASSERT_NE(on, std::string::npos) << log;
        ASSERT_NE(end, std::string::npos) << log;
        ASSERT_NE(close, std::string::npos) << log;
        EXPECT_LT(setup, on);
        EXPECT_LT(on, end);
        EXPECT_NE(log.find("deactivate tx after " + std::to_string(recorded.size() / c.bytes) + "\n"), std::string::npos)
            << log;
        for (const char* line : {"frequency 437000000", "gain 30.000000", "antenna LOOP", "setting bias=1", "rate 1332000"})
            EXPECT_NE(LogAt(log, line), std::string::npos) << line << " not in\n" << log;
        if (std::string(c.ours) == "cs16") {
            const Result back = RunProgram(VARDELIN_DECODE, dir,
                                    {"--format", "cs16", "--sample-rate", "1332000", "--symbol-rate", "333000", "rec"});
            EXPECT_EQ(back.status, 0) << back.err;
            EXPECT_TRUE(ARunOfTheInput(back.out, ts, 350));
        }
    }
}

// DVB-S2 on the radio: what it is sent is the file's samples, sample for sample, in its own
// format, then the silence that ends the burst, at both frame sizes, with and without pilots.
// Live with --fill the transmitter paces it, and what it was sent decodes back to the input.
TEST(RadioCli, TransmitsDvbS2AsTheFileHoldsIt) {
    TempDir dir;
    const Bytes ts = SampleTs(400);
    WriteFile(dir / "in.ts", ts);
    struct Case {
        std::vector<std::string> coding;
        const char* native;
        const char* ours;
        std::size_t bytes;
    };
    const Case cases[] = {
        {{"--symbol-rate", "333k"}, "CS16", "cs16", 4},
        {{"--modulation", "8psk", "--rate", "3/4", "--frames", "short", "--pilots", "--symbol-rate", "500k", "--sps", "2"},
         "CF32", "cf32", 8},
        {{"--modulation", "16apsk", "--rate", "2/3", "--pl-scrambling", "7", "--symbol-rate", "250k"}, "CS8", "cs8", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.native);
        std::filesystem::remove(dir / "rec");
        std::vector<std::string> device{"--standard", "dvb-s2", "--device", kRadio + ",tx_format=" + c.native + ",record=rec",
                                        "--frequency", "437M"};
        device.insert(device.end(), c.coding.begin(), c.coding.end());
        device.push_back("in.ts");
        const Result sent = RunProgram(VARDELIN_CONVERT, dir, device);
        ASSERT_EQ(sent.status, 0) << sent.err;
        std::vector<std::string> file{"--standard", "dvb-s2", "--samples", c.ours};
        file.insert(file.end(), c.coding.begin(), c.coding.end());
        file.push_back("in.ts");
        const Result written = RunProgram(VARDELIN_CONVERT, dir, file);
        ASSERT_EQ(written.status, 0) << written.err;
        const Bytes recorded = ReadFile(dir / "rec"), samples = ReadFile(dir / "in.ts.sigmf-data");
        ASSERT_GT(samples.size(), 0u);
        ASSERT_EQ(recorded.size(), samples.size() + 64 * c.bytes);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), recorded.begin()));
        EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(samples.size()), recorded.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }

    // Live from a pipe, the radio taking at its own pace: decoded at the timing of a file
    // conversion's metadata, every input packet but the null ones is back, once, in order,
    // unchanged but for its PCR; what was added is null packets and PCR-only packets.
    std::filesystem::remove(dir / "rec");
    const std::string command = "cd '" + dir.path().string() + "' && cat in.ts | '" + VARDELIN_CONVERT +
                                "' --standard dvb-s2 --fill --device '" + kRadio +
                                ",pace=1,record=rec' --frequency 437M --symbol-rate 1M --sps 2 -v - > .out 2> .err";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Text(dir / ".err");
    // Underflows are left out of it: they depend on how busy this machine is.
    EXPECT_NE(Text(dir / ".err").find("; the transmitter is off"), std::string::npos) << Text(dir / ".err");
    const Result timing = RunProgram(VARDELIN_CONVERT, dir,
                                     {"--standard", "dvb-s2", "--samples", "cs16", "--symbol-rate", "1M", "--sps", "2", "in.ts"});
    ASSERT_EQ(timing.status, 0) << timing.err;
    std::filesystem::copy_file(dir / "in.ts.sigmf-meta", dir / "live.sigmf-meta");
    std::filesystem::rename(dir / "rec", dir / "live.sigmf-data");
    const Result back = RunProgram(VARDELIN_DECODE, dir, {"live.sigmf-meta"});
    ASSERT_EQ(back.status, 0) << back.err;
    ASSERT_EQ(back.out.size() % kTsPacketSize, 0u);
    const auto pid = [](const std::uint8_t* p) { return static_cast<unsigned>((p[1] & 0x1F) << 8 | p[2]); };
    // The packet with its PCR's six bytes cleared, if it has one.
    const auto withoutPcr = [](const std::uint8_t* p) {
        std::string v(p, p + kTsPacketSize);
        if ((p[3] & 0x20) != 0 && p[4] >= 7 && (p[5] & 0x10) != 0) std::fill(v.begin() + 6, v.begin() + 12, '\0');
        return v;
    };
    std::vector<std::string> expected, got;
    for (std::size_t at = 0; at < ts.size(); at += kTsPacketSize)
        if (pid(&ts[at]) != 0x1FFF) expected.push_back(withoutPcr(&ts[at]));
    const auto* out = reinterpret_cast<const std::uint8_t*>(back.out.data());
    for (std::size_t at = 0; at < back.out.size(); at += kTsPacketSize) {
        const std::uint8_t* p = out + at;
        if (pid(p) == 0x1FFF) continue;
        if ((p[3] & 0x30) == 0x20) continue;  // a PCR packet of the converter's own
        got.push_back(withoutPcr(p));
    }
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// A radio whose converter is narrower than its format (a 12-bit one, full scale 2048 in CS16)
// gets samples that reach its full scale and never pass it; --backoff counts from there.
TEST(RadioCli, ANarrowConvertersFullScaleIsRespected) {
    TempDir dir;
    WriteFile(dir / "in.ts", SampleTs(200));
    for (const char* backoff : {"0", "6"}) {
        SCOPED_TRACE(backoff);
        std::filesystem::remove(dir / "rec");
        const Result sent = RunProgram(VARDELIN_CONVERT, dir,
                                       {"--device", kRadio + ",tx_format=CS16,full_scale=2048,record=rec", "--frequency",
                                        "437M", "--symbol-rate", "333k", "--backoff", backoff, "in.ts"});
        ASSERT_EQ(sent.status, 0) << sent.err;
        EXPECT_NE(sent.err.find("cs16, gain 0.0 dB, antenna TX (its full scale is 2048: the level 24.1 dB down)"),
                  std::string::npos)
            << sent.err;
        const Bytes rec = ReadFile(dir / "rec");
        int peak = 0;
        for (std::size_t at = 0; at + 1 < rec.size(); at += 2)
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(rec[at] | rec[at + 1] << 8))));
        const int most = std::string(backoff) == "0" ? 2048 : 1027;  // 2048 x 10^(-6/20)
        EXPECT_LE(peak, most);
        EXPECT_GT(peak, most * 3 / 4);  // the same share of full scale as the modulator's own peaks
    }
}

// A rate the radio does not give is refused with those it offers; a gain beyond its range
// and an antenna it does not have, likewise; the transmitter never goes on.
TEST(RadioCli, RefusesWhatTheRadioCannotDoWithWhatItCan) {
    TempDir dir;
    WriteFile(dir / "in.ts", SampleTs(16));
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"--device", kRadio + ",rates=2000000/4000000,log=log"},
         "vardelin-convert: driver=vardelin_virtual, label=Vardelin virtual radio, serial=vr0001 set 2e+06 samples per "
         "second for the 1.332e+06 asked; it offers 2e+06, 4e+06 S/s"},
        {{"--device", kRadio + ",log=log", "--gain", "70"},
         "vardelin-convert: --gain 70 dB: driver=vardelin_virtual, label=Vardelin virtual radio, serial=vr0001 takes 0 "
         "to 60 dB\n"},
        {{"--device", kRadio + ",log=log", "--antenna", "RX2"}, "has TX, LOOP"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "log");
        std::vector<std::string> args = c.args;
        for (const char* a : {"--frequency", "437M", "--symbol-rate", "333k", "in.ts"}) args.push_back(a);
        const Result r = RunProgram(VARDELIN_CONVERT, dir, args);
        EXPECT_EQ(r.status, 1) << c.expected;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_EQ(Text(dir / "log").find("activate"), std::string::npos) << Text(dir / "log");
    }
    // An input that cannot be read is refused before the radio is even opened.
    std::filesystem::remove(dir / "log");
    const Result missing = RunProgram(VARDELIN_CONVERT, dir,
                                      {"--device", kRadio + ",log=log", "--frequency", "437M", "--symbol-rate", "333k",
                                       "missing.ts"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.ts was not found."), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "log"));
}

// An underflow and a timeout are counted and said, and the samples all go out all the same;
// a radio that fails mid-stream is named, and its transmitter goes off.
TEST(RadioCli, UnderflowsTimeoutsAndFailuresAreReportedAndTheTransmitterGoesOff) {
    TempDir dir;
    WriteFile(dir / "in.ts", SampleTs(200));
    const Result gaps = RunProgram(VARDELIN_CONVERT, dir,
                            {"--device", kRadio + ",tx_format=CS8,record=rec,underflow_at=10000,timeout_at=20000",
                             "--frequency", "437M", "--symbol-rate", "333k", "in.ts"});
    EXPECT_EQ(gaps.status, 0) << gaps.err;
    EXPECT_NE(gaps.err.find("warning: "), std::string::npos);
    EXPECT_NE(gaps.err.find("1 underflow, 1 timeout, 0 late writes: the signal had gaps"), std::string::npos) << gaps.err;
    const Result piped = RunProgram(VARDELIN_CONVERT, dir, {"--samples", "cs8", "--symbol-rate", "333k", "-"}, "in.ts");
    EXPECT_EQ(ReadFile(dir / "rec").size(), piped.out.size() + 2 * 64);

    const Result failed = RunProgram(VARDELIN_CONVERT, dir,
                              {"--device", kRadio + ",fail_at=50000,log=log", "--frequency", "437M", "--symbol-rate",
                               "333k", "in.ts"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("writing samples failed: "), std::string::npos) << failed.err;
    const std::string log = Text(dir / "log");
    EXPECT_NE(LogAt(log, "deactivate tx after 50000"), std::string::npos) << log;
    EXPECT_NE(LogAt(log, "close"), std::string::npos) << log;
}

// Live from a pipe that keeps going, paced by the radio: Ctrl-C turns the transmitter off
// and ends the program as the signal does; so does the end of the input.
TEST(RadioCli, CtrlCAndTheEndOfALiveInputTurnTheTransmitterOff) {
    TempDir dir;
    const Bytes ts = SampleTs(64);
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "end of input");
        std::filesystem::remove(dir / "log");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string log = dir / "log", err = dir / ".err";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
            close(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, STDERR_FILENO);
            const std::string device = kRadio + ",pace=1,log=" + log;
            execl(VARDELIN_CONVERT, VARDELIN_CONVERT, "--device", device.c_str(), "--frequency", "437M",
                  "--symbol-rate", "333k", "--fill", "-", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        ASSERT_EQ(write(fds[1], ts.data(), ts.size()), static_cast<ssize_t>(ts.size()));
        // Until the transmitter is on, or the program has ended without it.
        int status = 0;
        pid_t ended = 0;
        while (Text(dir / "log").find("activate tx") == std::string::npos && ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = waitpid(pid, &status, WNOHANG);
        }
        ASSERT_EQ(ended, 0) << "ended before transmitting: " << Text(dir / ".err");
        if (interrupt) kill(pid, SIGINT);
        close(fds[1]);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (interrupt) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_NE(Text(dir / ".err").find("interrupted: the transmitter is off"), std::string::npos)
                << Text(dir / ".err");
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(dir / ".err");
        }
        const std::string events = Text(dir / "log");
        const std::size_t on = events.find("activate tx"), off = events.find("deactivate tx"),
                          closed = events.find("close\n");
        EXPECT_LT(on, off) << events;
        EXPECT_NE(off, std::string::npos) << events;
        EXPECT_LT(off, closed) << events;
    }
}

// Received live, the samples go through the synchronising receiver as from a pipe, for the
// duration asked, and the output keeps what came; the carrier is reported on the air. An
// overflow is said, and the run fails, its output still a valid stream.
TEST(RadioCli, ReceivesForTheDurationAndReportsOverflows) {
    TempDir dir;
    const Bytes ts = SampleTs(400);
    WriteFile(dir / "in.ts", ts);
    const Result samples = RunProgram(VARDELIN_CONVERT, dir, {"--samples", "cs16", "--symbol-rate", "333k", "-"}, "in.ts");
    ASSERT_EQ(samples.status, 0);
    WriteFile(dir / "air", Bytes(samples.out.begin(), samples.out.end()));
    // The transmission ends before the reception does: no gap in it, the run is clean.
    const double seconds = static_cast<double>(samples.out.size() / 4) / 1332000 + 0.2;

    const Result clean = RunProgram(VARDELIN_DECODE, dir,
                             {"--device", kRadio + ",play=air,log=log", "--frequency", "437M", "--gain", "auto",
                              "--symbol-rate", "333k", "--duration", std::to_string(seconds), "-v", "-o", "out.ts"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_TRUE(ARunOfTheInput(Text(dir / "out.ts"), ts, 350));
    EXPECT_NE(clean.err.find("receiving: 437.000000 MHz, 1.332e+06 S/s cs16"), std::string::npos) << clean.err;
    EXPECT_NE(clean.err.find("signal found, carrier 437.000"), std::string::npos) << clean.err;
    // The summary's figures are the signal's, not those of the silence after the
    // transmission ended (the live lines before it may show that silence).
    const std::size_t found = clean.err.find("signal found, ");
    ASSERT_NE(found, std::string::npos) << clean.err;
    const std::string summary = clean.err.substr(found, clean.err.find('\n', found) - found);
    EXPECT_EQ(summary.find("Es/N0 -"), std::string::npos) << summary;
    EXPECT_NE(clean.err.find(" s received, 0 overflows"), std::string::npos) << clean.err;
    const std::string log = Text(dir / "log");
    EXPECT_NE(LogAt(log, "gain mode auto"), std::string::npos) << log;
    EXPECT_NE(log.find("deactivate rx after " + std::to_string(std::llround(seconds * 1332000))), std::string::npos)
        << log;

    const Result slow = RunProgram(VARDELIN_DECODE, dir,
                                   {"--device", kRadio + ",rates=500000/600000", "--frequency", "437M", "--symbol-rate",
                                    "333k", "-o", "out.ts"});
    EXPECT_EQ(slow.status, 1);
    EXPECT_NE(slow.err.find("set 600000 samples per second for the 1.332e+06 asked ("), std::string::npos) << slow.err;
    EXPECT_NE(slow.err.find("it offers 500000, 600000 S/s"), std::string::npos) << slow.err;

    const Result lost = RunProgram(VARDELIN_DECODE, dir,
                            {"--device", kRadio + ",play=air,overflow_at=400000,overflow_drop=30000", "--frequency",
                             "437M", "--symbol-rate", "333k", "--duration", std::to_string(seconds), "-o", "out.ts"});
    EXPECT_EQ(lost.status, 1);
    EXPECT_NE(lost.err.find("warning: the radio lost samples at 0.300 s (an overflow)"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find("1 overflow (samples lost)"), std::string::npos) << lost.err;
    const std::string out = Text(dir / "out.ts");
    ASSERT_EQ(out.size() % kTsPacketSize, 0u);
    ASSERT_GT(out.size(), 100 * kTsPacketSize);
    for (std::size_t at = 0; at < out.size(); at += kTsPacketSize) EXPECT_EQ(static_cast<std::uint8_t>(out[at]), kSyncByte);
}

TEST(RadioCli, DeviceOptionsThatDoNotFitAreUsageErrors) {
    TempDir dir;
    WriteFile(dir / "in.ts", SampleTs(8));
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {VARDELIN_CONVERT, {"--frequency", "437M", "in.ts"}, "--frequency needs --device"},
        {VARDELIN_CONVERT, {"--device", kRadio, "--symbol-rate", "333k", "in.ts"}, "--device needs --frequency"},
        {VARDELIN_CONVERT, {"--device", kRadio, "--frequency", "437", "in.ts"}, "--device needs --symbol-rate"},
        {VARDELIN_CONVERT, {"--device", kRadio, "--frequency", "437x", "--symbol-rate", "333k", "in.ts"},
         "--frequency: '437x' is not a frequency"},
        {VARDELIN_CONVERT, {"--device", kRadio, "--frequency", "437M", "--symbol-rate", "333k", "in.ts", "in.ts"},
         "--device sends one FILE"},
        {VARDELIN_CONVERT, {"--device", kRadio, "--frequency", "437M", "--symbol-rate", "333k", "--verify", "in.ts"},
         "--verify and --device exclude each other"},
        {VARDELIN_CONVERT, {"--device", kRadio, "--frequency", "437M", "--symbol-rate", "333k", "--gain", "auto", "in.ts"},
         "--gain: 'auto' is not a gain in dB"},
        {VARDELIN_CONVERT, {"--device", kRadio, "--frequency", "437M", "--symbol-rate", "333k", "--device-arg", "x", "in.ts"},
         "--device-arg: 'x' is not KEY=VALUE"},
        {VARDELIN_DECODE, {"--device", kRadio, "--frequency", "437M", "--symbol-rate", "333k", "in.ts"},
         "--device takes the place of INPUT"},
        {VARDELIN_DECODE, {"--device", kRadio, "--frequency", "437M"}, "--device needs --symbol-rate"},
        {VARDELIN_DECODE, {"--duration", "3", "in.ts"}, "--duration needs --device"},
        {VARDELIN_DECODE, {"--device", kRadio, "--frequency", "437M", "--symbol-rate", "333k", "--duration", "0"},
         "--duration: '0' is not a number of seconds"},
        {VARDELIN_DECODE, {"--device", kRadio, "--frequency", "437M", "--symbol-rate", "333k", "--format", "cs8"},
         "--format, --sample-rate and --sync are for recordings"},
    };
    for (const Case& c : cases) {
        const Result r = RunProgram(c.program, dir, c.args);
        EXPECT_EQ(r.status, 2) << c.expected << "\n" << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
}
