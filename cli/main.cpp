// vardelin-convert: transport streams to the DVB-S channel-coded outputs, from a shell.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "framework/file/exceptions.h"
#include "framework/file/file.h"
#include "job/conversion.h"
#include "job/decode.h"
#include "terminal_progress.h"

namespace {

constexpr const char* kProgram = "vardelin-convert";
const CCommandLine kCommandLine{kProgram, "convert"};

// Everything one conversion needs; main fixes it once, before the first file.
struct Settings {
    ConversionOptions options;
    OutputOptions outputs;
    bool quiet = false;
    bool verify = false;       // decode the I/Q output and compare it with the input
    bool interactive = false;  // standard error is a terminal: progress line and summaries
};

void Report(const std::string& name, const std::string& message) { kCommandLine.Report(name, message); }

// Warnings about the input come after a successful conversion and never stop it; quiet suppresses
// both of them.
void Warn(const Settings& s, const std::string& name, const ConversionSummary& summary) {
    if (s.quiet) return;
    if (!summary.looksLikeTs)
        Report(name, "warning: does not look like a 188-byte transport stream (no 0x47 sync byte every "
                     "188 bytes at the start); converted all the same");
    if (summary.trailingBytes != 0)
        Report(name, "warning: the last " + std::to_string(summary.trailingBytes) +
                         " bytes do not fill a group of eight packets and were not converted");
}

// Only interactive, non-quiet runs get a summary. The rate is bytes over seconds, or 0 for a zero
// duration; 10000000 bytes in 2 s give 5000000 bytes per second before HumanBytes formats them.
void Summarise(const Settings& s, const std::string& name, const ConversionSummary& summary, double seconds) {
    if (s.quiet || !s.interactive) return;
    std::string outputs;
    for (const auto& path : summary.outputs) outputs += (outputs.empty() ? "" : ", ") + path;
    const double rate = seconds > 0 ? static_cast<double>(summary.bytesConverted) / seconds : 0;
    std::fprintf(stderr, "%s: %s converted in %.2f s (%s/s) -> %s\n", name.c_str(),
                 HumanBytes(static_cast<double>(summary.bytesConverted)).c_str(), seconds,
                 HumanBytes(rate).c_str(), outputs.c_str());
}

// There are three paths. "-" streams standard input to standard output with no progress. A quiet
// or non-interactive file run uses a silent sink. Otherwise a terminal progress line is sized from
// the file, or from 0 when the size cannot be read.
ConversionSummary ConvertOne(const Settings& s, const std::string& file) {
    if (file == "-") {
        // A terminal on standard output is refused before any input is read.
        if (isatty(STDOUT_FILENO)) {
            throw std::runtime_error("refusing to write the binary I/Q stream to a terminal; redirect "
                                     "standard output to a file or a pipe");
        }
        CQuietProgress sink;
        return ConvertStream(STDIN_FILENO, "standard input", STDOUT_FILENO, "standard output", s.options, sink);
    }
    if (!s.interactive || s.quiet) {
        CQuietProgress sink;
        return RunConversion(file, s.options, s.outputs, sink);
    }
    std::error_code ec;
    const auto length = std::filesystem::file_size(file, ec);
    CTerminalProgress progress(stderr, file, ec ? 0 : length);
    try {
        auto summary = RunConversion(file, s.options, s.outputs, progress);
        // Cleared on success and on failure, so the progress line is gone before a summary or an
        // error message is printed.
        progress.Clear();
        return summary;
    } catch (...) {
        progress.Clear();
        throw;
    }
}

// Whether a failure may have come after outputs were started: all but the input's own
// refusal to open, where saying so would only add noise.
bool OutputsWereStarted(const std::string& file, const CException& e) {
    // Any exception other than a file exception about this same input counts as coming after the
    // start. Of the input's own file exceptions, only the four open failures count as coming
    // before.
    const auto* fe = dynamic_cast<const CFileException*>(&e);
    if (fe == nullptr || fe->m_strFileName != file) return true;
    return fe->m_cause != CFileException::fileNotFound && fe->m_cause != CFileException::badPath &&
           fe->m_cause != CFileException::accessDenied && fe->m_cause != CFileException::tooManyOpenFiles;
}

// Decodes the I/Q output just written and compares it with the input; false when they differ.
bool Verify(const Settings& s, const std::string& file, const ConversionSummary& summary) {
    // The last output path is taken as the I/Q stream.
    const std::string& iq = summary.outputs.back();
    CQuietProgress quiet;
    const VerifyResult r = VerifyConversion(file, iq, s.options, quiet);
    if (!r.ok) {
        Report(file, "verification failed: packet " + std::to_string(r.firstDifferent) + " " + r.problem);
        return false;
    }
    if (!s.quiet) {
        // Packets converted minus packets decoded back; for example, 1000 converted and 997
        // decoded name the last 3.
        const std::uint64_t converted = summary.bytesConverted / kTsPacketSize;
        std::string held;
        if (r.packets < converted)
            held = "; the last " + std::to_string(converted - r.packets) + " never reach the I/Q output";
        std::fprintf(stderr, "%s: verified %llu packets (%s decoded back to the input%s)\n", file.c_str(),
                     static_cast<unsigned long long>(r.packets), iq.c_str(), held.c_str());
    }
    return true;
}

// Converts one file; false when it failed, its message already on standard error.
// outputs: the paths written, when it succeeded.
bool Convert(const Settings& s, const std::string& file, std::vector<std::string>& outputs) {
    const std::string name = file == "-" ? "standard input" : file;
    try {
        // Only ConvertOne is timed, so the summary's speed does not include verification.
        const auto start = std::chrono::steady_clock::now();
        const ConversionSummary summary = ConvertOne(s, file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Warn(s, name, summary);
        Summarise(s, name, summary, seconds);
        // Only file runs hand their outputs back, because the output of standard input is standard
        // output.
        if (file != "-") outputs = summary.outputs;
        return !s.verify || Verify(s, file, summary);
    } catch (const CException& e) {
        kCommandLine.ReportCurrentFailure(name);
        // The extra note follows only CException failures, and only for a named file whose outputs
        // may have been started.
        if (file != "-" && OutputsWereStarted(file, e)) Report(name, "nothing was replaced: earlier outputs are as they were");
    } catch (...) {
        kCommandLine.ReportCurrentFailure(name);
    }
    return false;
}

// The outputs this run has written, so that a later input of the same file name (two
// folders, one -o) does not silently replace them.
class CWrittenOutputs {
public:
    // The first of input's outputs that this run already wrote for another input, or "".
    std::string Clash(const std::string& input, const OutputOptions& outputs) const {
        // Compares file identities rather than path strings, so two spellings of the same file
        // match. A path whose identity cannot be read is skipped.
        for (const auto& path : OutputPaths(input, outputs)) {
            FileIdentity id;
            if (!IdentityOfPath(path, id)) continue;
            for (const auto& written : m_written)
                if (written == id) return path;
        }
        return "";
    }
    void Add(const std::vector<std::string>& paths) {
        for (const auto& path : paths) {
            std::error_code ec;
            FileIdentity id;
            // Only regular files are recorded. A failed conversion adds nothing, because its
            // outputs vector stays empty.
            if (std::filesystem::is_regular_file(path, ec) && IdentityOfPath(path, id)) m_written.push_back(id);
        }
    }

private:
    std::vector<FileIdentity> m_written;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Channel coding for a DVB-S transmitter (ETSI EN 300 421): energy dispersal, "
                 "Reed-Solomon RS(204,188), the convolutional interleaver and the punctured "
                 "convolutional code, from a recorded MPEG-2 transport stream."
                 "\n\nConverts each FILE (188-byte MPEG-2 transport stream packets) into three "
                     "outputs next to it: FILE204 (Reed-Solomon coded 204-byte packets), "
                     "FILE_interleave (convolutionally interleaved; empty with --no-interleave) and "
                     "FILEIQ (punctured convolutional code, four QPSK symbols per byte, I in the high "
                     "bit of each pair). With - as FILE, reads standard input and writes only the I/Q "
                     "stream, to standard output. Outputs appear whole or not at all: each is written under a "
                 "hidden temporary name and replaces an earlier file only once every output of FILE is "
                 "complete.",
                 kProgram};
    Settings s;
    bool noScramble = false, noInterleave = false;
    std::string rate = "1/2";
    std::vector<std::string> files;
    app.add_flag("--no-scramble", noScramble, "Leave out energy dispersal (sync bytes all 0x47)");
    app.add_flag("--no-interleave", noInterleave, "Leave out the convolutional interleaver");
    app.add_option("--rate", rate, "Code rate of the convolutional code (default 1/2)")
        ->check(CLI::IsMember({"1/2", "2/3", "3/4", "5/6", "7/8"}))
        ->option_text("1/2|2/3|3/4|5/6|7/8");
    app.add_option("-o,--output-dir", s.outputs.outputDir,
                   "Write the outputs in DIR, named after each input's file name")
        ->check(CLI::ExistingDirectory)
        ->option_text("DIR");
    app.add_flag("--iq-only", s.outputs.iqOnly, "Write the I/Q output only");
    app.add_flag("-q,--quiet", s.quiet, "No progress, summary or warnings; errors only");
    app.add_flag("--verify", s.verify,
                 "Decode the I/Q output and compare it with the input: \"verified\" with the packet "
                 "count, or exit status 1 naming the first packet that differs");
    app.set_version_flag("-V,--version", VersionText("Channel coder"), "Show the version and exit");
    app.add_option("FILE", files, "Transport stream files; - for standard input")->required();
    app.footer("Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.");

    // A non-negative status ends the run at once with that status; a negative one means the run
    // goes on.
    if (const int status = kCommandLine.Parse(app, argc, argv); status >= 0) return status;
    // Checked after parsing, because it depends on two arguments together.
    if (s.verify && std::find(files.begin(), files.end(), "-") != files.end()) {
        Report("", "--verify needs files: standard input cannot be read twice (try '" + std::string(kProgram) +
                       " --help')");
        return kExitUsage;
    }
    s.options.scramble = !noScramble;
    s.options.interleave = !noInterleave;
    // The IsMember check limits rate to five spellings, so the first character alone tells them
    // apart.
    s.options.rate = static_cast<RateCode>(rate[0] - '0');  // 1/2 -> 1, ..., 7/8 -> 7
    s.interactive = isatty(STDERR_FILENO) != 0;

    RemoveTemporariesOnTerminationSignals();
    CWrittenOutputs written;
    bool allConverted = true;
    for (const auto& file : files) {
        // Standard input writes to standard output, so it cannot clash with a file written
        // earlier.
        if (file != "-") {
            if (const std::string clash = written.Clash(file, s.outputs); !clash.empty()) {
                Report("", "will not overwrite just-created " + clash + " with the conversion of " + file);
                allConverted = false;
                continue;
            }
        }
        std::vector<std::string> outputs;
        // Convert is evaluated first, so a failure does not skip the remaining files; any single
        // failure makes the exit status kExitFailed.
        allConverted = Convert(s, file, outputs) && allConverted;
        written.Add(outputs);
    }
    return allConverted ? kExitOk : kExitFailed;
}
