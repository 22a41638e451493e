// A Windows command line split into its words by the C runtime's rules, so that a program gets
// the arguments it was given without loading the shell's library for it (under Wine, loading
// it doubles the time a program takes to start).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Words of line, the program's name first. The name ends at the first space or tab outside
// double quotes; nothing escapes in it. In later words, whitespace outside quotes separates;
// 2n backslashes before a quote give n and the quote opens or closes quoting, 2n+1 give n and
// a literal quote; other backslashes stand as they are; "" inside quotes gives a literal quote
// and ends the quoting.
std::vector<std::wstring> CommandLineWords(std::wstring_view line);
