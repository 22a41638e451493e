// vardelin-convert run as a user runs it: options, exit status, messages, pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "cpu/code_path.h"
#include "modem/modulator.h"
#include "tests/support/test_files.h"
#include "tests/reference/modulator.h"
#include "tests/reference/reference.h"
#include "tests/reference/s2_reference.h"
#include "tests/reference/ts_timing.h"
#include "tests/support/ts_streams.h"

namespace {

struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    Bytes out;
    std::string err;
};

// Where the program's standard streams go, and what its environment adds.
struct Streams {
    std::string in = "/dev/null";
    std::string out;               // a file appended to; empty: captured
    std::vector<std::string> env;  // "NAME=value"
};

// Starts program in dir with args.
pid_t Spawn(const char* program, const TempDir& dir, const std::vector<std::string>& args, const Streams& streams) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        for (const auto& entry : streams.env) putenv(const_cast<char*>(entry.c_str()));
        const int in = open(streams.in.c_str(), O_RDONLY);
        const int out = streams.out.empty() ? open((dir / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                            : open(streams.out.c_str(), O_WRONLY | O_APPEND);
        const int err = open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a program Spawn started and collects what it said.
Result Wait(const TempDir& dir, pid_t pid) {
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    r.out = ReadFile(dir / ".stdout");
    const Bytes err = ReadFile(dir / ".stderr");
    r.err.assign(err.begin(), err.end());
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return r;
}

// Runs the converter in dir with args; standard input from stdinPath (or /dev/null),
// standard output and error captured through files.
Result RunConvert(const TempDir& dir, const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
                  const std::vector<std::string>& env = {}) {
    return Wait(dir, Spawn(VARDELIN_CONVERT, dir, args, Streams{stdinPath, "", env}));
}

// The same for the decoder.
Result RunDecode(const TempDir& dir, const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
    return Wait(dir, Spawn(VARDELIN_DECODE, dir, args, Streams{stdinPath, "", {}}));
}

TEST(Cli, HelpAndVersionAnswer) {
    TempDir dir;
    const Result help = RunConvert(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    const std::string text(help.out.begin(), help.out.end());
    for (const char* word : {"--no-scramble", "--no-interleave", "--rate", "1/4|1/3|2/5|1/2|3/5|2/3|3/4|4/5|5/6|7/8|8/9|9/10",
                             "--output-dir", "--iq-only", "--quiet", "--version", "FILE", "standard input",
                             "Exit status", "--standard", "dvb-s|dvb-s2", "--modulation", "qpsk|8psk|16apsk|32apsk",
                             "--frames", "normal|short", "--pilots", "--pl-scrambling"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
    EXPECT_EQ(text.rfind("Channel coding for a DVB-S transmitter", 0), 0u) << text;  // our own words first

    const Result version = RunConvert(dir, {"-V"});
    EXPECT_EQ(version.status, 0);
    const std::string v(version.out.begin(), version.out.end());
    EXPECT_EQ(v.rfind("Vardelin 1.0.0.1\nTransform Transport Stream 188 to IQ to DVB-S Broadcast\n", 0), 0u) << v;
}

// Each path the machine can run is taken when named, says so, and gives the same bytes.
TEST(Cli, TheCodePathNamedInTheEnvironmentIsHonoured) {
    TempDir dir;
    const Bytes ts = MakeTs(1504 * 40 + 9, 12);
    WriteFile(dir / "a.ts", ts);
    const auto expected = reference::Convert(ts, true, true, kRate3_4);
    for (CodePath path : SupportedCodePaths()) {
        const std::string name = CodePathName(path);
        const std::vector<std::string> env{"VARDELIN_CODE_PATH=" + name};
        const Result version = RunConvert(dir, {"--version"}, "/dev/null", env);
        const std::string text(version.out.begin(), version.out.end());
        EXPECT_NE(text.find("Channel coder: " + name + " code path"), std::string::npos) << text;

        const Result r = RunConvert(dir, {"--rate", "3/4", "a.ts"}, "/dev/null", env);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(ReadFile(dir / "a.ts204") == expected.rs) << name;
        EXPECT_TRUE(ReadFile(dir / "a.ts_interleave") == expected.interleaved) << name;
        EXPECT_TRUE(ReadFile(dir / "a.tsIQ") == expected.iq) << name;
    }
}

TEST(Cli, UsageErrorsExitTwoWithAOneLineHint) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(3008, 1));
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--rate", "4/5", "a.ts"}, {"--rate"}, {"--bogus", "a.ts"}, {"-o", "no-such-dir", "a.ts"}};
    for (const auto& args : cases) {
        const Result r = RunConvert(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ts"});
    }
}

// What could mislead is said plainly: an empty input (and --verify of nothing fails), a device
// read as input, a folder that does not exist (named), for either program.
TEST(Cli, EmptyInputsDevicesAndMissingFoldersAreSaid) {
    TempDir dir;
    WriteFile(dir / "empty.ts", {});
    Result r = RunConvert(dir, {"empty.ts"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vardelin-convert: empty.ts: warning: the input is empty: the outputs hold nothing\n");
    r = RunConvert(dir, {"--verify", "empty.ts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("empty.ts: verification failed: nothing to verify: the input holds no whole group of 8 "
                         "packets\n"),
              std::string::npos)
        << r.err;
    WriteFile(dir / "one.ts", MakeTs(1504, 3));  // eight packets, all kept by the interleaver
    r = RunConvert(dir, {"--verify", "one.ts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("one.ts: verification failed: nothing to verify: none of its 8 packets reaches the I/Q "
                         "output (the interleaver keeps the last 11)"),
              std::string::npos)
        << r.err;

    r = RunConvert(dir, {"--iq-only", "-o", ".", "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("vardelin-convert: /dev/null: reading from the device until it ends", 0), 0u) << r.err;
    r = RunConvert(dir, {"-q", "--iq-only", "-o", ".", "/dev/null"});
    EXPECT_EQ(r.err, "");

    for (const std::string folder : {"no-such-dir", ""}) {
        r = RunConvert(dir, {"-o", folder, "one.ts"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("vardelin-convert: --output-dir: the folder '" + folder + "' does not exist", 0), 0u)
            << r.err;
    }
    ASSERT_EQ(RunConvert(dir, {"--iq-only", "one.ts"}).status, 0);
    r = RunDecode(dir, {"-o", "no-such-dir/out.ts", "one.tsIQ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vardelin-decode: The folder no-such-dir does not exist.\n");
}

// A file whose name starts with a dash looks like an option: the message says how to name it.
TEST(Cli, AnUnknownDashArgumentSaysHowToNameSuchAFile) {
    TempDir dir;
    WriteFile(dir / "-x.ts", MakeTs(1504, 1));
    const Result r = RunConvert(dir, {"-x.ts"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "vardelin-convert: unknown option '-x.ts'; to convert a file whose name starts with a dash, "
              "write '-- -x.ts' or './-x.ts' (try 'vardelin-convert --help')\n");
    for (const auto& args : {std::vector<std::string>{"--", "-x.ts"}, std::vector<std::string>{"./-x.ts"}}) {
        EXPECT_EQ(RunConvert(dir, args).status, 0) << args.back();
        EXPECT_EQ(ReadFile(dir / "-x.ts204").size(), 1632u);
    }
}

TEST(Cli, ConvertsAsTheReferenceWithEachOption) {
    TempDir dir;
    const Bytes ts = MakeTs(1504 * 5, 2);
    WriteFile(dir / "a.ts", ts);
    struct Case {
        std::vector<std::string> args;
        bool scramble, interleave;
        RateCode rate;
    };
    const Case cases[] = {
        {{}, true, true, kRate1_2},
        {{"--no-scramble"}, false, true, kRate1_2},
        {{"--no-interleave"}, true, false, kRate1_2},
        {{"--rate", "2/3"}, true, true, kRate2_3},
        {{"--rate=3/4", "--no-interleave"}, true, false, kRate3_4},
        {{"--rate", "5/6", "--no-scramble"}, false, true, kRate5_6},
        {{"--rate", "7/8", "--no-scramble", "--no-interleave"}, false, false, kRate7_8},
    };
    for (const Case& c : cases) {
        auto args = c.args;
        args.push_back("a.ts");
        const Result r = RunConvert(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");  // not a terminal: nothing to say
        const auto expected = reference::Convert(ts, c.scramble, c.interleave, c.rate);
        EXPECT_TRUE(ReadFile(dir / "a.ts204") == expected.rs) << testing::PrintToString(c.args);
        EXPECT_TRUE(ReadFile(dir / "a.ts_interleave") == expected.interleaved) << testing::PrintToString(c.args);
        EXPECT_TRUE(ReadFile(dir / "a.tsIQ") == expected.iq) << testing::PrintToString(c.args);
    }
}

TEST(Cli, OutputDirAndIqOnly) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    const Bytes ts = MakeTs(1504 * 2, 3);
    WriteFile(dir / "a.ts", ts);
    const Result r = RunConvert(dir, {"--iq-only", "-o", "out", "a.ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "out"}));
    EXPECT_TRUE(ReadFile(dir / "out/a.tsIQ") == reference::Convert(ts, true, true, kRate1_2).iq);
    EXPECT_FALSE(Exists(dir / "out/a.ts204"));
    EXPECT_FALSE(Exists(dir / "out/a.ts_interleave"));
}

TEST(Cli, AFailedFileIsReportedAndTheNextStillConverted) {
    TempDir dir;
    WriteFile(dir / "b.ts", MakeTs(1504, 4));
    const Result r = RunConvert(dir, {"missing.ts", "b.ts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vardelin-convert: missing.ts was not found.\n");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"b.ts", "b.ts204", "b.tsIQ", "b.ts_interleave"}));
}

// Failures through the command line: the message and exit status, the earlier outputs kept
// byte for byte, the input untouched, no temporary left, the other inputs still converted.
TEST(Cli, FailuresLeaveEarlierOutputsAsTheyWere) {
    const Bytes ts = MakeTs(1504 * 40, 8);
    const auto expected = reference::Convert(ts, true, true, kRate1_2);
    const Bytes earlier{'o', 'l', 'd'};
    struct Case {
        const char* name;
        std::function<Result(const TempDir& dir)> run;
        int status;
        std::string err;                 // "{dir}" stands for the folder
        std::vector<std::string> files;  // what the folder holds afterwards
    };
    const std::vector<std::string> kept{"a.ts", "a.ts204", "a.tsIQ", "a.ts_interleave"};
    const Case cases[] = {
        {"the third output is a folder",
         [](const TempDir& dir) {
             std::filesystem::remove(dir / "a.tsIQ");
             std::filesystem::create_directory(dir / "a.tsIQ");
             return RunConvert(dir, {"a.ts"});
         },
         1,
         "vardelin-convert: a.tsIQ is a folder, not a file.\n"
         "vardelin-convert: a.ts: nothing was replaced: earlier outputs are as they were\n",
         kept},
        {"a file-size limit below the outputs' sizes",
         [](const TempDir& dir) {
             return Wait(dir,
                         Spawn("/bin/sh", dir, {"-c", "ulimit -f 40 && exec " VARDELIN_CONVERT " a.ts"}, Streams{}));
         },
         1,
         "vardelin-convert: Disk full while accessing a.ts204.\n"
         "vardelin-convert: a.ts: nothing was replaced: earlier outputs are as they were\n",
         kept},
        {"standard output is the input",
         [](const TempDir& dir) {
             return Wait(dir, Spawn(VARDELIN_CONVERT, dir, {"-"}, Streams{dir / "a.ts", dir / "a.ts", {}}));
         },
         1, "vardelin-convert: standard output is the input: it cannot be written as an output too.\n", kept},
        {"two inputs of the same name into one folder",
         [&](const TempDir& dir) {
             std::filesystem::create_directories(dir / "b");
             std::filesystem::create_directories(dir / "c");
             WriteFile(dir / "b/a.ts", MakeTs(1504 * 3, 9));
             WriteFile(dir / "c/other.ts", ts);
             return RunConvert(dir, {"-o", ".", "a.ts", "b/a.ts", "c/other.ts"});
         },
         1,
         "vardelin-convert: will not overwrite just-created ./a.ts204 with the conversion of b/a.ts\n",
         {"a.ts", "a.ts204", "a.tsIQ", "a.ts_interleave", "b", "c", "other.ts204", "other.tsIQ",
          "other.ts_interleave"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "a.ts", ts);
        for (const char* suffix : {"204", "_interleave", "IQ"})
            WriteFile(dir / (std::string("a.ts") + suffix), earlier);
        const Result r = c.run(dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.List(), c.files);
        EXPECT_TRUE(ReadFile(dir / "a.ts") == ts);
        const bool converted = std::string(c.name) == "two inputs of the same name into one folder";
        EXPECT_TRUE(ReadFile(dir / "a.ts204") == (converted ? expected.rs : earlier));
        if (!std::filesystem::is_directory(dir / "a.tsIQ")) {
            EXPECT_TRUE(ReadFile(dir / "a.tsIQ") == (converted ? expected.iq : earlier));
        }
        if (converted) {
            EXPECT_TRUE(ReadFile(dir / "other.tsIQ") == expected.iq);
        }
    }
}

// A reader that goes away, with SIGPIPE ignored by whoever started the program: the write
// fails, and the message says why.
TEST(Cli, AReaderThatGoesAwayIsNamed) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(1504 * 40, 12));  // more I/Q than a pipe holds
    const Result r =
        Wait(dir, Spawn("/bin/sh", dir, {"-c", "trap '' PIPE; " VARDELIN_CONVERT " - < a.ts | true"}, Streams{}));
    EXPECT_EQ(r.err,
              "vardelin-convert: The program reading standard output closed it before everything was written.\n");
}

// A termination signal in the middle removes the temporaries and ends the program by that
// signal; the earlier outputs stay. The input is a FIFO, so the conversion waits mid-way.
TEST(Cli, ATerminationSignalLeavesNoTemporary) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        ASSERT_EQ(mkfifo((dir / "a.ts").c_str(), 0600), 0);
        const Bytes earlier{'o', 'l', 'd'};
        WriteFile(dir / "a.ts204", earlier);
        const pid_t pid = Spawn(VARDELIN_CONVERT, dir, {"a.ts"}, Streams{});
        const int feed = open((dir / "a.ts").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        const Bytes ts = MakeTs(1504 * 300, 10);  // more than a batch: some of it is written
        ASSERT_EQ(write(feed, ts.data(), ts.size()), static_cast<ssize_t>(ts.size()));
        for (int i = 0; i < 2000 && ReadFile(dir / ".a.tsIQ.vardelin-part").empty(); ++i) usleep(1000);
        EXPECT_FALSE(ReadFile(dir / ".a.tsIQ.vardelin-part").empty());
        kill(pid, sig);
        const Result r = Wait(dir, pid);
        close(feed);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "a.ts204"}));
        EXPECT_EQ(ReadFile(dir / "a.ts204"), earlier);
    }
}

TEST(Cli, WarnsOfTrailingBytesAndOtherPacketSizes) {
    TempDir dir;
    WriteFile(dir / "tail.ts", MakeTs(1504 * 2 + 100, 5));
    Bytes m2ts(192 * 47, 0);  // 192-byte packets (a time code, then the packet), six whole groups
    for (std::size_t at = 4; at < m2ts.size(); at += 192) m2ts[at] = 0x47;
    WriteFile(dir / "m2ts.ts", m2ts);

    Result r = RunConvert(dir, {"tail.ts", "m2ts.ts"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "vardelin-convert: tail.ts: warning: the last 100 bytes do not fill a group of eight packets and "
              "were not converted\n"
              "vardelin-convert: m2ts.ts: warning: does not look like a 188-byte transport stream (no 0x47 sync "
              "byte every 188 bytes at the start); converted all the same\n");
    EXPECT_EQ(ReadFile(dir / "m2ts.ts204").size(), 1632u * 6);

    r = RunConvert(dir, {"-q", "tail.ts", "m2ts.ts"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Cli, DashStandsInAPipe) {
    TempDir dir;
    const Bytes ts = MakeTs(1504 * 7 + 3, 6);
    WriteFile(dir / "in.bin", ts);
    for (RateCode rate : {kRate1_2, kRate5_6}) {
        const std::string r = rate == kRate1_2 ? "1/2" : "5/6";
        const Result res = RunConvert(dir, {"--rate", r, "-"}, dir / "in.bin");
        EXPECT_EQ(res.status, 0);
        EXPECT_TRUE(res.out == reference::Convert(ts, true, true, rate).iq) << r;
        EXPECT_EQ(res.err,
                  "vardelin-convert: standard input: warning: the last 3 bytes do not fill a group of "
                  "eight packets and were not converted\n");
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.bin"});
    }
    // Through a real pipe, as between an encoder and a modulator.
    const std::string cmd = "cat in.bin | " + std::string(VARDELIN_CONVERT) + " -q - | cat > piped.iq";
    ASSERT_EQ(std::system(("cd " + dir.path().string() + " && " + cmd).c_str()), 0);
    EXPECT_TRUE(ReadFile(dir / "piped.iq") == reference::Convert(ts, true, true, kRate1_2).iq);
}

TEST(Cli, OnATerminalShowsProgressAndASummary) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is not installed";
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(1504 * 20, 7));
    const std::string cmd =
        "cd " + dir.path().string() + " && script -qec '" + VARDELIN_CONVERT + " a.ts' /dev/null > tty.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes tty = ReadFile(dir / "tty.txt");
    const std::string text(tty.begin(), tty.end());
    EXPECT_NE(text.find("\ra.ts: 0%"), std::string::npos) << text;  // the live line, redrawn in place
    EXPECT_NE(text.find("a.ts: 30.1 KB converted in "), std::string::npos) << text;
    EXPECT_NE(text.find("-> a.ts204, a.ts_interleave, a.tsIQ"), std::string::npos) << text;
}

TEST(DecodeCli, DecodesTheConvertersOutputToAFileOrAPipe) {
    TempDir dir;
    const Bytes ts = MakeTs(5 * 1504, 31);
    WriteFile(dir / "a.ts", ts);
    ASSERT_EQ(RunConvert(dir, {"--iq-only", "--rate", "3/4", "--no-scramble", "a.ts"}).status, 0);
    const Bytes expected(ts.begin(), ts.begin() + 29 * 188);  // the interleaver keeps eleven

    Result r = RunDecode(dir, {"--rate", "3/4", "--no-scramble", "-o", "out.ts", "a.tsIQ"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir / "out.ts") == expected);

    r = RunDecode(dir, {"-v", "--rate", "3/4", "--no-scramble", "-"}, dir / "a.tsIQ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected);
    EXPECT_NE(r.err.find("standard input: 29 packets decoded, 0 bytes corrected, 0 packets uncorrectable"),
              std::string::npos)
        << r.err;

    // Decoded with other options than converted: no such stream is in it.
    r = RunDecode(dir, {"-o", "wrong.ts", "a.tsIQ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no DVB-S stream found"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "wrong.ts"));
}

// What holds no stream, or not all of it, never passes for one.
TEST(DecodeCli, NoStreamAndLostPacketsFail) {
    TempDir dir;
    WriteFile(dir / "zeros", Bytes(1 << 20, 0));
    Result r = RunDecode(dir, {"zeros"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes";
    EXPECT_NE(r.err.find("zeros: no DVB-S stream found"), std::string::npos) << r.err;

    WriteFile(dir / "a.ts", MakeTs(5 * 1504, 34));
    ASSERT_EQ(RunConvert(dir, {"--iq-only", "--no-interleave", "a.ts"}).status, 0);
    r = RunDecode(dir, {"--no-scramble", "--no-interleave", "a.tsIQ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes";  // the 0xB8 of each group: a scrambled stream
    EXPECT_NE(r.err.find("a.tsIQ: no DVB-S stream found with --no-scramble: the input holds one with energy "
                         "dispersal (leave out --no-scramble)"),
              std::string::npos)
        << r.err;

    ASSERT_EQ(RunConvert(dir, {"--iq-only", "--samples", "cs8", "a.ts"}).status, 0);
    WriteFile(dir / "a.ts.sigmf-data", {});
    r = RunDecode(dir, {"a.ts.sigmf-meta"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("no DVB-S stream found"), std::string::npos) << r.err;
}

// An input cut short fails and says how much is missing; what was decoded is kept, whole.
TEST(DecodeCli, AnInputCutShortFailsAndKeepsWhatWasDecoded) {
    TempDir dir;
    const Bytes ts = MakeTs(6 * 1504, 35);
    WriteFile(dir / "a.ts", ts);
    ASSERT_EQ(RunConvert(dir, {"--iq-only", "a.ts"}).status, 0);
    const Bytes iq = ReadFile(dir / "a.tsIQ");
    WriteFile(dir / "cut.tsIQ", Bytes(iq.begin(), iq.end() - 1000));  // 3264 a group at 1/2
    Result r = RunDecode(dir, {"-o", "cut.ts", "cut.tsIQ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vardelin-decode: cut.tsIQ: the input is cut short: 1000 bytes of I/Q are missing from its last group of "
              "8 packets (2264 of its 3264 are there); what came before is decoded\n");
    const Bytes kept = ReadFile(dir / "cut.ts");
    EXPECT_GT(kept.size(), 20u * 188);
    EXPECT_EQ(kept.size() % 188, 0u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), ts.begin()));

    ASSERT_EQ(RunConvert(dir, {"--iq-only", "--samples", "cs8", "a.ts"}).status, 0);
    const Bytes data = ReadFile(dir / "a.ts.sigmf-data");
    WriteFile(dir / "a.ts.sigmf-data", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2)));
    r = RunDecode(dir, {"-o", "half.ts", "a.ts.sigmf-meta"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.ts.sigmf-meta: the recording is cut short: its samples hold "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of the 78336 symbols its metadata counts"), std::string::npos) << r.err;
    EXPECT_GT(ReadFile(dir / "half.ts").size(), 10u * 188);
}

// No file the decoder reads is written over: the input, a recording's metadata, standard
// output opened on the input.
TEST(DecodeCli, NoInputIsItsOutput) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(4 * 1504, 35));
    ASSERT_EQ(RunConvert(dir, {"--iq-only", "--samples", "cs8", "a.ts"}).status, 0);
    ASSERT_EQ(RunConvert(dir, {"--iq-only", "a.ts"}).status, 0);
    const Bytes meta = ReadFile(dir / "a.ts.sigmf-meta"), iq = ReadFile(dir / "a.tsIQ");
    for (const char* input : {"a.ts.sigmf-meta", "a.ts.sigmf-data"}) {
        const Result r = RunDecode(dir, {"-o", "a.ts.sigmf-meta", input});
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_NE(r.err.find("a.ts.sigmf-meta"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadFile(dir / "a.ts.sigmf-meta") == meta) << input;
    }
    const Result r = Wait(dir, Spawn(VARDELIN_DECODE, dir, {"a.tsIQ"}, Streams{"/dev/null", dir / "a.tsIQ", {}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(dir / "a.tsIQ") == iq);
}

TEST(DecodeCli, UsageErrorsAndFailures) {
    TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--rate", "4/5", "x"}, {"--bogus", "x"}, {"a", "b"}, {"-q", "-v", "x"}}) {
        const Result r = RunDecode(dir, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    const Result missing = RunDecode(dir, {"-o", "out.ts", "missing.tsIQ"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.tsIQ"), std::string::npos) << missing.err;

    const Result help = RunDecode(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    const std::string text(help.out.begin(), help.out.end());
    for (const char* word : {"--output", "--rate", "--no-scramble", "--no-interleave", "--verbose", "INPUT",
                             "standard input", "Exit status"})
        EXPECT_NE(text.find(word), std::string::npos) << word;

    const Result dash = RunDecode(dir, {"-x.tsIQ"});
    EXPECT_EQ(dash.status, 2);
    EXPECT_NE(dash.err.find("to decode a file whose name starts with a dash, write '-- -x.tsIQ'"), std::string::npos)
        << dash.err;
}

// "-" is standard output; binary data bound for a terminal is a usage error, refused before
// any work, in both programs.
TEST(DecodeCli, DashIsStandardOutputAndATerminalIsRefused) {
    TempDir dir;
    const Bytes ts = MakeTs(5 * 1504, 34);
    WriteFile(dir / "a.ts", ts);
    ASSERT_EQ(RunConvert(dir, {"--iq-only", "a.ts"}).status, 0);
    const Result r = RunDecode(dir, {"-o", "-", "a.tsIQ"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Bytes(ts.begin(), ts.begin() + 29 * 188));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "a.tsIQ"}));

    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is not installed";
    const std::string decode = VARDELIN_DECODE, convert = VARDELIN_CONVERT;
    for (const std::string& command : {decode + " a.tsIQ", decode + " -o - a.tsIQ", decode + " -o /dev/tty a.tsIQ",
                                       convert + " - < a.ts", convert + " --samples cs8 - < a.ts"}) {
        SCOPED_TRACE(command);
        const std::string cmd =
            "cd " + dir.path().string() + " && script -qec '" + command + "; echo status $?' /dev/null > tty.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const Bytes tty = ReadFile(dir / "tty.txt");
        const std::string text(tty.begin(), tty.end());
        EXPECT_NE(text.find(": refusing to write the binary "), std::string::npos) << text;
        EXPECT_NE(text.find("status 2"), std::string::npos) << text;
        EXPECT_LT(text.size(), 400u) << "binary data reached the terminal";
        std::filesystem::remove(dir / "tty.txt");
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "a.tsIQ"}));
    }
}

// The decoded stream appears whole or not at all, and never over its own input.
TEST(DecodeCli, AFailureLeavesAnEarlierOutputAsItWas) {
    TempDir dir;
    WriteFile(dir / "out.ts", Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    std::filesystem::create_directory(dir / "folder");
    Result r = RunDecode(dir, {"-o", "out.ts", "folder"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vardelin-decode: folder is a folder, not a file.\n");
    EXPECT_EQ(ReadFile(dir / "out.ts"), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_FALSE(std::filesystem::exists(dir / ".out.ts.vardelin-part"));

    WriteFile(dir / "in.iq", Bytes(3264, 0));
    r = RunDecode(dir, {"-o", "folder", "in.iq"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vardelin-decode: folder is a folder, not a file.\n");

    r = RunDecode(dir, {"-o", "out.ts", "out.ts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir / "out.ts"), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

TEST(DecodeCli, ConvertVerifiesItsOutput) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(4 * 1504, 32));
    Result r = RunConvert(dir, {"--verify", "--rate", "7/8", "a.ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("a.ts: verified 20 packets"), std::string::npos) << r.err;

    r = RunConvert(dir, {"--verify", "-"}, dir / "a.ts");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--verify"), std::string::npos) << r.err;

    r = RunConvert(dir, {"--verify", "--samples", "cs8", "--symbol-rate", "333k", "--sample-rate", "2M", "a.ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("a.ts: verified 21 packets (a.ts.sigmf-meta decoded"), std::string::npos) << r.err;
}

// A recording of samples: everything from its metadata, as the converter wrote it.
TEST(DecodeCli, DecodesARecordingOfSamples) {
    TempDir dir;
    const Bytes ts = MakeTs(4 * 1504, 33);
    WriteFile(dir / "a.ts", ts);
    ASSERT_EQ(
        RunConvert(dir, {"--iq-only", "--samples", "cs16", "--sps", "3", "--rate", "5/6", "--no-interleave", "a.ts"})
            .status,
        0);
    const Result r = RunDecode(dir, {"-v", "a.ts.sigmf-data"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Bytes(ts.begin(), ts.begin() + 31 * 188));  // 5/6 keeps a partial period
    EXPECT_NE(r.err.find("a.ts.sigmf-data: 31 packets decoded, 0 bytes corrected, 0 packets uncorrectable"),
              std::string::npos)
        << r.err;
}

// Samples: the pipe gives the bytes of the file; the modulator's options are checked
// before any work; a symbol rate brings the stream's rate into question.
TEST(Cli, SamplesToAFileAndToAPipeAreTheSameBytes) {
    TempDir dir;
    WriteFile(dir / "in.ts", MakeTs(1504 * 5, 10));
    for (const char* format : {"cf32", "cs16", "cs8"}) {
        const Result file = RunConvert(dir, {"-q", "--iq-only", "--samples", format, "--sps", "8", "in.ts"});
        EXPECT_EQ(file.status, 0) << file.err;
        const Result pipe = RunConvert(dir, {"-q", "--samples", format, "--sps", "8", "-"}, dir / "in.ts");
        EXPECT_EQ(pipe.status, 0) << pipe.err;
        const Bytes data = ReadFile(dir / "in.ts.sigmf-data");
        EXPECT_TRUE(pipe.out == data) << format;
        EXPECT_EQ(data.size(), 5u * 3264 * 4 * 8 * (format[2] == '3' ? 8 : format[2] == '1' ? 4 : 2)) << format;
        EXPECT_TRUE(Exists(dir / "in.ts.sigmf-meta"));
        EXPECT_FALSE(Exists(dir / "in.tsIQ"));
    }
}

TEST(Cli, SampleOptionsThatDoNotFitAreUsageErrors) {
    TempDir dir;
    WriteFile(dir / "in.ts", MakeTs(1504, 11));
    const std::vector<std::vector<std::string>> bad = {
        {"--sps", "8", "in.ts"},                               // no --samples
        {"--samples", "cs8", "--sps", "0", "in.ts"},           // too few
        {"--samples", "cs8", "--sps", "65", "in.ts"},          // too many
        {"--samples", "cs8", "--sample-rate", "2M", "in.ts"},  // no symbol rate
        {"--samples", "cs8", "--sample-rate", "2M", "--sps", "4", "--symbol-rate", "333k", "in.ts"},
        {"--samples", "cs8", "--sample-rate", "500k", "--symbol-rate", "333k", "in.ts"},  // under 2 sps
        {"--samples", "cs8", "--symbol-rate", "fast", "in.ts"},
        {"--samples", "cs8", "--backoff", "-3", "in.ts"},
        {"--samples", "cs4", "in.ts"},
    };
    for (const auto& args : bad) {
        const Result r = RunConvert(dir, args);
        EXPECT_EQ(r.status, 2) << args[args.size() - 2];
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ts"});
}

// Values that are not what the option takes: refused, each with a message that says what
// it should be, before any output is started.
TEST(Cli, MalformedValuesAreUsageErrorsThatSayWhatIsWanted) {
    TempDir dir;
    WriteFile(dir / "in.ts", MakeTs(1504, 11));
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--samples", "cs8", "--sps", "abc"}, "--sps: 'abc' is not a whole number of samples per symbol, 1..64"},
        {{"--samples", "cs8", "--sps", "4.5"}, "--sps: '4.5' is not a whole number of samples per symbol, 1..64"},
        {{"--samples", "cs8", "--rolloff", "x"}, "--rolloff: 'x' is not a roll-off from 0.05 to 1"},
        {{"--samples", "cs8", "--symbol-rate", ""}, "--symbol-rate: '' is not a rate in symbols per second"},
        {{"--samples", "cs8", "--symbol-rate", "333k", "--sample-rate", ""},
         "--sample-rate: '' is not a rate in samples per second"},
        {{"--samples", "cs8", "--sample-rate=", "--symbol-rate", "333k"}, "--sample-rate: no value after '='"},
        {{"--symbol-rate="}, "--symbol-rate: no value after '='"},
        {{"--symbol-rate", "0x10"}, "--symbol-rate: '0x10' is not a rate"},
        {{"--symbol-rate", " 5"}, "--symbol-rate: ' 5' is not a rate"},
        {{"--symbol-rate", "1e6"}, "--symbol-rate: '1e6' is not a rate"},
        {{"--symbol-rate", "+5k"}, "--symbol-rate: '+5k' is not a rate"},
        {{"--samples", "cs4"}, "--samples: 'cs4' is not one of cf32, cs16, cs8"},
    };
    for (const auto& [args, message] : cases) {
        auto a = args;
        a.push_back("in.ts");
        const Result r = RunConvert(dir, a);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err.rfind("vardelin-convert: " + message, 0), 0u) << r.err;
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ts"});
    }
    // Plain decimals with k or M still do.
    for (const char* rate : {"333000", "333k", "2.5M", "0.5M"}) {
        const Result r = RunConvert(dir, {"--iq-only", "--symbol-rate", rate, "in.ts"});
        EXPECT_EQ(r.status, 0) << rate << ": " << r.err;
    }
}

// Beyond the largest back-off a format allows, even the largest sample the modulator can
// make rounds to zero: a silent recording. One step before it, the largest still rounds to
// one step. The largest sample is made from the modulator's own pulse: each symbol's sign
// that of the pulse where it meets the chosen sample.
TEST(Cli, ABackoffThatQuantisesEverySampleToZeroIsRefused) {
    constexpr int kSps = 4, kSymbols = 64, kMiddle = 32;
    const auto modulate = [](SampleFormat format, double backoff, const std::vector<std::uint8_t>& symbols) {
        ModulatorConfig config;
        config.format = format;
        config.sampleRate = kSps;
        config.backoffDb = backoff;
        CModulator m(config);
        std::vector<std::uint8_t> out((m.MaxSamples(symbols.size()) + m.MaxFlushSamples()) * m.BytesPerSample());
        std::size_t n = m.ModulateSymbols(symbols.data(), symbols.size(), out.data());
        n += m.Flush(out.data() + n * m.BytesPerSample());
        std::vector<double> inPhase(n);  // I only
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t* at = out.data() + k * m.BytesPerSample();
            if (format == SampleFormat::kCf32) inPhase[k] = *reinterpret_cast<const float*>(at);
            if (format == SampleFormat::kCs16) inPhase[k] = *reinterpret_cast<const std::int16_t*>(at);
            if (format == SampleFormat::kCs8) inPhase[k] = *reinterpret_cast<const std::int8_t*>(at);
        }
        return inPhase;
    };
    // The pulse of the middle symbol, by the difference of two sequences that differ only there.
    std::vector<std::uint8_t> ones(kSymbols, 0), other(kSymbols, 0);
    other[kMiddle] = 2;
    const auto a = modulate(SampleFormat::kCf32, 0, ones), b = modulate(SampleFormat::kCf32, 0, other);
    for (SampleFormat format : {SampleFormat::kCs16, SampleFormat::kCs8}) {
        SCOPED_TRACE(SampleFormatName(format));
        double largest = 0;
        for (int phase = 0; phase < kSps; ++phase) {
            const int target = kMiddle * kSps + phase;
            std::vector<std::uint8_t> worst(kSymbols, 0);
            for (int j = 0; j < kSymbols; ++j) {
                const int at = target - (j - kMiddle) * kSps;
                if (at >= 0 && at < static_cast<int>(a.size()) && a[at] - b[at] < 0) worst[j] = 2;
            }
            const double most = MaxBackoffDb(format);
            largest = std::max(largest, std::fabs(modulate(format, most - 0.01, worst)[target]));
            for (double sample : modulate(format, most + 0.01, worst)) ASSERT_EQ(sample, 0.0);
        }
        EXPECT_EQ(largest, 1.0);
    }
    EXPECT_NEAR(MaxBackoffDb(SampleFormat::kCs16), 96.33, 0.005);
    EXPECT_NEAR(MaxBackoffDb(SampleFormat::kCs8), 48.10, 0.005);

    // Through the program: the limit named, the level just inside it accepted.
    TempDir dir;
    WriteFile(dir / "in.ts", MakeTs(1504 * 4, 13));
    for (const auto& [format, refused, accepted, message] :
         {std::tuple{"cs16", "96.32", "96.3", "--backoff: at most 96.3 dB with cs16"},
          std::tuple{"cs8", "48.05", "48", "--backoff: at most 48.0 dB with cs8"}}) {
        Result r = RunConvert(dir, {"--iq-only", "--samples", format, "--backoff", refused, "in.ts"});
        EXPECT_EQ(r.status, 2) << format;
        EXPECT_EQ(r.err.rfind(std::string("vardelin-convert: ") + message, 0), 0u) << r.err;
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ts"});
        r = RunConvert(dir, {"--iq-only", "--samples", format, "--backoff", accepted, "in.ts"});
        EXPECT_EQ(r.status, 0) << format << ": " << r.err;
        std::filesystem::remove(dir / "in.ts.sigmf-data");
        std::filesystem::remove(dir / "in.ts.sigmf-meta");
    }
}

TEST(Cli, TheStreamsRateIsCheckedAgainstTheChannels) {
    TempDir dir;
    // No PCR at all (no adaptation fields).
    Bytes ts = MakeTs(1504 * 4, 12);
    for (std::size_t at = 0; at < ts.size(); at += 188) ts[at + 3] = 0x10;
    WriteFile(dir / "plain.ts", ts);
    Result r = RunConvert(dir, {"--iq-only", "--symbol-rate", "333k", "plain.ts"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("carries no PCR"), std::string::npos) << r.err;
    // The project's sample, muxed far above what 333 kS/s at rate 1/2 carries.
    r = RunConvert(dir, {"--iq-only", "-o", dir.path().string(), "--symbol-rate", "333k", VARDELIN_SAMPLE_TS});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("but the channel carries 0.307 Mbit/s"), std::string::npos) << r.err;
    // Remuxed to the channel's rate it would be invalid (PES after their DTS): never suggested.
    EXPECT_EQ(r.err.find("-muxrate"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--symbol-rate 27"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--fill"), std::string::npos) << r.err;
    // Muxed below the channel: remuxing up only adds null packets, or --fill.
    r = RunConvert(dir, {"--iq-only", "-o", dir.path().string(), "--symbol-rate", "3M", "--rate", "7/8",
                         VARDELIN_SAMPLE_TS});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("-muxrate 4838235"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Add --fill"), std::string::npos) << r.err;
}

// What an encoder must give to fit a channel, and the live options' limits.
TEST(Cli, EncoderHintAndLiveOptions) {
    TempDir dir;
    Result r = RunConvert(dir, {"--encoder-hint", "--symbol-rate", "333k", "--callsign", "F4XYZ"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Ru = 333000 x 2 x 1/2 x 188/204 = 306882 bit/s; the mux at 95 % of it, in whole kbit/s.
    const std::string out(r.out.begin(), r.out.end());
    for (const char* part : {"Ru = 0.307 Mbit/s", "-muxrate 291000", "-pcr_period 40", "service_name=F4XYZ",
                             "service_provider=F4XYZ", "vardelin-convert --fill --symbol-rate 333000 "})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    const std::vector<std::vector<std::string>> usage = {
        {"--encoder-hint"},
        {"--encoder-hint", "--symbol-rate", "333k", "in.ts"},
        {"--encoder-hint", "--symbol-rate", "333k", "--callsign", "F4 XYZ; rm"},
        {"--callsign", "F4XYZ", "--symbol-rate", "333k", "-"},
        {"--max-latency", "2s", "--symbol-rate", "333k", "-"},
        {"--fill", "--symbol-rate", "333k", "--pcr-interval", "10ms", "-"},
        {"--fill", "--symbol-rate", "333k", "--pcr-interval", "40", "--lead", "fast", "-"},
        {"--fill", "--symbol-rate", "333k", "--lead", "500ms", "--max-latency", "0.55s", "-"},
        {"--symbol-rate", "333k"},
    };
    for (const auto& args : usage) {
        r = RunConvert(dir, args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

// Filling the channel needs its rate; --ts-rate belongs to it; a stream that cannot be carried
// is refused before anything is written, naming the symbol rate that would carry it.
TEST(Cli, FillingNeedsTheChannelAndRefusesWhatItCannotCarry) {
    TempDir dir;
    Bytes ts = MakeTs(1504 * 4, 12);  // 32 packets without adaptation fields: no PCR
    for (std::size_t at = 0; at < ts.size(); at += 188) ts[at + 3] = 0x10;
    WriteFile(dir / "plain.ts", ts);
    const std::vector<std::vector<std::string>> usage = {
        {"--fill", "plain.ts"},
        {"--ts-rate", "100k", "--symbol-rate", "333k", "plain.ts"},
        {"--fill", "--symbol-rate", "333k", "--ts-rate", "fast", "plain.ts"},
        {"--fill", "--symbol-rate", "333k", "--verify", "plain.ts"},
        {"--fill", "--symbol-rate", "333k", "--allow-low-ts-rate", "plain.ts"},
    };
    for (const auto& args : usage) {
        const Result r = RunConvert(dir, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    Result r = RunConvert(dir, {"--fill", "--symbol-rate", "333k", "plain.ts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("carries no PCR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--ts-rate"), std::string::npos) << r.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"plain.ts"});

    // Spread at 100 kbit/s on a 333 kS/s channel at 1/2 (a slot is 27e6 x 816 x 2 / 333000 ticks): packet
    // 31 is due at 31 x 406080 ticks, in slot 96; 97 slots, then nulls to 104 and 16 more: 15 groups.
    r = RunConvert(dir, {"--fill", "--symbol-rate", "333k", "--ts-rate", "100k", "--iq-only", "plain.ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "plain.tsIQ").size(), 15u * 3264);

    // A stated rate far below the channel's is taken for a typo, with what it would make, unless
    // it is said to be meant: 3 kbit/s is 102 times below 0.307 Mbit/s.
    r = RunConvert(dir, {"--fill", "--symbol-rate", "333k", "--ts-rate", "3k", "--iq-only", "plain.ts"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("vardelin-convert: --ts-rate 3000 bit/s is 102 times below the channel's 0.307 Mbit/s: the "
                          "output would be about 102 times the size of the input (",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("add --allow-low-ts-rate"), std::string::npos) << r.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"plain.ts", "plain.tsIQ"}));
    r = RunConvert(dir,
                   {"--fill", "--symbol-rate", "333k", "--ts-rate", "3k", "--allow-low-ts-rate", "--iq-only", "plain.ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(ReadFile(dir / "plain.tsIQ").size(), 90u * 32 * 188);

    // PCRs all zero or garbled are no clock: refused as such at any symbol rate, never with a
    // rate that would then be refused too.
    const Bytes sample = ReadFile(VARDELIN_SAMPLE_TS);
    for (const bool zero : {true, false}) {
        Bytes garbled = sample;
        std::mt19937 rng(3);
        for (std::size_t at = 0; at + 188 <= garbled.size(); at += 188)
            if ((garbled[at + 3] & 0x20) && garbled[at + 4] >= 7 && (garbled[at + 5] & 0x10))
                for (int k = 6; k < 12; ++k) garbled[at + k] = zero ? 0 : static_cast<std::uint8_t>(rng());
        WriteFile(dir / "garbled.ts", garbled);
        for (const char* rate : {"340k", "380k", "5M"}) {
            r = RunConvert(dir, {"--fill", "--iq-only", "--symbol-rate", rate, "garbled.ts"});
            EXPECT_EQ(r.status, 1) << rate;
            EXPECT_NE(r.err.find("garbled.ts: the stream's PCRs are no clock: "), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("lowest symbol rate"), std::string::npos) << r.err;
        }
    }
    std::filesystem::remove(dir / "garbled.ts");

    // The sample needs far more than 333 kS/s carry: refused with the lowest rate that does, which
    // then carries it, and one symbol per second less does not.
    r = RunConvert(dir, {"--fill", "--iq-only", "-o", dir.path().string(), "--symbol-rate", "333k",
                         VARDELIN_SAMPLE_TS});
    EXPECT_EQ(r.status, 1);
    const std::string lead = "the lowest symbol rate that carries it at 1/2 is ";
    const std::size_t at = r.err.find(lead);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::uint64_t lowest = std::stoull(r.err.substr(at + lead.size()));
    EXPECT_FALSE(Exists(dir / "sample.tsIQ"));
    r = RunConvert(dir, {"--fill", "--iq-only", "-o", dir.path().string(), "--symbol-rate",
                         std::to_string(lowest - 1), VARDELIN_SAMPLE_TS});
    EXPECT_EQ(r.status, 1) << r.err;
    r = RunConvert(dir, {"--fill", "--iq-only", "-o", dir.path().string(), "--symbol-rate", std::to_string(lowest),
                         VARDELIN_SAMPLE_TS});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The packets of a stream other than null packets, with their PCR fields cleared: what filling
// the channel must carry unchanged and in order.
std::vector<Bytes> CarriedPackets(const Bytes& ts) {
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
        Bytes p(ts.begin() + static_cast<std::ptrdiff_t>(at), ts.begin() + static_cast<std::ptrdiff_t>(at) + 188);
        if (((p[1] & 0x1F) << 8 | p[2]) == 0x1FFF) continue;
        if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) std::fill(p.begin() + 6, p.begin() + 12, 0);
        packets.push_back(p);
    }
    return packets;
}

// A real programme (the sample, made by ffmpeg) through the filled channel and back: every
// packet in its order, and ffmpeg decodes the result without a single error.
TEST(Cli, AFilledProgrammeComesBackWholeAndPlays) {
    TempDir dir;
    // 2 MS/s at 3/4 carries 2.765 Mbit/s; the sample is muxed at 2.5.
    Result r = RunConvert(dir, {"--fill", "--iq-only", "--symbol-rate", "2M", "--rate", "3/4", "-o",
                                dir.path().string(), VARDELIN_SAMPLE_TS});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunDecode(dir, {"--rate", "3/4", "-o", "back.ts", "sample.tsIQ"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes sample = ReadFile(VARDELIN_SAMPLE_TS);
    const Bytes back = ReadFile(dir / "back.ts");
    EXPECT_GT(back.size(), sample.size());  // null packets between
    EXPECT_TRUE(CarriedPackets(back) == CarriedPackets(sample));
    if (system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -v error -i '" + (dir / "back.ts") + "' -f null - 2>'" + (dir / "ffmpeg.err") + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    const Bytes errors = ReadFile(dir / "ffmpeg.err");
    EXPECT_EQ(std::string(errors.begin(), errors.end()), "");
}

// Two programmes on their own clocks, one bursty with a 400 ms stall, input null packets: the
// filled channel decoded back is the reference's retimed stream, null packets and restamped PCRs
// included, from packed I/Q and from samples alike.
TEST(Cli, AFilledStreamDecodesToTheReferenceRetiming) {
    using ts_streams::Event, ts_streams::Kind, ts_streams::kTicksPerSecond, ts_streams::kModulus;
    std::vector<Event> events = ts_streams::ConstantRate(0x200, 0, 60'000, 120, 6, 123'456'789);
    for (std::uint64_t k = 0, at = 0; k < 300; ++k) {
        at += (k % 25 < 5 ? 1 : 9) * kTicksPerSecond / 400 + (k == 150 ? 4 * kTicksPerSecond / 10 : 0);
        events.push_back({at, k % 8 == 0 ? Kind::kPcrWithPayload : k % 11 == 0 ? Kind::kNull : Kind::kPayload,
                          0x100, kModulus - kTicksPerSecond});  // wraps a second in
    }
    const std::vector<reference::TsPacket> packets = ts_streams::Build(events);
    const reference::TsChannel channel{500'000, 3, 4};
    const reference::TsRetiming expected = reference::RetimeByPcrs(packets, channel);
    ASSERT_EQ(expected.verdict, reference::TsVerdict::kRetimed);
    const std::size_t lastInput = expected.slots.back();

    TempDir dir;
    WriteFile(dir / "a.ts", ts_streams::Bytes(packets));
    const std::vector<std::pair<std::vector<std::string>, std::string>> ways = {
        {{"--iq-only"}, "a.tsIQ"},
        {{"--iq-only", "--samples", "cf32", "--sps", "2"}, "a.ts.sigmf-meta"},
    };
    for (const auto& [options, output] : ways) {
        SCOPED_TRACE(output);
        std::vector<std::string> args = {"--fill", "--symbol-rate", "500k", "--rate", "3/4", "a.ts"};
        args.insert(args.begin(), options.begin(), options.end());
        Result r = RunConvert(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        r = RunDecode(dir, {"--rate", "3/4", "-o", "back.ts", output});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes back = ReadFile(dir / "back.ts");
        const Bytes all = ts_streams::Bytes(expected.output);
        ASSERT_GT(back.size(), lastInput * 188);  // every input packet came through
        ASSERT_LE(back.size(), all.size());
        EXPECT_TRUE(std::equal(back.begin(), back.end(), all.begin()));
    }
}

// ---- DVB-S2 --------------------------------------------------------------------------------

// The samples as numbers in the format's own units (full scale 1.0, 32767 or 127).
std::vector<std::complex<double>> SamplesOf(const Bytes& bytes, const std::string& format) {
    const std::size_t size = format == "cf32" ? 8 : format == "cs16" ? 4 : 2;
    std::vector<std::complex<double>> out(bytes.size() / size);
    for (std::size_t n = 0; n < out.size(); ++n) {
        const std::uint8_t* p = &bytes[n * size];
        if (format == "cf32") {
            float v[2];
            std::memcpy(v, p, 8);  // little-endian, as this host
            out[n] = {v[0], v[1]};
        } else if (format == "cs16") {
            out[n] = {double(std::int16_t(p[0] | p[1] << 8)), double(std::int16_t(p[2] | p[3] << 8))};
        } else {
            out[n] = {double(std::int8_t(p[0])), double(std::int8_t(p[1]))};
        }
    }
    return out;
}

// The reference transmitter's symbols for a whole stream, its last frame padded.
std::vector<std::complex<double>> S2ReferenceSymbols(const Bytes& ts, const reference::S2Config& config) {
    std::vector<std::complex<double>> all;
    for (const auto& frame : reference::S2Transmit(ts.data(), ts.size() / 188, config, true))
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

// The largest |I| or |Q| among the symbols: with thousands of them, every point of the
// constellation (and of the pi/2-BPSK header) is there, so this is the constellation's peak.
double ComponentPeak(const std::vector<std::complex<double>>& symbols) {
    double peak = 0;
    for (const auto& s : symbols) peak = std::max({peak, std::fabs(s.real()), std::fabs(s.imag())});
    return peak;
}

// The samples of a DVB-S2 conversion are the reference transmitter's symbols through the
// reference shaping, at DVB-S2's roll-offs, integer and rational rates, every format; and the
// metadata says what the frames are.
TEST(Cli, DvbS2SamplesAreTheReferenceSymbolsShaped) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        reference::S2Config config;
        std::string format;
        std::uint64_t sampleRate, symbolRate;
        double rolloff;
        const char* meta[3];  // lines the metadata holds
    };
    const Case cases[] = {
        {{"--samples", "cf32", "--sps", "2"},
         {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, false, 0, 0},
         "cf32", 2, 1, 0.35,
         {"\"vardelin:modulation\": \"QPSK\"", "\"vardelin:frames\": \"normal\"", "\"vardelin:pilots\": false"}},
        {{"--modulation", "8psk", "--rate", "3/5", "--frames", "short", "--pilots", "--pl-scrambling", "5",
          "--rolloff", "0.25", "--samples", "cs16", "--sps", "4"},
         {S2FrameSize::Short, S2Constellation::Psk8, S2CodeRate::R3_5, true, 1, 5},
         "cs16", 4, 1, 0.25,
         {"\"vardelin:code_rate\": \"3/5\"", "\"vardelin:pl_scrambling\": 5", "\"vardelin:pilots\": true"}},
        {{"--modulation", "32apsk", "--rate", "8/9", "--frames", "short", "--rolloff", "0.2", "--samples", "cs8",
          "--symbol-rate", "333k", "--sample-rate", "2M"},
         {S2FrameSize::Short, S2Constellation::Apsk32, S2CodeRate::R8_9, false, 2, 0},
         "cs8", 2000000, 333000, 0.2,
         {"\"vardelin:modulation\": \"32APSK\"", "\"vardelin:rolloff\": 0.2", "\"vardelin:symbol_rate\": 333000"}},
    };
    for (const Case& c : cases) {
        const Bytes ts = MakeTs(188 * 40, 3);  // two normal frames and a part, or several short ones
        WriteFile(dir / "a.ts", ts);
        std::vector<std::string> args = {"-q", "--standard", "dvb-s2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("a.ts");
        const Result r = RunConvert(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "a.ts.sigmf-data", "a.ts.sigmf-meta"}));

        const auto symbols = S2ReferenceSymbols(ts, c.config);
        reference::ModulatorSettings settings;
        settings.sampleRate = c.sampleRate;
        settings.symbolRate = c.symbolRate;
        settings.rolloff = c.rolloff;
        const auto expected = reference::Modulate(symbols, settings, ComponentPeak(symbols));
        const auto got = SamplesOf(ReadFile(dir / "a.ts.sigmf-data"), c.format);
        ASSERT_EQ(got.size(), expected.size()) << c.format;
        const double scale = c.format == "cf32" ? 1.0 : c.format == "cs16" ? 32767 : 127;
        const double tolerance = c.format == "cf32" ? 1e-5 : 1.0;
        for (std::size_t n = 0; n < got.size(); ++n) {
            ASSERT_NEAR(got[n].real(), expected[n].real() * scale, tolerance) << c.format << " sample " << n;
            ASSERT_NEAR(got[n].imag(), expected[n].imag() * scale, tolerance) << c.format << " sample " << n;
        }
        const Bytes metaBytes = ReadFile(dir / "a.ts.sigmf-meta");
        const std::string meta(metaBytes.begin(), metaBytes.end());
        EXPECT_NE(meta.find("\"vardelin:standard\": \"DVB-S2\""), std::string::npos) << meta;
        EXPECT_NE(meta.find("\"vardelin:symbol_count\": " + std::to_string(symbols.size())), std::string::npos) << meta;
        for (const char* line : c.meta) EXPECT_NE(meta.find(line), std::string::npos) << line << "\n" << meta;
        std::filesystem::remove(dir / "a.ts.sigmf-data");
        std::filesystem::remove(dir / "a.ts.sigmf-meta");
    }
}

// --sps 1: the constellation symbols themselves, for DVB-S (+-1 on each axis, from the
// reference coder) and DVB-S2 (the reference transmitter's, scaled so that the largest
// component is full scale), through a file and a pipe alike.
TEST(Cli, OneSamplePerSymbolWritesTheReferenceSymbols) {
    TempDir dir;
    const Bytes ts = MakeTs(188 * 24, 5);
    WriteFile(dir / "a.ts", ts);

    Result r = RunConvert(dir, {"-q", "--iq-only", "--rate", "3/4", "--samples", "cf32", "--sps", "1", "a.ts"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto dvbs = reference::Convert(ts, true, true, kRate3_4);
    auto got = SamplesOf(ReadFile(dir / "a.ts.sigmf-data"), "cf32");
    ASSERT_EQ(got.size(), 4 * dvbs.iq.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        const unsigned pair = dvbs.iq[k / 4] >> (6 - 2 * (k % 4)) & 3;
        ASSERT_EQ(got[k], std::complex<double>(pair & 2 ? -1 : 1, pair & 1 ? -1 : 1)) << k;
    }
    Bytes meta = ReadFile(dir / "a.ts.sigmf-meta");
    EXPECT_NE(std::string(meta.begin(), meta.end()).find("\"vardelin:samples_per_symbol\": 1.0"), std::string::npos);

    const std::vector<std::string> s2 = {"-q", "--standard", "dvb-s2", "--modulation", "16apsk", "--rate", "2/3",
                                         "--pilots", "--samples", "cs16", "--sps", "1"};
    std::vector<std::string> args = s2;
    args.push_back("a.ts");
    r = RunConvert(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    args.back() = "-";
    const Result pipe = RunConvert(dir, args, dir / "a.ts");
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    const Bytes data = ReadFile(dir / "a.ts.sigmf-data");
    EXPECT_TRUE(pipe.out == data);
    const auto symbols =
        S2ReferenceSymbols(ts, {S2FrameSize::Normal, S2Constellation::Apsk16, S2CodeRate::R2_3, true, 0, 0});
    const double scale = 32767 / ComponentPeak(symbols);
    got = SamplesOf(data, "cs16");
    ASSERT_EQ(got.size(), symbols.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_NEAR(got[k].real(), symbols[k].real() * scale, 0.5 + 1e-6) << k;
        ASSERT_NEAR(got[k].imag(), symbols[k].imag() * scale, 0.5 + 1e-6) << k;
    }
}

// What DVB-S2 lacks or does not apply is refused before any output, naming why.
TEST(Cli, DvbS2RefusesWhatItLacksNamingIt) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(188 * 8, 2));
    const std::vector<std::string> s2 = {"--standard", "dvb-s2"};
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--standard", "dvb-s2", "--modulation", "8psk", "--rate", "1/2", "--samples", "cs8"},
         "DVB-S2 has no 8PSK 1/2; its rates for 8PSK are 3/5, 2/3, 3/4, 5/6, 8/9, 9/10"},
        {{"--standard", "dvb-s2", "--frames", "short", "--rate", "9/10", "--samples", "cs8"},
         "DVB-S2 has no short frame at rate 9/10"},
        {{"--standard", "dvb-s2", "--rolloff", "0.3", "--samples", "cs8"}, "DVB-S2's roll-offs are 0.35, 0.25 and 0.20"},
        {{"--standard", "dvb-s2"}, "--standard dvb-s2 needs --samples FORMAT"},
        {{"--standard", "dvb-s2", "--iq-only", "--samples", "cs8"}, "--iq-only is DVB-S's"},
        {{"--standard", "dvb-s2", "--no-interleave", "--samples", "cs8"}, "--no-scramble and --no-interleave are DVB-S's"},
        {{"--verify", "--samples", "cs8", "--sps", "1"}, "--sps 1 writes the symbols unshaped"},
        {{"--standard", "dvb-s2", "--pl-scrambling", "262143", "--samples", "cs8"}, "--pl-scrambling"},
        {{"--rate", "9/10"}, "--rate 9/10 is a DVB-S2 rate (add --standard dvb-s2)"},
        {{"--pilots"}, "--pilots needs --standard dvb-s2"},
        {{"--modulation", "8psk"}, "--modulation needs --standard dvb-s2"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> all = args;
        all.push_back("a.ts");
        const Result r = RunConvert(dir, all);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ts"});
    }
}

// --verify reads a DVB-S2 recording back through the decoder, shaped or one sample per
// symbol (where a QPSK symbol of magnitude 1 stands above full scale's share: sqrt(2)).
TEST(Cli, DvbS2RecordingsVerify) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(188 * 40, 3));
    const std::vector<std::vector<std::string>> cases = {
        {"--modulation", "8psk", "--rate", "2/3", "--pilots", "--frames", "short", "--samples", "cs16"},
        {"--rate", "1/4", "--frames", "short", "--samples", "cs8", "--sps", "1"},
    };
    for (const auto& options : cases) {
        std::vector<std::string> args = {"--standard", "dvb-s2", "--verify"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("a.ts");
        const Result r = RunConvert(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("verified 40 packets"), std::string::npos) << r.err;
    }
}

// Filling a DVB-S2 channel: a stream faster than it is refused naming the lowest symbol rate
// at this MODCOD and the most robust MODCOD that carries it at this symbol rate, both worked
// out by hand; one that fits is carried.
TEST(Cli, DvbS2FillNamesTheSymbolRateAndTheModcodThatCarryAStream) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(188 * 200, 2));
    const std::vector<std::string> s2 = {"--standard", "dvb-s2", "--samples", "cs8", "--fill", "--symbol-rate", "333k"};
    std::vector<std::string> args = s2;
    args.insert(args.end(), {"--ts-rate", "1M", "a.ts"});
    Result r = RunConvert(dir, args);
    EXPECT_EQ(r.status, 1) << r.err;
    // QPSK 1/2 carries 32128 bits in 32490 symbols: 1e6 x 32490 / 32128 = 1011267.4. At 333k,
    // 1 Mbit/s needs 3.003 bits a symbol: 16APSK 3/4 gives 48328 / 16290 = 2.967, 4/5 51568 /
    // 16290 = 3.166 (32APSK 3/4, 3.703, needs 1.7 dB more).
    EXPECT_NE(r.err.find("the lowest symbol rate that carries it at QPSK 1/2 is 1011268 S/s; at 333000 S/s the most "
                         "robust coding that carries it is 16APSK 4/5"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ts"});

    args = s2;
    args.insert(args.end(), {"-q", "--ts-rate", "300k", "a.ts"});
    r = RunConvert(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes metaBytes = ReadFile(dir / "a.ts.sigmf-meta");
    const std::string meta(metaBytes.begin(), metaBytes.end());
    EXPECT_NE(meta.find("\"vardelin:standard\": \"DVB-S2\""), std::string::npos) << meta;
}

// DVB-S2 takes packets one by one: three whole ones make a frame (padded), and only the cut
// packet after them is left, said as such.
TEST(Cli, DvbS2ConvertsEveryWholePacket) {
    TempDir dir;
    Bytes ts = MakeTs(188 * 3, 4);
    ts.resize(ts.size() + 100, 0xAA);
    WriteFile(dir / "tail.ts", ts);
    const Result r = RunConvert(dir, {"--standard", "dvb-s2", "--samples", "cs8", "tail.ts"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the last 100 bytes do not fill a packet and were not converted"), std::string::npos)
        << r.err;
    const Bytes metaBytes = ReadFile(dir / "tail.ts.sigmf-meta");
    const std::string meta(metaBytes.begin(), metaBytes.end());
    EXPECT_NE(meta.find("\"vardelin:symbol_count\": 32490"), std::string::npos) << meta;  // one QPSK 1/2 frame
}

}  // namespace

