// The command-line programs on Windows, started as a user's shell starts them (CreateProcessW):
// UTF-16 arguments, binary standard streams, the NUL device, share modes, the code path.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>

#include "cpu/code_path.h"
#include "framework/file/output_file.h"
#include "tests/reference/reference.h"
#include "tests/support/test_files.h"

namespace {

struct Result {
    DWORD status = ~0u;
    Bytes out;
    std::string err;
};

std::wstring Wide(const std::string& utf8) { return Utf8Path(utf8).wstring(); }

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs program in dir with args (UTF-8), standard input from the file stdinPath ("NUL": none)
// or, with piped, from a pipe the bytes are written into in pieces, standard output to
// stdoutPath ("": captured) and standard error captured, in a folder of their own (Wine may
// close the child's handles on them a moment after it has ended).
Result Start(const char* program, const TempDir& dir, const std::vector<std::string>& args,
             const std::string& stdinPath = "NUL", const std::string& stdoutPath = "", const Bytes* piped = nullptr) {
    std::wstring command = L"\"" + Wide(program) + L"\"";
    for (const std::string& arg : args) command += L" \"" + Wide(arg) + L"\"";
    const TempDir streams;
    const std::string outPath = stdoutPath.empty() ? streams / "stdout" : stdoutPath;
    HANDLE in = INVALID_HANDLE_VALUE, feed = INVALID_HANDLE_VALUE;
    if (piped != nullptr) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        EXPECT_TRUE(CreatePipe(&in, &feed, &inherit, 0));
        SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);  // the child's end only
    } else {
        in = Inheritable(Wide(stdinPath), GENERIC_READ, OPEN_EXISTING);
    }
    HANDLE out = Inheritable(Wide(outPath), GENERIC_WRITE, stdoutPath == "NUL" ? OPEN_EXISTING : CREATE_ALWAYS);
    HANDLE err = Inheritable(Wide(streams / "stderr"), GENERIC_WRITE, CREATE_ALWAYS);
    Result r;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring folder = dir.path().wstring();
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, folder.c_str(),
                       &startup, &process)) {
        if (piped != nullptr) {
            // Bursts of about a tenth of a second of a 10 Mbit/s stream, then the end.
            constexpr std::size_t kPiece = 188 * 700;
            for (std::size_t at = 0; at < piped->size(); at += kPiece) {
                DWORD put = 0;
                const auto n = static_cast<DWORD>(std::min(kPiece, piped->size() - at));
                if (!WriteFile(feed, piped->data() + at, n, &put, nullptr) || put != n) break;
                Sleep(20);
            }
            CloseHandle(std::exchange(feed, INVALID_HANDLE_VALUE));
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &r.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    }
    for (HANDLE h : {in, out, err, feed})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (stdoutPath.empty()) r.out = ReadFile(streams.path() / "stdout");
    const Bytes text = ReadFile(streams.path() / "stderr");
    r.err.assign(text.begin(), text.end());
    return r;
}

// One variable set for the programs started meanwhile.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name) { SetEnvironmentVariableW(name, value); }
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, nullptr); }

private:
    const wchar_t* m_name;
};

// A name no ANSI code page holds whole: Latin, Cyrillic, Japanese and an emoji beyond the BMP.
const std::string kName = "\xc3\xa9t\xc3\xa9 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xa1.ts";

TEST(WindowsCli, NamesOutsideTheAnsiCodePageOnTheCommandLine) {
    TempDir dir;
    const Bytes ts = MakeTs(1504 * 6, 4);
    WriteFile(Utf8Path(dir / kName), ts);
    const Result convert = Start(VARDELIN_CONVERT, dir, {"--rate", "2/3", kName});
    EXPECT_EQ(convert.status, 0u) << convert.err;
    const auto expected = reference::Convert(ts, true, true, kRate2_3);
    EXPECT_TRUE(ReadFile(Utf8Path(dir / (kName + "204"))) == expected.rs);
    EXPECT_TRUE(ReadFile(Utf8Path(dir / (kName + "IQ"))) == expected.iq);

    // Back again, into another such name; the interleaver keeps back the last packets.
    const Result decode = Start(VARDELIN_DECODE, dir, {"--rate", "2/3", "-o", kName + ".back", kName + "IQ"});
    EXPECT_EQ(decode.status, 0u) << decode.err;
    const Bytes back = ReadFile(Utf8Path(dir / (kName + ".back")));
    ASSERT_GT(back.size(), 0u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), ts.begin()));

    // Into a folder of such a name.
    const std::string folder = "\xce\xa9 \xe6\x97\xa5";
    std::filesystem::create_directory(Utf8Path(dir / folder));
    const Result into = Start(VARDELIN_CONVERT, dir, {"--rate", "2/3", "--iq-only", "-o", folder, kName});
    EXPECT_EQ(into.status, 0u) << into.err;
    EXPECT_TRUE(ReadFile(Utf8Path(dir / folder) / Utf8Path(kName + "IQ")) == expected.iq);

    // A failure names the file as it was given.
    const Result missing = Start(VARDELIN_CONVERT, dir, {"x" + kName});
    EXPECT_EQ(missing.status, 1u);
    EXPECT_NE(missing.err.find("x" + kName + " was not found."), std::string::npos) << missing.err;
}

// Standard input and output carry bytes: no CR before LF, no end at Ctrl-Z (both are in the
// streams here), and the NUL device is no terminal to refuse.
TEST(WindowsCli, StandardStreamsCarryBytes) {
    TempDir dir;
    const Bytes ts = MakeTs(1504 * 8, 9);
    ASSERT_NE(std::find(ts.begin(), ts.end(), 0x1A), ts.end());
    ASSERT_NE(std::find(ts.begin(), ts.end(), 0x0A), ts.end());
    WriteFile(dir / "a.ts", ts);
    const Result convert = Start(VARDELIN_CONVERT, dir, {"-"}, dir / "a.ts");
    EXPECT_EQ(convert.status, 0u) << convert.err;
    EXPECT_TRUE(convert.out == reference::Convert(ts, true, true, kRate1_2).iq);

    WriteFile(dir / "a.iq", convert.out);
    const Result decode = Start(VARDELIN_DECODE, dir, {"-"}, dir / "a.iq");
    EXPECT_EQ(decode.status, 0u) << decode.err;
    ASSERT_GT(decode.out.size(), 0u);
    EXPECT_TRUE(std::equal(decode.out.begin(), decode.out.end(), ts.begin()));

    const Result toNul = Start(VARDELIN_CONVERT, dir, {"-"}, dir / "a.ts", "NUL");
    EXPECT_EQ(toNul.status, 0u) << toNul.err;
}

// An output another writer holds: the sharing-violation text, and nothing else touched.
TEST(WindowsCli, AnOutputHeldElsewhereIsASharingViolation) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(1504 * 2, 1));
    WriteFile(dir / "a.tsIQ", {'o', 'l', 'd'});
    COutputFile held;
    held.Create(dir / "a.tsIQ", CInputFiles());
    const Result r = Start(VARDELIN_CONVERT, dir, {"a.ts"});
    EXPECT_EQ(r.status, 1u);
    // Standard error is text, with the system's line ends.
    EXPECT_EQ(r.err.rfind("vardelin-convert: A sharing violation occurred while accessing a.tsIQ.\r\n", 0), 0u)
        << r.err;
    held.Discard();
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "a.tsIQ"}));
    EXPECT_EQ(ReadFile(dir / "a.tsIQ"), (Bytes{'o', 'l', 'd'}));
}

// A pipe is a live input with --fill (read by a thread of its own on Windows): the channel is
// filled, and every packet of the input comes back out, in order.
TEST(WindowsCli, APipeIsReadLive) {
    TempDir dir;
    const Bytes ts = ReadFile(VARDELIN_SAMPLE_TS);
    const Bytes part(ts.begin(), ts.begin() + 188 * 4000);
    const Result convert =
        Start(VARDELIN_CONVERT, dir, {"--fill", "--symbol-rate", "10M", "-q", "-"}, "NUL", dir / "live.iq", &part);
    EXPECT_EQ(convert.status, 0u) << convert.err;
    const Result decode = Start(VARDELIN_DECODE, dir, {"live.iq"});
    EXPECT_EQ(decode.status, 0u) << decode.err;
    // The packets as they were, but for the null packets and the PCRs (restamped).
    const auto pids = [](const Bytes& stream) {
        std::vector<unsigned> list;
        for (std::size_t at = 0; at + 188 <= stream.size(); at += 188) {
            const unsigned pid = (stream[at + 1] & 0x1Fu) << 8 | stream[at + 2];
            if (pid != 0x1FFF) list.push_back(pid);
        }
        return list;
    };
    ASSERT_GT(decode.out.size(), 0u);
    EXPECT_EQ(pids(decode.out), pids(part));
}

// The same CPU check as on Linux: the fastest path this machine runs, or the one named.
TEST(WindowsCli, TheVersionNamesTheCodePath) {
    TempDir dir;
    for (const CodePath path : SupportedCodePaths()) {
        const std::string name = CodePathName(path);
        const std::wstring wide(name.begin(), name.end());
        ScopedVariable variable(L"VARDELIN_CODE_PATH", wide.c_str());
        const Result r = Start(VARDELIN_CONVERT, dir, {"--version"});
        const std::string text(r.out.begin(), r.out.end());
        EXPECT_NE(text.find("Channel coder: " + name + " code path"), std::string::npos) << text;
    }
    const Result r = Start(VARDELIN_DECODE, dir, {"--version"});
    const std::string text(r.out.begin(), r.out.end());
    EXPECT_NE(text.find(std::string("Decoder: ") + CodePathName(ActiveCodePath()) + " code path"), std::string::npos)
        << text;
}

}  // namespace
