#include "framework/console/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const wchar_t* line;
    std::vector<std::wstring> words;
};

// The C runtime's documented examples (the program's name first), then the cases a path
// on a command line meets.
const Case kCases[] = {
    {LR"(p "a b c" d e)", {L"p", L"a b c", L"d", L"e"}},
    {LR"(p "ab\"c" "\\" d)", {L"p", LR"(ab"c)", LR"(\)", L"d"}},
    {LR"(p a\\\b d"e f"g h)", {L"p", LR"(a\\\b)", L"de fg", L"h"}},
    {LR"(p a\\\"b c d)", {L"p", LR"(a\"b)", L"c", L"d"}},
    {LR"(p a\\\\"b c" d e)", {L"p", LR"(a\\b c)", L"d", L"e"}},
    {LR"(p a"b"" c d)", {L"p", LR"(ab")", L"c", L"d"}},
    // The name: quotes group, backslashes are a path's.
    {LR"("C:\Program Files\Vardelin\vardelin-convert.exe" -q in.ts)",
     {LR"(C:\Program Files\Vardelin\vardelin-convert.exe)", L"-q", L"in.ts"}},
    {LR"(C:\a\b.exe)", {LR"(C:\a\b.exe)"}},
    // Empty words are kept, runs of blanks and tabs separate once, an unclosed quote runs to the end.
    {L"p \"\"  \t x ", {L"p", L"", L"x"}},
    {LR"(p "C:\My Files\" x)", {L"p", LR"(C:\My Files" x)"}},
    {LR"(p "C:\My Files\\" x)", {L"p", LR"(C:\My Files\)", L"x"}},
    {L"p \"\u00e9t\u00e9 \u03c0.ts\" -", {L"p", L"\u00e9t\u00e9 \u03c0.ts", L"-"}},
    {L"", {L""}},
};

TEST(CommandLineWords, SplitsAsTheCRuntimeDoes) {
    for (const Case& c : kCases)
        EXPECT_EQ(CommandLineWords(c.line), c.words) << "line: " << testing::PrintToString(std::wstring(c.line));
}

}  // namespace
