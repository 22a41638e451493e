// vardelin-convert: transport streams to the DVB-S channel-coded outputs, from a shell.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "cpu/code_path.h"
#include "framework/file/exceptions.h"
#include "job/conversion.h"
#include "job/decode.h"
#include "terminal_progress.h"
#include "ui/version_block.h"

namespace {

constexpr const char* kProgram = "vardelin-convert";

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct Settings {
    ConversionOptions options;
    OutputOptions outputs;
    bool quiet = false;
    bool verify = false;       // decode the I/Q output and compare it with the input
    bool interactive = false;  // standard error is a terminal: progress line and summaries
};

struct QuietSink : ProgressSink {
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPos(std::int32_t) override {}
};

void Report(const std::string& name, const std::string& message) {
    std::fprintf(stderr, "%s: %s%s%s\n", kProgram, name.c_str(), name.empty() ? "" : ": ", message.c_str());
}

void Warn(const Settings& s, const std::string& name, const ConversionSummary& summary) {
    if (s.quiet) return;
    if (!summary.looksLikeTs)
        Report(name, "warning: does not look like a 188-byte transport stream (no 0x47 sync byte every "
                     "188 bytes at the start); converted all the same");
    if (summary.trailingBytes != 0)
        Report(name, "warning: the last " + std::to_string(summary.trailingBytes) +
                         " bytes do not fill a group of eight packets and were not converted");
}

void Summarise(const Settings& s, const std::string& name, const ConversionSummary& summary, double seconds) {
    if (s.quiet || !s.interactive) return;
    std::string outputs;
    for (const auto& path : summary.outputs) outputs += (outputs.empty() ? "" : ", ") + path;
    const double rate = seconds > 0 ? static_cast<double>(summary.bytesConverted) / seconds : 0;
    std::fprintf(stderr, "%s: %s converted in %.2f s (%s/s) -> %s\n", name.c_str(),
                 HumanBytes(static_cast<double>(summary.bytesConverted)).c_str(), seconds,
                 HumanBytes(rate).c_str(), outputs.c_str());
}

ConversionSummary ConvertOne(const Settings& s, const std::string& file) {
    if (file == "-") {
        if (isatty(STDOUT_FILENO)) {
            throw std::runtime_error("refusing to write the binary I/Q stream to a terminal; redirect "
                                     "standard output to a file or a pipe");
        }
        QuietSink sink;
        return ConvertStream(STDIN_FILENO, "standard input", STDOUT_FILENO, "standard output", s.options, sink);
    }
    if (!s.interactive || s.quiet) {
        QuietSink sink;
        return RunConversion(file, s.options, s.outputs, sink);
    }
    std::error_code ec;
    const auto length = std::filesystem::file_size(file, ec);
    CTerminalProgress progress(stderr, file, ec ? 0 : length);
    try {
        auto summary = RunConversion(file, s.options, s.outputs, progress);
        progress.Clear();
        return summary;
    } catch (...) {
        progress.Clear();
        throw;
    }
}

// Decodes the I/Q output just written and compares it with the input; false when they differ.
bool Verify(const Settings& s, const std::string& file, const ConversionSummary& summary) {
    const std::string& iq = summary.outputs.back();
    QuietSink quiet;
    const VerifyResult r = VerifyConversion(file, iq, s.options, quiet);
    if (!r.ok) {
        Report(file, "verification failed: packet " + std::to_string(r.firstDifferent) + " " + r.problem);
        return false;
    }
    if (!s.quiet) {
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
bool Convert(const Settings& s, const std::string& file) {
    const std::string name = file == "-" ? "standard input" : file;
    try {
        const auto start = std::chrono::steady_clock::now();
        const ConversionSummary summary = ConvertOne(s, file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Warn(s, name, summary);
        Summarise(s, name, summary, seconds);
        return !s.verify || Verify(s, file, summary);
    } catch (const CException& e) {
        Report("", e.GetErrorMessage());
    } catch (const std::bad_alloc&) {
        Report("", CMemoryException().GetErrorMessage());
    } catch (const std::runtime_error& e) {
        Report(name, e.what());
    } catch (...) {
        Report("", "Internal application error.");
    }
    return false;
}

std::string VersionText() {
    return std::string(kProductName) + " " + kProductVersion + "\n" + kFileDescription + "\n" +
           "Channel coder: " + CodePathName(ActiveCodePath()) + " code path";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{std::string(kFileDescription) +
                     ".\n\nConverts each FILE (188-byte MPEG-2 transport stream packets) into three "
                     "outputs next to it: FILE204 (Reed-Solomon coded 204-byte packets), "
                     "FILE_interleave (convolutionally interleaved; empty with --no-interleave) and "
                     "FILEIQ (punctured convolutional code, four QPSK symbols per byte, I in the high "
                     "bit of each pair). With - as FILE, reads standard input and writes only the I/Q "
                     "stream, to standard output.",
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
    app.set_version_flag("-V,--version", VersionText(), "Show the version and exit");
    app.add_option("FILE", files, "Transport stream files; - for standard input")->required();
    app.footer("Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (try '%s --help')\n", kProgram, e.what(), kProgram);
        return kExitUsage;
    }

    if (s.verify && std::find(files.begin(), files.end(), "-") != files.end()) {
        std::fprintf(stderr, "%s: --verify needs files: standard input cannot be read twice (try '%s --help')\n",
                     kProgram, kProgram);
        return kExitUsage;
    }
    s.options.scramble = !noScramble;
    s.options.interleave = !noInterleave;
    s.options.rate = static_cast<RateCode>(rate[0] - '0');  // 1/2 -> 1, ..., 7/8 -> 7
    s.interactive = isatty(STDERR_FILENO) != 0;

    bool allConverted = true;
    for (const auto& file : files) allConverted = Convert(s, file) && allConverted;
    return allConverted ? kExitOk : kExitFailed;
}
