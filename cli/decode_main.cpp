// vardelin-decode: the converter's I/Q output back to the transport stream, to check a
// recording before it goes on the air.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "framework/file/file.h"
#include "framework/file/output_file.h"
#include "job/decode.h"
#include "terminal_progress.h"

namespace {

const CCommandLine kCommandLine{"vardelin-decode", "decode"};

struct Settings {
    ConversionOptions options;  // a packed I/Q input's
    DecodeOverrides overrides;  // what the options say over a recording's metadata
    std::string input;
    std::string output;  // empty or "-": standard output
    bool verbose = false;
    CTerminalPolicy terminal;
};

void Report(const std::string& name, const std::string& message) { kCommandLine.Report(name, message); }

std::string Summary(const DecodeReport& r) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " packets decoded, %" PRIu64 " bytes corrected, %" PRIu64
                  " packets uncorrectable, %" PRIu64 " lost, channel error rate %.2e (%" PRIu64 " of %" PRIu64 " bits)",
                  r.counts.packets, r.counts.correctedBytes, r.counts.uncorrectable, r.counts.lost,
                  r.ChannelErrorRate(), r.channelErrors, r.channelBits);
    return line;
}

// recording: the input's metadata when it is a recording of samples.
DecodeReport Run(const Settings& s, const std::optional<Recording>& recording, CFile& input, COutputFile& output) {
    const TsSink write = [&](const std::uint8_t* ts, std::size_t n) { output.Write(ts, n); };
    const auto decode = [&](ProgressSink& progress) {
        return recording ? DecodeSamples(input, *recording, write, progress)
                         : DecodePacked(input, s.options, write, progress);
    };
    const bool show = s.terminal.Interactive() && input.IsRegularFile();
    return RunWithProgress(show, s.input, show ? input.GetLength() : 0, decode);
}

// Writing over a file being decoded would destroy it: the input, and a recording's metadata
// as much as its samples.
void RefuseOutputThatIsRead(const Settings& s, const std::optional<Recording>& recording, const CFile& input) {
    CInputFiles read(input);
    if (recording) read.Add(recording->metaPath);
    if (s.output.empty() || s.output == "-") {
        CFile out;
        out.Attach(STDOUT_FILENO, "standard output");
        read.RefuseFile(out);
    } else {
        read.RefusePath(s.output);
    }
}

// Decodes the input; the exit status.
int Decode(const Settings& s) {
    const std::string name = s.input == "-" ? "standard input" : s.input;
    try {
        CFile input;
        COutputFile output;
        std::optional<Recording> recording;
        if (s.input == "-") {
            input.Attach(STDIN_FILENO, name);
        } else if (IsSigmfPath(s.input)) {
            recording = ReadRecording(s.input, s.overrides);
            input.Open(recording->dataPath, CFile::modeRead | CFile::shareDenyNone);
        } else {
            input.Open(s.input, CFile::modeRead | CFile::shareDenyNone);
        }
        RefuseOutputThatIsRead(s, recording, input);
        if (s.output.empty() || s.output == "-") {
            output.Attach(STDOUT_FILENO, "standard output");
        } else {
            output.Create(s.output, input);  // whole or not at all, and never the input itself
        }
        const DecodeReport report = Run(s, recording, input, output);
        if (report.counts.packets == 0) {  // nothing to keep: an earlier -o file stays as it was
            Report(name, "no DVB-S stream found");
            return kExitFailed;
        }
        output.Close();
        COutputFile* const outputs[] = {&output};
        CommitOutputs(outputs);
        if (s.verbose || s.terminal.Interactive())
            std::fprintf(stderr, "%s: %s\n", name.c_str(), Summary(report).c_str());
        int status = kExitOk;
        if (report.counts.lost != 0) {
            Report(name, std::to_string(report.counts.lost) +
                             " packets lost (not written: their sync byte was not the stream's)");
            status = kExitFailed;
        }
        if (report.counts.uncorrectable != 0) {
            Report(name, std::to_string(report.counts.uncorrectable) +
                             " packets could not be corrected (written with the transport error indicator set)");
            status = kExitFailed;
        }
        return status;
    } catch (...) {
        kCommandLine.ReportCurrentFailure(name);
    }
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareCommandLine(argc, argv);
    CLI::App app{
        "Decodes a DVB-S channel-coded stream back to the transport stream.\n\n"
        "INPUT is an I/Q file as vardelin-convert writes it (four QPSK symbols per byte, "
        "I in the high bit of each pair), - for standard input, or a SigMF recording of "
        "samples written by vardelin-convert --samples (FILE.sigmf-meta or "
        "FILE.sigmf-data): its metadata gives the rate, the options and the timing, "
        "and the samples go through the matched filter into the Viterbi decoder as "
        "soft decisions; --rate, --no-scramble and --no-interleave override it. The recovered "
        "188-byte packets go to standard output or to -o FILE; packets the "
        "Reed-Solomon code cannot correct are written with the transport error "
        "indicator set; packets without the stream's sync byte are left out, and an "
        "input where it never appears is not decoded. The interleaver holds back the last eleven packets of a "
        "conversion, so those never reach the I/Q output.",
        kCommandLine.Program()};
    Settings s;
    ChainChoices chain;
    app.add_option("-o,--output", s.output, "Write the transport stream to FILE; - for standard output (the default)")
        ->option_text("FILE");
    AddChainOptions(app, chain, ChainSide::kReading);
    auto* verbose = app.add_flag("-v,--verbose", s.verbose, "Report packets, corrections and the channel error rate");
    s.terminal.AddQuietOption(app);
    verbose->excludes("--quiet");
    app.set_version_flag("-V,--version", VersionText("Decoder"), "Show the version and exit");
    app.add_option("INPUT", s.input, "I/Q file, SigMF recording (.sigmf-meta or .sigmf-data); - for standard input")
        ->required();
    app.footer(
        "Exit status: 0 when every packet was recovered, 1 when no stream was found, any "
        "packet was lost or could not be corrected, or a file failed, 2 for a usage error.");

    if (const int status = kCommandLine.Parse(app, argc, argv); status >= 0) return status;
    if (IsTerminalOutput(s.output)) return kCommandLine.RefuseTerminal("transport stream");
    s.options.rate = chain.rate.value_or(kRate1_2);
    s.options.scramble = chain.scramble;
    s.options.interleave = chain.interleave;
    s.overrides.rate = chain.rate;
    s.overrides.noScramble = !chain.scramble;
    s.overrides.noInterleave = !chain.interleave;
    s.terminal.Decide();
    RemoveTemporariesOnTerminationSignals();
    return Decode(s);
}
