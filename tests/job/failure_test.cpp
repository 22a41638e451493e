// Conversions that fail on real faults: the exact text, which files exist afterwards and
// what they hold. Faults that need privileges run in a forked child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "framework/file/file.h"
#include "job/conversion.h"
#include "tests/support/in_child.h"
#include "tests/support/progress_sinks.h"
#include "tests/support/test_files.h"
#include "tests/reference/reference.h"

namespace {

// The text of the failure a conversion ends with; "" when it succeeds.
std::string FailureOf(const std::string& path, const ConversionOptions& options = {}) {
    NullSink sink;
    try {
        RunConversion(path, options, sink);
    } catch (const CException& e) {
        return e.GetErrorMessage();
    }
    return "";
}

bool IsPrefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(Failure, InputsThatCannotBeOpenedCreateNothing) {
    TempDir dir;
    WriteFile(dir / "file.ts", MakeTs(1504, 1));
    std::filesystem::create_directory(dir / "folder.ts");
    const std::pair<std::string, std::string> cases[] = {
        {dir / "missing.ts", dir / "missing.ts was not found."},
        {dir / "folder.ts", "Access to " + (dir / "folder.ts") + " was denied."},
        {dir / "file.ts/inner.ts", dir / "file.ts/inner.ts contains an invalid path."},
        {dir / "loop.ts", dir / "loop.ts contains an invalid path."},
    };
    std::filesystem::create_symlink("loop.ts", dir / "loop.ts");
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(FailureOf(path), text);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"file.ts", "folder.ts", "loop.ts"}));
    }
}

TEST(Failure, PermissionDeniedForAnUnprivilegedUser) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    WriteFile(dir / "secret.ts", MakeTs(1504, 2));
    chmod((dir / "secret.ts").c_str(), 0600);
    WriteFile(dir / "open.ts", MakeTs(1504, 3));
    chmod((dir / "open.ts").c_str(), 0644);
    const auto asNobody = [&](const std::string& path) {
        return InChild([&](int) -> std::string {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "SKIP: cannot become nobody";
            return FailureOf(path);
        });
    };
    const std::string secret = asNobody(dir / "secret.ts");
    if (secret.rfind("SKIP", 0) == 0) GTEST_SKIP() << secret;
    EXPECT_EQ(secret, "Access to " + (dir / "secret.ts") + " was denied.");
    // Readable, but the folder does not let this user create the outputs.
    EXPECT_EQ(asNobody(dir / "open.ts"), "Access to " + (dir / "open.ts") + "204 was denied.");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"open.ts", "secret.ts"}));
}

TEST(Failure, TheOpenFileLimit) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime needs free descriptors of its own to check pointers";
#endif
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(1504, 4));
    const std::string text = InChild([&](int) -> std::string {
        // Fill the descriptor table but for two: the input and "204" take them.
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 256;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit failed";
        std::vector<int> filler;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
        if (errno != EMFILE || filler.size() < 2) return "could not fill the descriptor table";
        close(filler.back());
        filler.pop_back();
        close(filler.back());
        filler.pop_back();
        std::string answer = FailureOf(dir / "a.ts");
        for (int fd : filler) close(fd);
        return answer;
    });
    EXPECT_EQ(text, dir / "a.ts_interleave could not be opened because there are too many open files.");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", "a.ts204"}));
    EXPECT_EQ(ReadFile(dir / "a.ts204").size(), 0u);
}

TEST(Failure, AFullDiskKeepsWhatWasWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root to mount (in a private mount namespace)";
    TempDir dir;
    std::filesystem::create_directory(dir / "small");
    const Bytes ts = MakeTs(1504 * 60, 5);
    const auto expected = reference::Convert(ts, true, true, kRate1_2);
    const std::string in = dir / "small/a.ts";
    const std::string result = InChild([&](int) -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return "SKIP: no private mount namespace here (unshare -m)";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "SKIP: cannot make / private";
        if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=256k") != 0) return "SKIP: cannot mount tmpfs";
        WriteFile(in, ts);  // 90 KB of input; the outputs need 392 KB more
        std::string answer = FailureOf(in) + "\n";
        const Bytes rs = ReadFile(in + "204"), il = ReadFile(in + "_interleave"), iq = ReadFile(in + "IQ");
        answer += "input " + std::string(ReadFile(in) == ts ? "intact" : "changed");
        answer += ", 204 " + std::string(rs == expected.rs ? "complete" : IsPrefix(rs, expected.rs) ? "prefix" : "wrong");
        answer += ", _interleave " + std::string(IsPrefix(il, expected.interleaved) ? "prefix" : "wrong") +
                  (il.empty() ? " (empty)" : "");
        answer += ", IQ " + std::string(iq.empty() ? "empty" : "written");
        return answer;
    });
    if (result.rfind("SKIP", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "Disk full while accessing " + in + "_interleave.\n" +
                          "input intact, 204 complete, _interleave prefix, IQ empty");
}

TEST(Failure, ASecondWriterOfAnOutputIsRefused) {
    TempDir dir;
    const std::string in = dir / "a.ts";
    WriteFile(in, MakeTs(1504 * 2, 6));
    WriteFile(in + "IQ", {'k', 'e', 'e', 'p'});
    const int held = open((in + "IQ").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);  // another writer holds it, as a running conversion does
    EXPECT_EQ(FailureOf(in), "A sharing violation occurred while accessing " + in + "IQ.");
    EXPECT_EQ(ReadFile(in + "IQ"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadFile(in + "204").size(), 0u);
    EXPECT_TRUE(Exists(in + "_interleave"));
    close(held);
    EXPECT_EQ(FailureOf(in), "");  // once it is let go
}

TEST(Failure, AnOutputLinkedToTheInputIsRefusedBeforeAnythingIsTruncated) {
    enum Link { kSymbolic, kHard };
    const std::pair<const char*, Link> cases[] = {{"204", kHard}, {"_interleave", kSymbolic}, {"IQ", kSymbolic}, {"IQ", kHard}};
    for (const auto& [suffix, link] : cases) {
        TempDir dir;
        const std::string in = dir / "a.ts";
        const Bytes ts = MakeTs(1504 * 3, 7);
        WriteFile(in, ts);
        if (link == kSymbolic)
            std::filesystem::create_symlink("a.ts", in + suffix);
        else
            std::filesystem::create_hard_link(in, in + suffix);
        EXPECT_EQ(FailureOf(in), "A sharing violation occurred while accessing " + in + suffix + ".");
        EXPECT_TRUE(ReadFile(in) == ts) << suffix;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ts", std::string("a.ts") + suffix}));
    }
}

// Faults this machine cannot make for real go through the file layer's seam.
class InjectedFault : public testing::Test {
protected:
    void TearDown() override { CFile::SetFaultHook(nullptr); }
    static void FailOn(CFile::Op op, const std::string& suffix, int err) {
        CFile::SetFaultHook([=](CFile::Op o, const std::string& path) {
            const bool match = o == op && path.size() >= suffix.size() &&
                               path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
            return match ? err : 0;
        });
    }
};

TEST_F(InjectedFault, HardwareErrorsNameTheFileAndKeepWhatWasWritten) {
    TempDir dir;
    const std::string in = dir / "a.ts";
    const Bytes ts = MakeTs(1504 * 3, 8);
    WriteFile(in, ts);
    const auto expected = reference::Convert(ts, true, true, kRate1_2);

    FailOn(CFile::Op::write, "IQ", EIO);
    EXPECT_EQ(FailureOf(in), "A hardware I/O error was reported while accessing " + in + "IQ.");
    EXPECT_TRUE(ReadFile(in + "204") == expected.rs);
    EXPECT_TRUE(ReadFile(in + "_interleave") == expected.interleaved);
    EXPECT_EQ(ReadFile(in + "IQ").size(), 0u);

    FailOn(CFile::Op::read, "a.ts", EIO);
    EXPECT_EQ(FailureOf(in), "A hardware I/O error was reported while accessing " + in + ".");
    EXPECT_EQ(ReadFile(in + "204").size(), 0u);

    // A write error the system only reports when the file is closed.
    FailOn(CFile::Op::close, "204", EIO);
    EXPECT_EQ(FailureOf(in), "A hardware I/O error was reported while accessing " + in + "204.");
    EXPECT_TRUE(ReadFile(in + "IQ") == expected.iq);
    EXPECT_TRUE(ReadFile(in) == ts);
}

TEST_F(InjectedFault, MemoryExhaustionIsReportedAsOutOfMemory) {
    TempDir dir;
    WriteFile(dir / "a.ts", MakeTs(1504, 9));
    CFile::SetFaultHook([](CFile::Op op, const std::string&) -> int {
        if (op == CFile::Op::read) throw std::bad_alloc();
        return 0;
    });
    NullSink sink;
    try {
        RunConversion(dir / "a.ts", {}, sink);
        ADD_FAILURE() << "no failure";
    } catch (const CMemoryException& e) {
        EXPECT_EQ(e.GetErrorMessage(), "Out of memory.");
    }
}

}  // namespace
