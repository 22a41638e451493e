// What the command-line programs share: exit statuses scripts can trust, failures reported
// in the file layer's texts, one answer to a usage error, the version text, and hidden
// temporaries removed when the program is interrupted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "coder/constants.h"
#include "job/coding_options.h"
#include "job/progress_sink.h"

namespace CLI {
class App;
class Option;
class Validator;
}  // namespace CLI

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

class CCommandLine {
public:
    // program: the name messages start with. verb: what the program does to a file, for the
    // hint about file names that start with a dash ("convert", "decode").
    CCommandLine(const char* program, const char* verb) : m_program(program), m_verb(verb) {}

    const char* Program() const { return m_program; }

    // "program: name: message" on standard error; "program: message" when name is empty.
    void Report(const std::string& name, const std::string& message) const;

    // Inside a catch block: reports the failure being handled. The file layer's exceptions
    // carry their own text naming the file; other runtime errors are about name.
    void ReportCurrentFailure(const std::string& name) const;

    // "program: message (try 'program --help')" on standard error; returns kExitUsage.
    int UsageError(const std::string& message) const;

    // Parses the arguments. Returns -1 to go on, or the exit status to leave with: 0 after
    // --help or --version, kExitUsage after a usage error (its message already written).
    int Parse(CLI::App& app, int argc, char** argv) const;

    // The usage error for binary data (what: "I/Q stream") bound for a terminal.
    int RefuseTerminal(const std::string& what) const;

    // A character device given as input is read, which may wait for as long as the device
    // sends nothing: a note says so unless quiet. (Windows refuses device names as files.)
    void NoteDeviceInput(const std::string& path, bool quiet) const;

private:
    const char* m_program;
    const char* m_verb;
};

// The coding choices of the chain, the same options in both programs: --rate, --no-scramble
// and --no-interleave, into coding. Whether the program writes the chain's output or reads it
// back: the same options, described from its side. Returns --rate, whose count says whether
// it was given.
// With s2Rate, --rate also takes DVB-S2's rates: the text given goes there (and a DVB-S rate
// into coding too), for the caller to check against the standard chosen.
enum class ChainSide { kWriting, kReading };
CLI::Option* AddChainOptions(CLI::App& app, ConversionOptions& coding, ChainSide side,
                             std::string* s2Rate = nullptr);

// A rate in units per second: a plain decimal (digits and at most one point) with an optional
// k or M ("2.4M", "333k", "2400000"), above 0 and at most 10^12. kWhole: a whole number of
// units, returned as such; kFractional: a fraction of a unit is kept, as a radio's rates need
// not be whole. Nothing when the text is not one.
enum class RateUnits { kWhole, kFractional };
std::optional<double> ParseRate(std::string text, RateUnits units);

// What standard error shows, the same in both programs: errors always; warnings unless
// --quiet; a live progress line and a summary when it is a terminal, unless --quiet.
class CTerminalPolicy {
public:
    // -q,--quiet.
    void AddQuietOption(CLI::App& app);
    // After parsing: looks at standard error.
    void Decide();
    bool Quiet() const { return m_quiet; }
    bool Interactive() const { return m_interactive; }

private:
    bool m_quiet = false;
    bool m_interactive = false;
};

// Whether output ("-" or empty: standard output, otherwise a path) is a terminal, where
// binary data is refused before any work. Only a character device is opened to ask.
bool IsTerminalOutput(const std::string& output);

// An existing folder, its name taken as UTF-8 on Windows too (where CLI11 would look it up in
// the ANSI code page), and named in the message when it is not one.
const CLI::Validator& ExistingFolder();

// The --version text: the product, its version and description, then "<part>: <path> code
// path", the code path this machine runs.
std::string VersionText(const char* part);

// First thing in main: on Windows, the arguments in UTF-8 (from the UTF-16 command line),
// standard input and output in binary mode, and a console that shows UTF-8 and the progress
// line's escapes. Nothing elsewhere.
void PrepareCommandLine(int& argc, char**& argv);

// On SIGINT, SIGTERM or SIGHUP the outputs' hidden temporaries are removed, then the signal
// ends the program as it would have. Signals ignored by whoever started us stay ignored.
// SIGXFSZ is ignored: a file-size limit fails the write like a full disk. On Windows the same for
// Ctrl-C, Ctrl-Break and closing the console.
void RemoveTemporariesOnTerminationSignals();
