// vardelin-convert: transport streams to the DVB-S channel-coded outputs, from a shell.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/device_options.h"
#include "coder/code_rate.h"
#include "framework/file/exceptions.h"
#include "framework/file/file.h"
#include "framework/file/output_file.h"
#include "framework/file/utf8_path.h"
#include "job/conversion.h"
#include "s2/modcod.h"
#include "s2/pl_framer.h"
#include "job/decode.h"
#include "job/live_priority.h"
#include "job/udp_relay.h"
#include "framework/net/udp_input.h"
#include "ts/retimer.h"
#include "version/version.h"
#include "cli/terminal_progress.h"

namespace {

// The name every message begins with, and with the product version the recorder text written into
// the samples' metadata by SampleSettings.
constexpr const char* kProgram = "vardelin-convert";
// One reporter for the whole program, const, so only its const methods are used; "convert" is the
// verb its hint about file names beginning with a dash uses.
const CCommandLine kCommandLine{kProgram, "convert"};

struct Settings {
    ConversionOptions options;
    std::optional<S2TransmitterOptions> s2;  // --standard dvb-s2
    OutputOptions outputs;
    // Zero is how every later check (WarnOfRate, Summarise, SampleSettings, --fill,
    // --encoder-hint) tells that no channel rate is known, so a real rate is never zero: ParseRate
    // only accepts rates above 0.
    std::uint64_t symbolRate = 0;  // --symbol-rate, 0 when not given
    bool verify = false;           // decode the I/Q output and compare it with the input
    bool verbose = false;          // -v: the live figures as they go, and the summary
    CTerminalPolicy terminal;
};

// Messages not tied to one file pass an empty name and come out as "vardelin-convert: message".
void Report(const std::string& name, const std::string& message) { kCommandLine.Report(name, message); }

// Nothing here is printed with --quiet; errors are reported elsewhere and are not affected.
void Warn(const Settings& s, const std::string& name, const ConversionSummary& summary) {
    if (s.terminal.Quiet()) return;
    // An empty input returns at once, so it is never also called "not a transport stream" or given
    // a trailing-bytes warning.
    if (summary.bytesRead == 0) {
        Report(name, "warning: the input is empty: the outputs hold nothing");
        return;
    }
    // A stream that fails the sync check is still converted; the warning only tells the user why a
    // receiver may not lock.
    if (!summary.looksLikeTs)
        Report(name,
               "warning: does not look like a 188-byte transport stream (no 0x47 sync byte every "
               "188 bytes at the start); converted all the same");
    // The unit named depends on the path taken: with --fill or DVB-S2 the leftover is less than
    // one 188-byte packet, on plain DVB-S less than a group of eight packets.
    if (summary.trailingBytes != 0)
        Report(name, "warning: the last " + std::to_string(summary.trailingBytes) + " bytes do not fill " +
                         (summary.fill || s.s2 ? "a packet" : "a group of eight packets") + " and were not converted");
}

// The channel of --symbol-rate and the coding chosen.
CChannelClock Channel(const Settings& s) { return ChannelOf(s.symbolRate, s.options, s.s2 ? &*s.s2 : nullptr); }

// The channel's useful bit rate: Rs x 2 x CR x 188/204, or DVB-S2's per frame.
double UsefulBitRate(const Settings& s) { return Channel(s).UsefulBitRate(); }

// The stream's own rate against the channel's: a mismatch plays too fast or too slow. Filling
// the channel makes them match.
void WarnOfRate(const Settings& s, const std::string& name, const ConversionSummary& summary) {
    // No check is possible without a channel (symbol rate 0) or without data, and with --fill the
    // output is restamped onto the channel, so both rates agree by construction.
    if (s.terminal.Quiet() || s.symbolRate == 0 || summary.bytesConverted == 0 || summary.fill) return;
    // Computed once here; the else branch below rebuilds the channel only because it also needs
    // its name and ratio.
    const double ru = UsefulBitRate(s);
    // Without PCRs the stream has no clock of its own, so only a note is given, never a warning.
    if (!summary.sawPcr) {
        Report(name,
               "note: the stream carries no PCR, so its own rate cannot be checked against the channel's " + Mbits(ru));
        return;
    }
    if (!summary.tsBitRate) return;  // PCRs less than 0.1 s apart: too short to tell
    // The PCR-derived rate is present here, so dereferencing the optional is valid.
    const double ts = *summary.tsBitRate;
    // A tolerance of half a percent of the channel's rate: with Ru = 2,000,000 bit/s, a stream
    // measured at 2,008,000 passes silently, one at 2,012,000 is warned about.
    if (std::fabs(ts - ru) <= 0.005 * ru) return;
    // A stream faster than the channel (ts > ru) arrives more slowly than it was muxed, hence "too
    // slowly"; the opposite case is "too fast".
    std::string text = "warning: the stream is muxed at " + Mbits(ts) + " (from its PCRs) but the channel carries " +
                       Mbits(ru) + "; a receiver would play it too " + (ts > ru ? "slowly" : "fast") + ". ";
    // Only this branch suggests a higher symbol rate, because a slower stream is handled by --fill
    // or a remux instead.
    if (ts > ru) {
        // Remuxing it to a lower rate would make an invalid stream (its PES late for their DTS):
        // only a faster channel or a new encoding carries it.
        const CChannelClock channel = Channel(s);
        // The stream's rate is rounded up to whole bits before LowestSymbolRate is asked, together
        // with the channel's Ratio(), for the symbol rate it suggests with --fill.
        const std::uint64_t lowest = LowestSymbolRate(static_cast<std::uint64_t>(std::ceil(ts)), channel.Ratio());
        // DVB-S names its code rate after "rate ", as in "rate 3/4", while a DVB-S2 channel's name
        // stands alone.
        text += "This channel carries at most " + Mbits(ru) + ": --symbol-rate " + std::to_string(lowest) +
                " --fill carries it at " + (s.s2 ? "" : "rate ") + channel.Name() + ", or encode it again below " +
                Mbits(ru) + " (--encoder-hint says how)";
    } else {
        // The suggested ffmpeg -muxrate is the channel's useful rate rounded to whole bits per
        // second, e.g. Ru = 2,304,000.4 gives -muxrate 2304000.
        text += "Add --fill, which restamps it onto the channel, or remux it to the channel's rate, e.g. ffmpeg -i "
                "IN -c copy -muxrate " +
                std::to_string(static_cast<long long>(std::llround(ru))) + " -f mpegts OUT";
    }
    Report(name, text);
}

// What filling the channel did: "in 0.286 Mbit/s, channel 0.307 Mbit/s, 6.9% null packets
// made, largest PCR correction 0.041 ms".
std::string FillFigures(const FillReport& r) {
    // Percentage of output packets that are nulls made by filling, guarded so an empty output
    // reads 0 rather than dividing by zero: 69 made of 1000 out gives 6.9%.
    const double nulls =
        r.packetsOut == 0 ? 0 : 100.0 * static_cast<double>(r.nullsMade) / static_cast<double>(r.packetsOut);
    // snprintf truncates rather than overruns if the figures ever exceed the buffer; the optional
    // parts are appended as std::string afterwards.
    char text[256];
    // A file is retimed by its own clock, hence " (from its clock)" after the input rate; a live
    // input's rate is measured as it arrives, so nothing is added.
    std::snprintf(text, sizeof text,
                  "input %s%s, channel %s, %.1f%% null packets made, largest PCR correction %.3f ms",
                  Mbits(r.inputBitRate).c_str(), r.live ? "" : " (from its clock)", Mbits(r.channelBitRate).c_str(),
                  nulls, static_cast<double>(r.largestCorrection) / 27e3);
    std::string figures = text;
    // Counted only when filling had to drop the input's own null packets to keep pace with the
    // channel.
    if (r.inputNullsDropped != 0)
        figures += ", " + std::to_string(r.inputNullsDropped) + " of the input's null packets left out to keep up";
    // The pacing, latency and priority figures exist only for a live input; a file's report stops
    // before them.
    if (r.live) {
        if (r.pcrPacketsMade != 0) figures += ", " + std::to_string(r.pcrPacketsMade) + " PCR packets made";
        if (r.packetsDropped != 0)
            figures += ", " + std::to_string(r.packetsDropped) + " packets dropped past --max-latency";
        // The pacing text is short and fixed apart from the backlog, so 96 bytes hold it.
        char paced[96];
        std::snprintf(paced, sizeof paced, ", paced by %s (%.0f ms waiting)",
                      r.pacedByConsumer ? "the transmitter" : "the wall clock", r.backlogMs);
        figures += paced;
        // The lead is reported in whole milliseconds, rounded; it appears only when the reader ran
        // low and the lead was raised.
        if (r.leadRaisedMs > 0) figures += ", --lead raised to " + std::to_string(std::lround(r.leadRaisedMs)) + " ms (the reader ran low)";
        // The priority text is the one TakeLivePriority produced for this run, appended as given.
        if (!r.priority.empty()) figures += ", " + r.priority;
    }
    return figures;
}

// -v shows the fill figures even when standard error is not a terminal; every other line of the
// summary appears only on a terminal.
void Summarise(const Settings& s, const std::string& name, const ConversionSummary& summary, double seconds) {
    if (summary.fill && (s.verbose || s.terminal.Interactive()))
        std::fprintf(stderr, "%s: filled the channel: %s\n", name.c_str(), FillFigures(*summary.fill).c_str());
    // Scripts reading standard error from a pipe or file see no summary at all, only warnings and
    // errors.
    if (!s.terminal.Interactive()) return;
    std::string outputs;
    // Paths are joined with ", " so several outputs fit on one line after the arrow.
    for (const auto& path : summary.outputs) outputs += (outputs.empty() ? "" : ", ") + path;
    // A conversion too fast for the clock to register reports 0 bytes per second rather than
    // dividing by zero.
    const double rate = seconds > 0 ? static_cast<double>(summary.bytesConverted) / seconds : 0;
    std::fprintf(stderr, "%s: %s converted in %.2f s (%s/s) -> %s\n", name.c_str(),
                 HumanBytes(static_cast<double>(summary.bytesConverted)).c_str(), seconds, HumanBytes(rate).c_str(),
                 outputs.c_str());
    // The symbol and sample counts only mean something when samples were written.
    if (s.outputs.samples)
        std::fprintf(stderr, "%s: %llu symbols, %llu samples\n", name.c_str(),
                     static_cast<unsigned long long>(summary.symbols),
                     static_cast<unsigned long long>(summary.samples));
    // Printed whenever --symbol-rate was given, recomputing the channel's rate from the settings.
    if (s.symbolRate != 0)
        std::fprintf(stderr, "%s: useful bit rate of the channel: %s at %llu S/s\n", name.c_str(),
                     Mbits(UsefulBitRate(s)).c_str(), static_cast<unsigned long long>(s.symbolRate));
}

// What came over the network: "1234 datagrams (RTP), 2 lost".
std::string UdpFigures(const CUdpRelay& udp) {
    // Datagram, RTP and loss figures come straight from the relay's counters at the moment of the
    // call, so a live report shows them as they stand.
    std::string text = std::to_string(udp.Datagrams()) + " datagrams" + (udp.Rtp() ? " (RTP)" : "") + ", " +
                       std::to_string(udp.Lost()) + " lost";
    // Datagrams that were not a transport stream are listed only when there were any.
    if (udp.Rejected() != 0) text += ", " + std::to_string(udp.Rejected()) + " not TS";
    return text;
}

// Live, the figures go to standard error as they come: a line each with -v, otherwise one
// line redrawn in place on a terminal.
FillOptions LiveReporting(const Settings& s, const std::string& name, const CUdpRelay* udp = nullptr) {
    // Dereferences s.outputs.fill, so it may only be called after main has set it; every caller
    // checks for --fill first.
    FillOptions fill = *s.outputs.fill;
    // -v prints one line per report, otherwise a terminal gets one line redrawn in place; when
    // neither applies no report callback is set and the conversion reports nothing live.
    const bool lines = s.verbose, redrawn = !s.verbose && s.terminal.Interactive();
    if (lines || redrawn) {
        // Everything is captured by value, udp as a raw pointer: the relay must outlive the
        // conversion that calls this, as it does in ConvertOne, where it lives on the stack across
        // ConvertStream.
        fill.report = [=](const FillReport& r) {
            std::string figures = FillFigures(r);
            if (udp != nullptr) figures += ", " + UdpFigures(*udp);
            // In redrawn mode, "\r\033[K" returns to the start of the line and erases it, and no
            // newline follows, so the next report overwrites this one.
            std::fprintf(stderr, lines ? "%s: live: %s\n" : "\r\033[K%s: live: %s", name.c_str(), figures.c_str());
            // Flushed at once so each figure appears when it is reported, not when a buffer fills.
            std::fflush(stderr);
        };
    }
    // With --quiet, no warn callback is set, so filling's warnings are dropped.
    if (!s.terminal.Quiet()) fill.warn = [=](const std::string& text) {
        // Erases the redrawn progress line first, so the warning does not start halfway across it;
        // the next report draws the line again below.
        if (redrawn) std::fputs("\r\033[K", stderr);
        Report(name, "warning: " + text);
    };
    return fill;
}

ConversionSummary ConvertOne(const Settings& s, const std::string& file) {
    // The display name used in every message about this input.
    const std::string name = file == "-" ? "standard input" : file;
    if (IsUdpAddress(file)) {
        // A network input is live, like a pipe, written to standard output; it ends when the
        // program is stopped.
        CUdpRelay udp(file);
        udp.StopOnTerminationSignals();  // Ctrl-C sends what was received, then ends
        // A network input is always live, so when --fill is given it always asks for live
        // priority, and its report adds the relay's datagram figures.
        std::optional<FillOptions> fill;
        if (s.outputs.fill) {
            fill = LiveReporting(s, name, &udp);
            fill->priority = TakeLivePriority();
        }
        // Streams have no known length, so the sink shows nothing; their live figures come from
        // the fill report instead.
        CQuietProgress sink;
        // The relay's read end is used as an ordinary descriptor, read like standard input and
        // written to standard output.
        ConversionSummary summary = ConvertStream(udp.ReadEnd(), file, STDOUT_FILENO, "standard output", s.options,
                                                  sink, s.outputs.samples ? &*s.outputs.samples : nullptr,
                                                  fill ? &*fill : nullptr);
        // Called after the conversion ends: a failure in the relay is raised here as an exception
        // and then reported by Convert.
        udp.RethrowFailure();
        // Only a loss is worth a warning; otherwise the figures appear only in the live report.
        if (udp.Lost() != 0 && !s.terminal.Quiet()) Report(name, "warning: " + UdpFigures(udp));
        return summary;
    }
    // A file path gets the same fill reporting as a stream, but no network figures.
    std::optional<FillOptions> fill;
    if (s.outputs.fill) fill = LiveReporting(s, name);
    if (file == "-") {
        // Live: what the system allows to keep up under load, said in the live report.
        struct stat st;
        // Standard input redirected from a regular file is read at disk speed, not live, so it
        // asks for no live priority; a pipe, socket or device does, and so does an input fstat
        // cannot examine.
        if (fill && !(fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode))) fill->priority = TakeLivePriority();
        CQuietProgress sink;
        ConversionSummary summary =
            ConvertStream(STDIN_FILENO, "standard input", STDOUT_FILENO, "standard output", s.options, sink,
                          s.outputs.samples ? &*s.outputs.samples : nullptr, fill ? &*fill : nullptr);
        // A report with no -v means the redrawn line is in use; erasing it leaves the warnings and
        // the summary that follow on a clean line.
        if (fill && fill->report && !s.verbose) std::fputs("\r\033[K", stderr);
        return summary;
    }
    // Copied, so this file's fill options with their reporting callbacks stay local to this
    // conversion.
    OutputOptions outputs = s.outputs;
    outputs.fill = fill;
    std::error_code ec;
    // The error_code form never throws: when the size cannot be read, for a pipe or device path
    // for instance, the progress display is given 0 as its total.
    const auto length = std::filesystem::file_size(Utf8Path(file), ec);
    // The progress display is shown only on an interactive terminal; the lambda runs the
    // conversion itself, with outputs written under hidden temporaries as the help text describes.
    return RunWithProgress(s.terminal.Interactive(), file, ec ? 0 : length,
                           [&](ProgressSink& progress) { return RunConversion(file, s.options, outputs, progress); });
}

// Whether a failure may have come after outputs were started: all but the input's own
// refusal to open, where saying so would only add noise.
bool OutputsWereStarted(const std::string& file, const CException& e) {
    // Any failure that is not a file exception, or a file exception about some other file such as
    // an output, counts as having started the outputs.
    const auto* fe = dynamic_cast<const CFileException*>(&e);
    if (fe == nullptr || fe->GetFileName() != file) return true;
    // These causes all mean the input itself could not be opened, before any output was begun, so
    // no "nothing was replaced" line follows.
    for (const CFileException::Cause refusal :
         {CFileException::fileNotFound, CFileException::badPath, CFileException::accessDenied,
          CFileException::tooManyOpenFiles, CFileException::isFolder, CFileException::nameTooLong,
          CFileException::deviceName})
        if (fe->GetCause() == refusal) return false;
    return true;
}

// Decodes the I/Q output just written and compares it with the input; false when they differ.
bool Verify(const Settings& s, const std::string& file, const ConversionSummary& summary) {
    // The last path the summary lists is taken as the I/Q or sample output; Verify is reached only
    // for files, since main refuses --verify with a stream.
    const std::string& iq = summary.outputs.back();
    CQuietProgress quiet;
    // The comparison decodes the output with the same coding options, quietly, since its progress
    // would only interrupt the converted file's summary.
    const VerifyResult r = VerifyConversion(file, iq, s.options, quiet);
    // Nothing compared is nothing verified.
    if (r.expected == 0) {
        // Whole packets converted, e.g. 1000 bytes give 5 packets (940 bytes) and 60 trailing
        // bytes.
        const std::uint64_t packets = summary.bytesConverted / kTsPacketSize;
        // The two causes differ: no complete group of 8 packets at all, or packets that exist but
        // all stay inside the interleaver.
        Report(file, "verification failed: nothing to verify: " +
                         (packets == 0 ? std::string("the input holds no whole group of 8 packets")
                                       : "none of its " + std::to_string(packets) +
                                             " packets reaches the I/Q output (the interleaver keeps the last " +
                                             std::to_string(kInterleaverHeldPackets) + ")"));
        return false;
    }
    // firstDifferent and problem locate and describe the first packet that does not decode back to
    // the input.
    if (!r.ok) {
        Report(file, "verification failed: packet " + std::to_string(r.firstDifferent) + " " + r.problem);
        return false;
    }
    if (!s.terminal.Quiet()) {
        const std::uint64_t converted = summary.bytesConverted / kTsPacketSize;
        std::string held;
        // Packets converted but not verified are the tail the outputs never reach: 100 converted
        // and 89 verified print "the last 11 never reach the outputs".
        if (r.packets < converted)
            held = "; the last " + std::to_string(converted - r.packets) + " never reach the outputs";
        std::fprintf(stderr, "%s: verified %llu packets (%s decoded back to the input%s)\n", file.c_str(),
                     static_cast<unsigned long long>(r.packets), iq.c_str(), held.c_str());
    }
    return true;
}

// Converts one file; false when it failed, its message already on standard error.
// outputs: the paths written, when it succeeded.
bool Convert(const Settings& s, const std::string& file, std::vector<std::string>& outputs) {
    // The same display name as ConvertOne, so its messages and the ones here agree.
    const std::string name = file == "-" ? "standard input" : file;
    try {
        // Timing covers the whole conversion, including opening the outputs and the hidden
        // temporaries becoming the final files.
        const auto start = std::chrono::steady_clock::now();
        const ConversionSummary summary = ConvertOne(s, file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Warnings come before the summary, so the summary's figures are the last thing printed
        // for the file.
        Warn(s, name, summary);
        WarnOfRate(s, name, summary);
        Summarise(s, name, summary, seconds);
        // A network stream stopped by a signal has had its summary printed; the signal the relay
        // recorded is then handed to EndAsTheSignalAsked, so later files are not converted.
        if (IsUdpAddress(file) && UdpStopSignal() != 0) EndAsTheSignalAsked(UdpStopSignal());
        // Streams write to standard output, so only files record paths for the clash check in
        // main.
        if (file != "-" && !IsUdpAddress(file)) outputs = summary.outputs;
        // Without --verify success is the conversion's alone; with it a mismatch also makes the
        // file count as failed, so main exits 1.
        return !s.verify || Verify(s, file, summary);
    } catch (const CException& e) {
        // The file layer's exceptions name their own file; other failures are reported against
        // this input.
        kCommandLine.ReportCurrentFailure(name);
        // Only when true: a commit that could not undo itself says what it replaced instead.
        if (file != "-" && !IsUdpAddress(file) && OutputsWereStarted(file, e) && dynamic_cast<const COutputsReplacedException*>(&e) == nullptr)
            Report(name, "nothing was replaced: earlier outputs are as they were");
    } catch (...) {
        // Anything else thrown is reported the same way and the file counts as failed, so one bad
        // input does not stop the others.
        kCommandLine.ReportCurrentFailure(name);
    }
    // Reached only after a catch: the try block always returns.
    return false;
}

// The outputs this run has written, so that a later input of the same file name (two
// folders, one -o) does not silently replace them.
class CWrittenOutputs {
public:
    // The first of input's outputs that this run already wrote for another input, or "".
    std::string Clash(const std::string& input, const OutputOptions& outputs) const {
        // Every path this input would write is compared by file identity rather than by its text,
        // so two spellings of the same file still clash.
        for (const auto& path : OutputPaths(input, outputs).All()) {
            FileIdentity id;
            // A path with no identity, such as one not yet created, cannot be one this run wrote,
            // so it is skipped.
            if (!IdentityOfPath(path, id)) continue;
            for (const auto& written : m_written)
                if (written == id) return path;
        }
        return "";
    }
    // Called for every input, including failed ones, whose list of outputs is then empty.
    void Add(const std::vector<std::string>& paths) {
        for (const auto& path : paths) {
            std::error_code ec;
            FileIdentity id;
            // Identities are taken after the conversion, of the files now in place; anything not a
            // regular file is left out.
            if (std::filesystem::is_regular_file(Utf8Path(path), ec) && IdentityOfPath(path, id)) m_written.push_back(id);
        }
    }

private:
    // A plain list, scanned once for each output path of each later input.
    std::vector<FileIdentity> m_written;
};

// A plain decimal number ("4", "0.35"): digits, then perhaps a point and more digits; no
// sign, space, exponent or other base. value is set when it is one.
bool ParsePlainDecimal(const std::string& text, double& value) {
    // Returns the index just past the run of digits starting at from; from itself when there are
    // none.
    const auto digits = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end;
    };
    std::size_t end = digits(0);
    // At least one digit must come first, so ".5" is refused.
    if (end == 0) return false;
    if (end < text.size() && text[end] == '.') {
        const std::size_t point = end;
        end = digits(point + 1);
        // A point must be followed by a digit, so "5." is refused.
        if (end == point + 1) return false;
    }
    // Anything left after the number, as in "1.2.3", "2M" or "4 ", is refused.
    if (end != text.size()) return false;
    // stod only sees text already checked to be digits with at most one point, so it cannot throw
    // here.
    value = std::stod(text);
    return true;
}

// A rate in whole symbols, samples or bits per second; false when text is not one.
bool ParseWholeRate(const std::string& text, std::uint64_t& rate) {
    // ParseRate's whole-unit mode keeps no fraction, so the cast below loses nothing: "333k" gives
    // 333000.
    const std::optional<double> parsed = ParseRate(text, RateUnits::kWhole);
    // rate is left untouched when the text is not a rate.
    if (parsed) rate = static_cast<std::uint64_t>(*parsed);
    return parsed.has_value();
}

// The sample options from the command line; an error text when they do not fit together.
// sampleRate, symbolRate: the texts given, if any.
std::string SampleSettings(Settings& s, const std::string& format, int sps, bool spsGiven,
                           const std::optional<std::string>& sampleRate, const std::optional<std::string>& symbolRate,
                           double rolloff, double backoff, bool modemOptionGiven) {
    // Parsed first and into s.symbolRate even without --samples, because --fill, the rate checks
    // and the summary need it too.
    if (symbolRate && !ParseWholeRate(*symbolRate, s.symbolRate))
        return "--symbol-rate: '" + *symbolRate + "' is not a rate in symbols per second (e.g. 333000, 333k, 2M)";
    // No --samples means no sample output; the modem options then have nothing to shape and are
    // refused together.
    if (format.empty()) {
        if (modemOptionGiven) return "--sps, --sample-rate, --rolloff and --backoff need --samples";
        return {};
    }
    SampleOptions samples;
    // The format is known to parse: --samples checks it, and for a device main fills in a transmit
    // format's own name.
    samples.modulator.format = *ParseSampleFormat(format);
    // Beyond this every sample rounds to zero: a silent output that looks like success. The
    // limit is checked as it is stated, to a tenth of a dB.
    if (const double most = std::floor(MaxBackoffDb(samples.modulator.format) * 10) / 10; backoff > most) {
        char text[160];
        std::snprintf(text, sizeof text, "--backoff: at most %.1f dB with %s; below that level every sample is zero",
                      most, format.c_str());
        return text;
    }
    samples.modulator.rolloff = rolloff;
    samples.modulator.backoffDb = backoff;
    // The recorder text is the program's name and the product version.
    samples.recorder = std::string(kProgram) + " " + kProductVersion;
    // With --sample-rate, both rates are real, so the metadata can state them; --sps cannot also
    // be given.
    if (sampleRate) {
        if (spsGiven) return "--sps and --sample-rate exclude each other";
        if (s.symbolRate == 0) return "--sample-rate needs --symbol-rate";
        if (!ParseWholeRate(*sampleRate, samples.modulator.sampleRate))
            return "--sample-rate: '" + *sampleRate + "' is not a rate in samples per second (e.g. 2M, 2664000)";
        samples.modulator.symbolRate = s.symbolRate;
        samples.ratesKnown = true;
    } else {
        // Without a symbol rate the rates only express the ratio, sps samples to 1 symbol, and
        // stay marked as unknown.
        samples.modulator.sampleRate = static_cast<std::uint64_t>(sps);
        samples.modulator.symbolRate = 1;
        if (s.symbolRate != 0) {
            // With both, e.g. 4 sps at 333000 S/s, the sample rate is 1,332,000 samples per
            // second.
            samples.modulator.sampleRate = static_cast<std::uint64_t>(sps) * s.symbolRate;
            samples.modulator.symbolRate = s.symbolRate;
            samples.ratesKnown = true;
        }
    }
    // The modulator's own check runs last, on the settings as they will be used.
    if (std::string error = ModulatorConfigError(samples.modulator, true); !error.empty()) return error;
    // Copies s.s2 into the sample options, so StandardSettings must already have run; main calls
    // it first.
    samples.s2 = s.s2;
    s.outputs.samples = samples;
    return {};
}

// A stated input rate this many times below the channel's fills the output with that many null
// packets for each of the input's: a typo ("1" for "1M") more likely than a wish.
constexpr std::uint64_t kMostNullsPerPacket = 100;

// The refusal of a --ts-rate of bits per second far below the channel's, with what it would
// make of the first file; "" when the rate is not that low.
std::string TsRateTypo(const Settings& s, std::uint64_t bits, const std::vector<std::string>& files) {
    // How many times the stated rate falls below the channel's: Ru of 2,000,000 bit/s and
    // --ts-rate 1000 give 2000, which is above the limit of 100 and refused.
    const double times = UsefulBitRate(s) / static_cast<double>(bits);
    // Up to 100 times below the channel's rate is accepted without comment.
    if (times <= static_cast<double>(kMostNullsPerPacket)) return {};
    char text[400];
    std::snprintf(text, sizeof text,
                  "--ts-rate %llu bit/s is %.0f times below the channel's %s: the output would be about %.0f times "
                  "the size of the input",
                  static_cast<unsigned long long>(bits), times, Mbits(UsefulBitRate(s)).c_str(), times);
    std::string error = text;
    // An estimate of the I/Q size is given only for DVB-S; for DVB-S2 the list is empty and no
    // file is looked at.
    for (const std::string& file : s.s2 ? std::vector<std::string>{} : files) {
        std::error_code ec;
        // Standard input and files whose size cannot be read are skipped; the first file with a
        // size is used, then the loop stops.
        const auto length = file == "-" ? 0 : std::filesystem::file_size(Utf8Path(file), ec);
        if (ec || length == 0) continue;
        // I/Q: 204/188 for the Reed-Solomon code, then the inverse of the code rate.
        const double iq = static_cast<double>(length) * times * kRsPacketSize / kTsPacketSize /
                          FindCodeRate(s.options.rate)->Fraction();
        // A 1,000,000-byte input filled 200 times over, coded at 1/2, gives 1e6 × 200 × 204/188 /
        // 0.5, about 434 MB of I/Q.
        error += " (" + HumanBytes(iq) + " of I/Q for " + HumanBytes(static_cast<double>(length)) + " of " + file + ")";
        break;
    }
    // The advice to add --allow-low-ts-rate is always appended; main only returns this text as an
    // error when that flag was not given.
    return error + "; a rate is in bits per second (e.g. 286k); if it is meant, add --allow-low-ts-rate";
}

// Refuses anything but a plain decimal number from low to high (whole: without a point),
// naming what it should be (e.g. "a whole number of samples per symbol, 2..64").
CLI::Validator PlainNumber(double low, double high, const std::string& what, bool whole = false) {
    // The empty description keeps CLI11 from adding anything after the option's own text in
    // --help.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            // A whole number must have no point at all, so "--sps 4.0" is refused even though its
            // value is whole.
            const bool fits = !(whole && text.find('.') != std::string::npos);
            // Bounds are inclusive: PlainNumber(1, 64, ...) accepts both "1" and "64".
            if (fits && ParsePlainDecimal(text, value) && value >= low && value <= high) return {};
            return "'" + text + "' is not " + what;
        },
        "");
}

// A duration in milliseconds: "40ms", "1.5s", or a plain number of milliseconds; false when
// text is not one.
bool ParseMilliseconds(std::string text, std::chrono::milliseconds& value) {
    // Milliseconds unless an "s" suffix scales by 1000: "40ms" is 40, "1.5s" is 1500, "40" is 40.
    double scale = 1;
    // "ms" is checked before "s" because it also ends in 's'; "ms" alone is too short to strip and
    // then fails to parse.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        text.resize(text.size() - 2);
    } else if (text.size() > 1 && text.back() == 's') {
        text.pop_back();
        scale = 1000;
    }
    double number = 0;
    if (!ParsePlainDecimal(text, number)) return false;
    const double ms = number * scale;
    // Limits are an hour and a whole number of milliseconds: "0.0005s" is refused, and the small
    // tolerance absorbs the rounding of a scaled decimal such as "0.3s".
    if (ms > 3.6e6 || std::fabs(ms - std::round(ms)) > 1e-9) return false;
    value = std::chrono::milliseconds(static_cast<long long>(std::llround(ms)));
    return true;
}

// The live options' limits: a lead below a few ms is gone at the first hiccup of a loaded
// machine; a PCR interval below 20 ms spends a slow channel on PCR packets, above 100 ms
// breaks the standard's limit; a latency bound must leave room for the lead.
constexpr std::chrono::milliseconds kLeastLead{10}, kMostLead{2000};
// These bounds, with --max-latency's, are applied by main's time-option loop, inclusive at both
// ends.
constexpr std::chrono::milliseconds kLeastPcrInterval{20}, kMostPcrInterval{100};
// --max-latency may be 0 (nothing dropped) up to one minute.
constexpr std::chrono::milliseconds kMostMaxLatency{60000};

// What an encoder must produce to fit this channel, and an ffmpeg command line that does.
// The mux runs at 95 % of Ru: room for the crystal's error and for the PCR packets filling
// adds. Audio is MPEG-1 layer II, which every DVB receiver plays; video is H.264 in what
// remains once the tables, the headers and the encoder's overshoot are counted.
void PrintEncoderHint(const Settings& s, const std::string& callsign) {
    // The hint uses the channel of --symbol-rate and the coding chosen, DVB-S or DVB-S2.
    const CChannelClock channel = Channel(s);
    const double ru = channel.UsefulBitRate();
    // The mux rate is floored to whole kbit/s: Ru of 307,000 gives 291,650, printed as 291000.
    const auto mux = static_cast<long long>(std::floor(ru * 0.95 / 1000)) * 1000;
    // Audio gets 48 kbit/s in mono below 500 kbit/s of Ru, 64 kbit/s below 1.5 Mbit/s, otherwise
    // 128 kbit/s.
    const int audio = ru < 500e3 ? 48 : ru < 1.5e6 ? 64 : 128;
    const bool mono = ru < 500e3;
    // The tables (PAT and PMT ten times a second, SDT) take about 33 kbit/s, packet and PES
    // headers 4 %, and an encoder told a rate overshoots it by up to 15 % (x264 gave 322
    // kbit/s of TS for a budget that added up to 291).
    const auto video = static_cast<long long>(
        std::floor((static_cast<double>(mux) * 0.96 - 33000 - audio * 1050.0) * 0.85 / 1000));
    const std::string symbolRate = std::to_string(static_cast<unsigned long long>(s.symbolRate));
    std::printf("Channel: %s S/s at %s%s carries Ru = %s of transport stream, and no more.\n", symbolRate.c_str(),
                s.s2 ? "DVB-S2 " : "rate ", channel.Name().c_str(), Mbits(ru).c_str());
    // Below 32 kbit/s, or negative on a very slow channel, no encoder settings are printed.
    if (video < 32) {
        std::printf("That leaves no room for video: choose a higher symbol rate or code rate.\n");
        return;
    }
    std::printf(
        "An encoder that fits it muxes at a constant rate below Ru, with PCRs at least every 40 ms:\n"
        "  mux rate    %lld bit/s (95 %% of Ru: room for clock error and for PCR packets)\n"
        "  video       %lld kbit/s H.264, constant (maxrate and a buffer of half a second)\n"
        "  audio       %d kbit/s MPEG-1 layer II%s\n"
        "  overhead    the rest: tables, PES and packet headers\n"
        "ffmpeg, from a camera or a file played in real time (replace INPUT):\n",
        mux, video, audio, mono ? ", mono" : "");
    // The buffer is half the video rate, half a second of video as the printed budget says.
    std::string command = "ffmpeg -re -i INPUT -c:v libx264 -preset veryfast -tune zerolatency -g 50 -b:v " +
                          std::to_string(video) + "k -maxrate " + std::to_string(video) + "k -bufsize " +
                          std::to_string(video / 2) + "k -c:a mp2 -b:a " + std::to_string(audio) + "k" +
                          (mono ? " -ac 1" : "") + " -ar 48000 -f mpegts -muxrate " + std::to_string(mux) +
                          " -pcr_period 40";
    // The callsign has been checked by IsCallsign, so it stands unquoted in the printed line.
    if (!callsign.empty())
        command += " -metadata service_provider=" + callsign + " -metadata service_name=" + callsign;
    // The printed pipeline feeds ffmpeg's standard output to this program through "-".
    std::string convert = " - | vardelin-convert --fill --symbol-rate " + symbolRate;
    if (s.s2) {
        std::string modulation = S2ConstellationName(s.s2->constellation);
        // The constellation name is lowered to the spelling --modulation accepts, e.g. "8psk".
        for (char& c : modulation) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        convert += " --standard dvb-s2 --modulation " + modulation + " --rate " + S2RateInfo(s.s2->rate).name;
        // Options at their defaults (normal frames, no pilots) are left out of the printed
        // command.
        if (s.s2->frameSize == S2FrameSize::Short) convert += " --frames short";
        if (s.s2->pilots) convert += " --pilots";
        std::printf("  %s%s --samples cs8 - | TRANSMITTER\n", command.c_str(), convert.c_str());
        return;
    }
    // --rate is printed only when it is not 1/2.
    if (s.options.rate != kRate1_2) convert += std::string(" --rate ") + FindCodeRate(s.options.rate)->name;
    // For DVB-S the printed command adds --iq-only, so only the I/Q stream, as samples, goes to
    // the transmitter.
    std::printf("  %s%s --samples cs8 --iq-only - | TRANSMITTER\n", command.c_str(), convert.c_str());
}

// A callsign as a service name: letters, digits, '/' and '-', as callsigns are written; so
// that it can stand unquoted in the command line printed.
bool IsCallsign(const std::string& text) {
    // Between 1 and 20 characters: "G4ABC/P" is accepted, "G4 ABC" or an empty text refused.
    if (text.empty() || text.size() > 20) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '-') return false;
    return true;
}


// "3/5, 2/3, 3/4, 5/6, 8/9, 9/10": the rates DVB-S2 has for a constellation.
std::string S2RatesOf(S2Constellation c) {
    // Rates are listed in the order kS2Modcods holds them, one for each entry with this
    // constellation.
    std::string rates;
    for (const S2ModcodInfo& m : kS2Modcods)
        if (m.constellation == c) rates += (rates.empty() ? "" : ", ") + std::string(S2RateInfo(m.rate).name);
    return rates;
}

// What --standard and DVB-S2's options ask, into s.s2; an error text when they do not fit
// together, name a combination the standard lacks, or ask DVB-S2 for what only DVB-S has.
struct StandardChoice {
    // The same default --standard has when it is not given.
    std::string standard = "dvb-s";
    // Each is empty when its option was not given, which StandardSettings reads as "use the
    // default".
    std::string modulation, rate, frames;
    bool pilots = false;
    // Optional so that an explicit --pl-scrambling 0 is still seen as given, and refused with
    // DVB-S.
    std::optional<std::uint32_t> plScrambling;
    double rolloff = kDefaultRolloff;
    bool rolloffGiven = false;
    // Set by main from the two flags' counts, since their values live in the coding options.
    bool dvbsCoding = false;  // --no-scramble or --no-interleave
};
// Leaves s.s2 unset for DVB-S; it has to run before SampleSettings, which copies s.s2.
std::string StandardSettings(Settings& s, const StandardChoice& c) {
    // DVB-S accepts none of DVB-S2's options and stops at the first one that was given.
    if (c.standard == "dvb-s") {
        for (const auto& [given, name] : {std::pair{!c.modulation.empty(), "--modulation"},
                                          {!c.frames.empty(), "--frames"},
                                          {c.pilots, "--pilots"},
                                          {c.plScrambling.has_value(), "--pl-scrambling"}})
            if (given) return std::string(name) + " needs --standard dvb-s2";
        // --rate takes DVB-S2's names too, so a name DVB-S has no rate for is refused here with
        // the rates DVB-S has.
        if (!c.rate.empty() && CodeRateNamed(c.rate) == nullptr)
            return "--rate " + c.rate + " is a DVB-S2 rate (add --standard dvb-s2); DVB-S has 1/2, 2/3, 3/4, 5/6 and 7/8";
        return {};
    }
    // Checked before any DVB-S2 setting is built, so this is the message given first.
    if (c.dvbsCoding)
        return "--no-scramble and --no-interleave are DVB-S's: DVB-S2 has no convolutional interleaver, and its "
               "scrambling is part of the frame";
    S2TransmitterOptions o;
    // The name was checked by --modulation's IsMember list, so the lookup is dereferenced
    // directly.
    o.constellation = c.modulation.empty() ? S2Constellation::Qpsk : *S2ConstellationNamed(c.modulation);
    if (!c.rate.empty()) {
        o.rate = *S2CodeRateNamed(c.rate);
    } else {
        // The modulation's most robust rate: 1/2 for QPSK as for DVB-S, the lowest otherwise.
        for (const S2ModcodInfo& m : kS2Modcods)
            if (m.constellation == o.constellation && (m.constellation != S2Constellation::Qpsk || m.rate == S2CodeRate::R1_2)) {
                o.rate = m.rate;
                break;
            }
    }
    o.frameSize = c.frames.empty() ? S2FrameSize::Normal : *S2FrameSizeNamed(c.frames);
    o.pilots = c.pilots;
    // --pl-scrambling absent means gold code 0.
    o.goldCode = c.plScrambling.value_or(0);
    // The table decides which pairs exist: one it lacks is refused with the rates the
    // constellation does have.
    if (FindS2Modcod(o.constellation, o.rate) == nullptr)
        return std::string("DVB-S2 has no ") + S2ConstellationName(o.constellation) + " " + S2RateInfo(o.rate).name +
               "; its rates for " + S2ConstellationName(o.constellation) + " are " + S2RatesOf(o.constellation);
    // A rate whose short-frame Kbch is 0 has no short frame.
    if (o.frameSize == S2FrameSize::Short && S2RateInfo(o.rate).shortKbch == 0)
        return std::string("DVB-S2 has no short frame at rate ") + S2RateInfo(o.rate).name + "; use --frames normal";
    const std::optional<S2RollOff> rollOff = S2RollOffOf(c.rolloff);
    // std::to_string prints six decimals, so the first four characters show the value given: 0.3
    // becomes "0.30".
    if (!rollOff)
        return "--rolloff " + std::to_string(c.rolloff).substr(0, 4) + ": DVB-S2's roll-offs are 0.35, 0.25 and 0.20";
    o.rollOff = *rollOff;
    // s.s2 is only set once every check has passed.
    s.s2 = o;
    return {};
}
}  // namespace

int main(int argc, char** argv) {
    // Runs before CLI11 sees the arguments, so on Windows they are already UTF-8.
    PrepareCommandLine(argc, argv);
    CLI::App app{
        "Channel coding for a DVB-S transmitter (ETSI EN 300 421): energy dispersal, "
        "Reed-Solomon RS(204,188), the convolutional interleaver and the punctured "
        "convolutional code, from a recorded MPEG-2 transport stream."
        "\n\nConverts each FILE (188-byte MPEG-2 transport stream packets) into three "
        "outputs next to it: FILE204 (Reed-Solomon coded 204-byte packets), "
        "FILE_interleave (convolutionally interleaved; empty with --no-interleave) and "
        "FILEIQ (punctured convolutional code, four QPSK symbols per byte, I in the high "
        "bit of each pair). With --samples, the QPSK symbols are shaped (square-root raised "
        "cosine) into baseband samples for an SDR transmitter, written as FILE.sigmf-data "
        "and FILE.sigmf-meta in place of FILEIQ. With - as FILE, reads standard input and "
        "writes only the I/Q stream (or the raw samples), to standard output. Outputs appear "
        "whole or not at all: each is written under a hidden temporary name and replaces an "
        "earlier file only once every output of FILE is complete.",
        kProgram};
    // Parsed values land in s, files and standard; the locals below hold texts and flags that main
    // checks after parsing.
    Settings s;
    std::vector<std::string> files;
    StandardChoice standard;
    // IsMember refuses any other text at parse time, with a usage error.
    app.add_option("--standard", standard.standard,
                   "The transmission: dvb-s (the default; EN 300 421) or dvb-s2 (EN 302 307-1: one transport "
                   "stream, CCM; writes only --samples, FILE.sigmf-data and FILE.sigmf-meta)")
        ->check(CLI::IsMember({"dvb-s", "dvb-s2"}))
        ->option_text("dvb-s|dvb-s2");
    // The rate text also goes into standard.rate, so StandardSettings can judge it against the
    // standard chosen.
    AddChainOptions(app, s.options, ChainSide::kWriting, &standard.rate);
    app.add_option("--modulation", standard.modulation, "DVB-S2's constellation (default qpsk)")
        ->check(CLI::IsMember({"qpsk", "8psk", "16apsk", "32apsk"}))
        ->option_text("qpsk|8psk|16apsk|32apsk");
    app.add_option("--frames", standard.frames, "DVB-S2's FECFRAME: normal (64800 bits, the default) or short (16200)")
        ->check(CLI::IsMember({"normal", "short"}))
        ->option_text("normal|short");
    app.add_flag("--pilots", standard.pilots,
                 "DVB-S2: a pilot block of 36 symbols after every 16 slots, for receivers' carrier recovery");
    // The option text states the same range that Range(0, kS2GoldCodes - 1) checks.
    app.add_option("--pl-scrambling", standard.plScrambling,
                   "DVB-S2: the gold code n of the physical-layer scrambling (default 0)")
        ->check(CLI::Range(0u, kS2GoldCodes - 1))
        ->option_text("0..262142");
    app.add_option("-o,--output-dir", s.outputs.outputDir,
                   "Write the outputs in DIR, named after each input's file name")
        ->check(ExistingFolder())
        ->option_text("DIR");
    app.add_flag("--iq-only", s.outputs.iqOnly, "Write the I/Q output only");
    // Rates are kept as text and parsed after parsing by ParseWholeRate, so that "333k" and "2M"
    // are accepted.
    std::string samples, sampleRate, symbolRate;
    int sps = 4;
    double rolloff = kDefaultRolloff, backoff = 0;
    std::string formats;
    // The formats' names and uses are written into --samples' help text.
    for (SampleFormat format : kTransmitFormats)
        formats +=
            std::string(formats.empty() ? "" : ", ") + SampleFormatName(format) + " (" + SampleFormatUse(format) + ")";
    // Refuses an unknown format name at parse time, listing the names accepted.
    app.add_option("--samples", samples, "Write baseband samples in this format: " + formats)
        ->check(CLI::Validator(
            [](std::string& name) {
                if (ParseSampleFormat(name)) return std::string();
                return "'" + name + "' is not one of " + SampleFormatNames(", ");
            },
            ""))
        ->option_text(SampleFormatNames("|"));
    // The option pointers kept below let main ask count(), telling a value given from a default.
    auto* spsOption = app.add_option("--sps", sps,
                                     "Samples per symbol with --samples (default 4); 1: the constellation "
                                     "symbols themselves, unshaped, one complex value each")
                          ->check(PlainNumber(1, 64, "a whole number of samples per symbol, 1..64", true))
                          ->option_text("1..64");
    auto* sampleRateOption = app.add_option("--sample-rate", sampleRate,
                                            "Samples per second with --samples; needs --symbol-rate, and may be "
                                            "any rate at least twice it (e.g. 2M for 333k)")
                                 ->option_text("FS");
    auto* symbolRateOption =
        app.add_option("--symbol-rate", symbolRate,
                       "Symbols per second (e.g. 333k): the sample rate is sps x RS unless --sample-rate is "
                       "given; the summary gives the channel's useful bit rate and checks the stream's own")
            ->option_text("RS");
    auto* rolloffOption = app.add_option("--rolloff", rolloff,
                                         "Roll-off of the shaping filter (default 0.35; DVB-S2: 0.35, 0.25 or 0.20)")
                              ->check(PlainNumber(kMinRolloff, kMaxRolloff, std::string("a roll-off ") + kRolloffRange))
                              ->option_text("A");
    auto* backoffOption = app.add_option("--backoff", backoff,
                                         "Lower the level by DB below full scale (default 0: the largest "
                                         "possible peak is full scale, so nothing ever clips)")
                              ->check(PlainNumber(0.0, 200.0, "a back-off in dB from 0 to 200"))
                              ->option_text("DB");
    // Set by CLI11; main later turns it into s.outputs.fill.
    bool fill = false;
    std::string tsRate;
    app.add_flag("--fill", fill,
                 "Fill the channel: the output carries exactly the channel's useful bit rate (needs --symbol-rate), "
                 "the input's packets in their order with null packets between them and every PCR restamped to "
                 "where its packet went. A file is retimed by its own clock (refused when it needs more than the "
                 "channel carries); a pipe, a socket or a device is live: its packets leave as they arrive and null "
                 "packets go whenever it has none, so a transmitter never runs dry");
    auto* tsRateOption = app.add_option("--ts-rate", tsRate,
                                        "With --fill, a stream without PCRs: its rate in bits per second (e.g. "
                                        "286k), its packets spread evenly at it")
                             ->option_text("BITRATE");
    std::string lead, maxLatency, pcrInterval, callsign;
    auto* leadOption = app.add_option("--lead", lead,
                                      "Live, with --fill: how much of the channel waits for the transmitter (in the "
                                      "output's pipe when a transmitter reads it, ahead of the wall clock otherwise), "
                                      "e.g. 100ms, 0.3s; more rides out longer stalls of a loaded machine. Default: "
                                      "100ms; read by a transmitter, 300ms at first, settling to 100ms over a few "
                                      "minutes, or to twice the longest stall seen")
                           ->option_text("TIME");
    auto* maxLatencyOption =
        app.add_option("--max-latency", maxLatency,
                       "Live, with --fill: the most a packet may wait (default 1s); when the transmitter stops "
                       "taking the output for longer, the oldest packets are dropped whole and counted, so that the "
                       "picture comes back at this delay; 0: none is dropped, the input is held back instead")
            ->option_text("TIME");
    auto* pcrIntervalOption =
        app.add_option("--pcr-interval", pcrInterval,
                       "Live, with --fill: the longest gap between a programme's PCRs on the output, 20ms to 100ms "
                       "(default 100ms; DVB recommends 40ms): where the input's would come later, a packet of its "
                       "own carries one")
            ->option_text("TIME");
    bool encoderHint = false;
    app.add_flag("--encoder-hint", encoderHint,
                 "Say what an encoder must produce to fit the channel of --symbol-rate and --rate: its useful bit "
                 "rate, a budget for video and audio, and an ffmpeg command line; then exit");
    auto* callsignOption = app.add_option("--callsign", callsign,
                                          "With --encoder-hint: the station's callsign, as the service's name and "
                                          "provider in the ffmpeg command line")
                               ->option_text("CALL");
    bool lowTsRate = false;
    app.add_flag("--allow-low-ts-rate", lowTsRate,
                 "Accept a --ts-rate more than " + std::to_string(kMostNullsPerPacket) +
                     " times below the channel's rate, which makes the output that many times the input "
                     "(refused otherwise, as a likely typo)");
    // -v names --quiet in its excludes, so AddQuietOption must have added --quiet before that.
    auto* verbose =
        app.add_flag("-v,--verbose", s.verbose, "With --fill: the live figures every second, and the summary");
    s.terminal.AddQuietOption(app);
    verbose->excludes("--quiet");
    app.add_flag("--verify", s.verify,
                 "Decode the I/Q output (or the samples) and compare it with the input: \"verified\" "
                 "with the packet count, or exit status 1 naming the first packet that differs");
    // --version ends parsing; Parse then returns 0.
    app.set_version_flag("-V,--version", VersionText("Channel coder"), "Show the version and exit");
    DeviceOptions device;
    // Device options for a transmitter; device.Given() later chooses between transmitting and
    // writing files.
    AddDeviceOptions(app, device, RadioDirectionKind::kTransmit);
    app.add_option("FILE", files,
                   "Transport stream files; - for standard input; udp://@:PORT, udp://HOST:PORT or udp://GROUP:PORT "
                   "(multicast) for a stream over the network, plain or RTP, written to standard output as - is "
                   "(required)");
    // The exit statuses match the ExitCode values main returns.
    app.footer("Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.");

    // Parse returns -1 to continue, 0 after --help or --version, or kExitUsage with its message
    // already written.
    if (const int status = kCommandLine.Parse(app, argc, argv); status >= 0) return status;
    // Copied only now, because CLI11 fills rolloff during Parse.
    standard.rolloff = rolloff;
    // Either DVB-S coding flag given counts, whatever value it set.
    standard.dvbsCoding = app.count("--no-scramble") + app.count("--no-interleave") != 0;
    // Must run first: the DVB-S2 checks and SampleSettings below both rely on s.s2.
    if (const std::string error = StandardSettings(s, standard); !error.empty()) return kCommandLine.UsageError(error);
    if (s.s2) {
        // DVB-S2's frames leave the coder only as symbols: the DVB-S outputs have no meaning here.
        if (app.count("--iq-only") != 0)
            return kCommandLine.UsageError("--iq-only is DVB-S's: DVB-S2 writes no FILE204, FILE_interleave or FILEIQ, "
                                           "only the samples (--samples)");
    }
    // Listing devices comes before the checks on files, so it needs no FILE.
    if (device.listDevices) return ListDevices(kCommandLine, device);
    if (callsignOption->count() != 0 && !encoderHint) return kCommandLine.UsageError("--callsign needs --encoder-hint");
    if (callsignOption->count() != 0 && !IsCallsign(callsign))
        return kCommandLine.UsageError("--callsign: '" + callsign +
                                       "' is not a callsign (letters, digits, '/' and '-', at most 20)");
    // The hint reads --symbol-rate on its own, since SampleSettings has not run yet; it converts
    // nothing and exits 0.
    if (encoderHint) {
        if (!files.empty()) return kCommandLine.UsageError("--encoder-hint converts nothing: no FILE with it");
        if (symbolRateOption->count() == 0 || !ParseWholeRate(symbolRate, s.symbolRate))
            return kCommandLine.UsageError("--encoder-hint needs --symbol-rate: the channel to fit");
        PrintEncoderHint(s, callsign);
        return kExitOk;
    }
    // Checked after --encoder-hint and --list-devices, the ones that need no FILE.
    if (files.empty()) return kCommandLine.UsageError("FILE is required");
    // With a device, SampleSettings gets a default format below, so --samples may be left out.
    if (s.s2 && samples.empty() && !device.Given())
        return kCommandLine.UsageError("--standard dvb-s2 needs --samples FORMAT: DVB-S2's symbols are written only as "
                                       "samples (the packed I/Q of FILEIQ, FILE204 and FILE_interleave are DVB-S's)");
    // --sps 1 writes symbols unshaped, which the verifier does not read back.
    if (s.verify && !s.s2 && spsOption->count() != 0 && sps == 1)
        return kCommandLine.UsageError("--verify reads DVB-S's shaped samples back; --sps 1 writes the symbols unshaped");
    // DeviceSettingsError runs first; TransmissionUsageError runs only when that passed, its
    // result assigned to the same error.
    if (std::string error = DeviceSettingsError(device); !error.empty() ||
        !(error = TransmissionUsageError(device, files, symbolRateOption->count() != 0, s.verify,
                                         app.count("--output-dir") + app.count("--iq-only") != 0))
             .empty())
        return kCommandLine.UsageError(error);
    // files is not empty here, so its front may be read; a device sends only the first FILE.
    if (device.Given() && IsUdpAddress(files.front()))
        return kCommandLine.UsageError("--device reads a file or standard input, not a network stream "
                                       "(pipe it in: ffmpeg -i URL -c copy -f mpegts - | vardelin-convert ... -)");
    // Whether the user named a format is kept before the device's default fills samples in, and is
    // passed to TransmitToDevice.
    const bool formatGiven = !samples.empty();
    if (device.Given() && samples.empty()) samples = SampleFormatName(kTransmitFormats[0]);  // the device's, later
    // Any "-" or network input counts as a stream.
    const bool streams = std::any_of(files.begin(), files.end(),
                                     [](const std::string& f) { return f == "-" || IsUdpAddress(f); });
    // A stream cannot be read a second time for the comparison, so --verify needs files only.
    if (s.verify && streams) {
        return kCommandLine.UsageError("--verify needs files: standard input or a network stream cannot be read twice");
    }
    // Every network address is checked before anything is converted, so a bad one fails before any
    // output is written.
    for (const std::string& f : files) {
        std::string error;
        if (IsUdpAddress(f) && !ParseUdpAddress(f, error)) return kCommandLine.UsageError(f + ": " + error);
    }
    // Streams write binary to standard output; a terminal there is refused before any work.
    if (!device.Given() && streams && IsTerminalOutput("-")) {
        return kCommandLine.RefuseTerminal(samples.empty() ? "I/Q stream" : "samples");
    }
    // Decided after every usage check, so the terminal is looked at only when the run goes ahead.
    s.terminal.Decide();
    const bool modemOption =
        spsOption->count() + sampleRateOption->count() + rolloffOption->count() + backoffOption->count() != 0;
    // Passes a text only when its option was counted, so SampleSettings tells "not given" from an
    // empty text.
    const auto given = [](const CLI::Option* option, const std::string& text) {
        return option->count() != 0 ? std::optional<std::string>(text) : std::nullopt;
    };
    // SampleSettings also parses --symbol-rate into s.symbolRate, which --fill and TsRateTypo read
    // below.
    if (const std::string error =
            SampleSettings(s, samples, sps, spsOption->count() != 0, given(sampleRateOption, sampleRate),
                           given(symbolRateOption, symbolRate), rolloff, backoff, modemOption);
        !error.empty()) {
        return kCommandLine.UsageError(error);
    }
    // --fill needs the symbol rate SampleSettings has just parsed.
    if (fill) {
        if (s.verify) return kCommandLine.UsageError("--verify and --fill exclude each other: filling adds packets");
        if (s.symbolRate == 0) return kCommandLine.UsageError("--fill needs --symbol-rate: the channel's rate to fill");
        s.outputs.fill = FillOptions{};
        s.outputs.fill->symbolRate = s.symbolRate;
    }
    // text is a reference to main's strings, which outlive the loop.
    struct TimeOption {
        CLI::Option* option;
        const std::string& text;
        const char* name;
        std::chrono::milliseconds least, most;
        std::chrono::milliseconds* into;
    };
    // into is null without --fill, but the loop refuses the option before writing through it.
    for (const TimeOption& t :
         {TimeOption{leadOption, lead, "--lead", kLeastLead, kMostLead, fill ? &s.outputs.fill->lead : nullptr},
          TimeOption{maxLatencyOption, maxLatency, "--max-latency", std::chrono::milliseconds(0), kMostMaxLatency,
                     fill ? &s.outputs.fill->maxLatency : nullptr},
          TimeOption{pcrIntervalOption, pcrInterval, "--pcr-interval", kLeastPcrInterval, kMostPcrInterval,
                     fill ? &s.outputs.fill->pcrInterval : nullptr}}) {
        if (t.option->count() == 0) continue;
        if (!fill) return kCommandLine.UsageError(std::string(t.name) + " needs --fill");
        std::chrono::milliseconds value{};
        // Out-of-range values name both limits, e.g. --lead 5ms: "not a time from 10ms to 2000ms".
        if (!ParseMilliseconds(t.text, value) || value < t.least || value > t.most)
            return kCommandLine.UsageError(std::string(t.name) + ": '" + t.text + "' is not a time from " +
                                           std::to_string(t.least.count()) + "ms to " +
                                           std::to_string(t.most.count()) + "ms (e.g. 40ms, 1.5s)");
        *t.into = value;
    }
    // Compared with the settled lead plus 100 ms: with a settled lead of 100 ms, --max-latency
    // 150ms is refused and 200ms accepted; 0 is never checked.
    if (fill && s.outputs.fill->maxLatency.count() != 0 &&
        s.outputs.fill->maxLatency < SettledLead(*s.outputs.fill) + std::chrono::milliseconds(100))
        return kCommandLine.UsageError("--max-latency must exceed --lead by 100ms at least: the lead waits too");
    // --allow-low-ts-rate only makes sense as a waiver for --ts-rate.
    if (lowTsRate && tsRateOption->count() == 0) return kCommandLine.UsageError("--allow-low-ts-rate needs --ts-rate");
    if (tsRateOption->count() != 0) {
        if (!fill) return kCommandLine.UsageError("--ts-rate needs --fill");
        std::uint64_t bits = 0;
        if (!ParseWholeRate(tsRate, bits))
            return kCommandLine.UsageError("--ts-rate: '" + tsRate + "' is not a rate in bits per second (e.g. 286k)");
        // Stored before the typo check; an error returns before it is used.
        s.outputs.fill->tsRate = bits;
        // TsRateTypo's text is returned only when --allow-low-ts-rate was not given.
        if (const std::string error = TsRateTypo(s, bits, files); !error.empty() && !lowTsRate)
            return kCommandLine.UsageError(error);
    }

    // Transmitting sends only the first FILE and writes no files, so hidden temporaries are never
    // set up.
    if (device.Given()) {
        const std::string name = files.front() == "-" ? "standard input" : files.front();
        const auto start = std::chrono::steady_clock::now();
        const std::optional<ConversionSummary> sent =
            TransmitToDevice(kCommandLine, device,
                             {s.options, *s.outputs.samples, formatGiven,
                              s.outputs.fill ? std::optional(LiveReporting(s, name)) : std::nullopt, s.verbose,
                              s.terminal.Quiet(), s.terminal.Interactive()},
                             files.front());
        // No summary means the transmission failed: exit 1.
        if (!sent) return kExitFailed;
        Warn(s, name, *sent);
        WarnOfRate(s, name, *sent);
        Summarise(s, name, *sent, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return kExitOk;
    }
    // Installed only for file conversion, after every usage check.
    RemoveTemporariesOnTerminationSignals();
    CWrittenOutputs written;
    bool allConverted = true;
    for (const auto& file : files) {
        if (file != "-" && !IsUdpAddress(file)) {
            // A file whose outputs would replace ones this run already made is skipped and marks
            // the run failed.
            if (const std::string clash = written.Clash(file, s.outputs); !clash.empty()) {
                Report("", "will not overwrite just-created " + clash + " with the conversion of " + file);
                allConverted = false;
                continue;
            }
        }
        // Only real paths can be devices; standard input and network streams are left out.
        if (file != "-" && !IsUdpAddress(file)) kCommandLine.NoteDeviceInput(file, s.terminal.Quiet());
        std::vector<std::string> outputs;
        // Convert is called first so that every file is tried even after a failure.
        allConverted = Convert(s, file, outputs) && allConverted;
        // Failed files add nothing, as their outputs list stays empty.
        written.Add(outputs);
    }
    // 0 only when every file converted; one failure is enough for 1.
    return allConverted ? kExitOk : kExitFailed;
}
