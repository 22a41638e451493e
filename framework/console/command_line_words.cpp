/*
 * Splits a Windows command line into words in two phases: the first loop reads the program name,
 * where quotes only switch quoting on and off and are dropped, then each later word is read with
 * the backslash and doubled-quote rules until a blank outside quotes.
 */
#include "framework/console/command_line_words.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> CommandLineWords(std::wstring_view line) {
    // Starts with one empty word, so an empty line, or one that begins with a blank, still gives
    // an empty program name as words[0].
    std::vector<std::wstring> words(1);
    size_t i = 0;
    for (bool quoted = false; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
        if (line[i] == L'"')
            quoted = !quoted;
        else
            words.back() += line[i];
    }
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i == line.size()) return words;
        std::wstring& word = words.emplace_back();
        for (bool quoted = false; i < line.size() && (quoted || !IsBlank(line[i]));) {
            if (line[i] == L'\\') {
                size_t backslashes = 0;
                for (; i < line.size() && line[i] == L'\\'; ++i) ++backslashes;
                // Example: three backslashes then a quote give one backslash and a literal quote.
                // Two give one backslash and leave i on the quote, so the next pass switches
                // quoting.
                const bool beforeQuote = i < line.size() && line[i] == L'"';
                word.append(beforeQuote ? backslashes / 2 : backslashes, L'\\');
                if (beforeQuote && backslashes % 2 == 1) {
                    word += L'"';
                    ++i;
                }
            } else if (line[i] == L'"') {
                // A doubled quote inside quotes adds one quote, steps past both and switches
                // quoting off, so the quoting ends.
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    word += L'"';
                    ++i;
                }
                quoted = !quoted;
                ++i;
            } else {
                word += line[i++];
            }
        }
    }
}
