// Outputs as the file layer writes them: the temporaries' names, and the inputs no output may be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "framework/file/output_file.h"
#include "tests/support/test_files.h"

namespace {

bool IsWholeUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(OutputFile, TemporaryNamesAreHiddenAndFitAFolder) {
    EXPECT_EQ(COutputFile::TemporaryPath("/d/a.ts204"), "/d/.a.ts204.part");
    EXPECT_EQ(COutputFile::TemporaryPath("a.tsIQ"), ".a.tsIQ.part");
    const std::string fits(NAME_MAX - 6, 'n');  // "." and ".part" still fit
    EXPECT_EQ(COutputFile::TemporaryPath("/d/" + fits), "/d/." + fits + ".part");

    // Names as long as a folder allows, ASCII and two-byte characters, differing only at the end.
    const std::string longest(NAME_MAX - 1, 'x'), oneShorter(NAME_MAX - 2, 'x');
    std::string twoByte;
    while (twoByte.size() + 2 <= NAME_MAX - 1) twoByte += "\xc3\xa9";  // é
    std::vector<std::string> temps;
    for (const std::string& stem : {longest, oneShorter, twoByte}) {
        for (const char* end : {"A", "B"}) {
            const std::string name = stem + end;
            SCOPED_TRACE(name.size());
            const std::string temp = COutputFile::TemporaryPath("/d/" + name);
            ASSERT_EQ(temp.rfind("/d/.", 0), 0u);
            const std::string tempName = temp.substr(3);
            EXPECT_LE(tempName.size(), static_cast<std::size_t>(NAME_MAX));
            EXPECT_EQ(tempName.substr(tempName.size() - 5), ".part");
            EXPECT_EQ(tempName.compare(1, 200, name, 0, 200), 0) << "starts with the output's name";
            EXPECT_TRUE(IsWholeUtf8(tempName));
            EXPECT_EQ(COutputFile::TemporaryPath("/d/" + name), temp) << "the same in every run";
            temps.push_back(temp);
        }
    }
    std::sort(temps.begin(), temps.end());
    EXPECT_EQ(std::unique(temps.begin(), temps.end()), temps.end()) << "one temporary per output";
}

// An input read by name (a recording's metadata) is refused as an output under any name, like
// the open input; a name that is no input is written.
TEST(OutputFile, NoOutputIsAnInput) {
    TempDir dir;
    WriteFile(dir / "r.data", {1, 2, 3});
    WriteFile(dir / "r.meta", {'{', '}'});
    CFile data;
    data.Open(dir / "r.data", CFile::modeRead | CFile::shareDenyNone);
    CInputFiles inputs(data);
    inputs.Add(dir / "r.meta");
    inputs.Add(dir / "missing");  // not there: nothing to refuse
    std::filesystem::create_symlink("r.meta", dir / "link");
    std::filesystem::create_hard_link(dir / "r.data", dir / "hard");
    for (const char* name : {"r.data", "r.meta", "link", "hard"}) {
        COutputFile out;
        try {
            out.Create(dir / name, inputs);
            ADD_FAILURE() << name << " was opened";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetErrorMessage(), "A sharing violation occurred while accessing " + (dir / name) + ".");
        }
    }
    EXPECT_EQ(ReadFile(dir / "r.meta"), (Bytes{'{', '}'}));
    EXPECT_EQ(ReadFile(dir / "r.data"), (Bytes{1, 2, 3}));

    // Standard output opened onto an input.
    CFile stdoutLike;
    stdoutLike.Attach(open((dir / "r.meta").c_str(), O_WRONLY | O_APPEND), "standard output", true);
    EXPECT_THROW(inputs.RefuseFile(stdoutLike), CFileException);
    CFile other;
    other.Attach(open("/dev/null", O_WRONLY), "/dev/null", true);
    EXPECT_NO_THROW(inputs.RefuseFile(other));

    COutputFile out;
    out.Create(dir / "out", inputs);
    out.Write("ok", 2);
    out.Close();
    COutputFile* const outputs[] = {&out};
    CommitOutputs(outputs);
    EXPECT_EQ(ReadFile(dir / "out"), (Bytes{'o', 'k'}));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"hard", "link", "out", "r.data", "r.meta"}));
}

// A reservation larger than what is written is given back: the file holds what was written,
// and no more blocks than that.
TEST(OutputFile, ReservedRoomNotWrittenIsGivenBack) {
    TempDir dir;
    CFile input;
    COutputFile out;
    out.Create(dir / "out", input);
    out.Reserve(64 << 20);
    const Bytes data(100000, 7);
    out.Write(data.data(), data.size());
    out.Close();
    COutputFile* const outputs[] = {&out};
    CommitOutputs(outputs);
    EXPECT_EQ(ReadFile(dir / "out"), data);
    struct stat st;
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, 2 * data.size());
}

}  // namespace
