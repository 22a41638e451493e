// vardelin-decode: the converter's I/Q output back to the transport stream, to check a
// recording before it goes on the air; and a DVB-S receiver for what a radio recorded or
// delivers live, which finds frequency, timing, phase and code rate itself.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <deque>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/device_options.h"
#include "framework/file/file.h"
#include "coder/code_rate.h"
#include "framework/file/output_file.h"
#include "job/decode.h"
#include "job/s2_decode.h"
#include "job/scan.h"
#include "cli/terminal_progress.h"

namespace {

const CCommandLine kCommandLine{"vardelin-decode", "decode"};

struct Settings {
    ConversionOptions options;  // a packed I/Q input's, or what is said over a recording's
    bool rateGiven = false;
    // The synchronising receiver: raw samples in this format, or a recording with --sync
    // or from another writer.
    std::optional<SampleFormat> format;
    std::optional<double> sampleRate, symbolRate;
    double offsetHz = 0;  // where the carrier is expected, from the band's centre
    bool offsetGiven = false;
    bool rateAuto = false;  // --symbol-rate auto: found from the samples
    bool scan = false;      // --scan: list the signals instead of receiving one
    bool sync = false;
    std::string input;
    std::string output;  // empty or "-": standard output
    bool verbose = false;
    CTerminalPolicy terminal;
    int inputFd = STDIN_FILENO;  // "-": standard input, or a radio's samples
    std::string inputName;       // what "-" is called, when not standard input
    double rfFrequency = 0;      // a radio's centre frequency, for the carrier's own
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

// Nothing decoded: the words for it, and what to change when the input holds a stream of the
// other energy-dispersal setting (scramble: the setting tried).
std::string NoStreamFound(bool otherScrambling, bool scramble) {
    if (!otherScrambling) return "no DVB-S stream found";
    return scramble ? "no DVB-S stream found: the input holds one without energy dispersal (decode it with --no-scramble)"
                    : "no DVB-S stream found with --no-scramble: the input holds one with energy dispersal (leave "
                      "out --no-scramble)";
}

// recording: the input's metadata when it is a recording of samples.
DecodeResult Run(const Settings& s, const std::optional<Recording>& recording, CFile& input, COutputFile& output) {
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
void RefuseOutputThatIsRead(const Settings& s, const std::string& metaPath, const CFile& input) {
    CInputFiles read(input);
    if (!metaPath.empty()) read.Add(metaPath);
    if (s.output.empty() || s.output == "-") {
        CFile out;
        out.Attach(STDOUT_FILENO, "standard output");
        read.RefuseFile(out);
    } else {
        read.RefusePath(s.output);
    }
}

// What the synchronising receiver is given: the samples' format and rates, the coding.
struct Reception {
    SampleFormat format = SampleFormat::kCf32;
    ReceiverConfig config;
    bool hertz = true;  // the rates are real ones (a recording of ours may give only their ratio)
    ReceiveOptions options;
    double rfFrequency = 0;  // a radio's centre frequency: the carrier is reported on the air
    bool rateAuto = false;   // config.symbolRate is to be found (and then stands for the sample rate's half)
    bool rateFound = false;  // config.symbolRate is the one found, not the one given
};

// "+12.30 kHz" style.
std::string Hertz(double hz) {
    char text[32];
    const double a = std::fabs(hz);
    if (a >= 1e6) {
        std::snprintf(text, sizeof text, "%+.3f MHz", hz / 1e6);
    } else if (a >= 1e3) {
        std::snprintf(text, sizeof text, "%+.2f kHz", hz / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%+.0f Hz", a < 0.5 ? 0.0 : hz);  // never "-0 Hz"
    }
    return text;
}

// The signal as the receiver sees it: lock state, carrier offset, clock error, Es/N0 and
// Eb/N0, the code rate and spectrum found; then the packet counts. The summary says what was
// found, not the state the end of the input left.
std::string SignalReport(const ReceiverStatus& signal, const ReceiveReport& report, const Reception& r,
                         bool summary = false) {
    const char* state = summary           ? "signal found"
                        : report.synced   ? "receiving"
                        : signal.locked   ? "locked, finding the stream"
                        : signal.tracking ? "tracking"
                                          : "searching";
    std::string text = state;
    char part[200];
    if (r.rateFound) {
        std::snprintf(part, sizeof part, ", symbol rate %.2f kBd (found)", r.config.symbolRate / 1e3);
        text += part;
    }
    if (signal.tracking || report.synced || summary) {
        std::string hz = r.hertz ? Hertz(signal.carrierOffsetHz) + " (" : "";
        if (r.rfFrequency != 0) hz = RadioFrequencyText(r.rfFrequency + signal.carrierOffsetHz) + " " + hz;
        std::snprintf(part, sizeof part, ", carrier %s%+.4f Rs%s, clock %+.0f ppm, Es/N0 %.1f dB, MER %.1f dB", hz.c_str(),
                      signal.carrierOffsetRs, r.hertz ? ")" : "", std::fabs(signal.clockErrorPpm) < 0.5 ? 0.0 : signal.clockErrorPpm,
                      signal.esN0Db, signal.merDb);
        text += part;
        if (r.hertz && std::fabs(signal.driftHzPerS) >= 0.5) {
            std::snprintf(part, sizeof part, ", drift %+.0f Hz/s", signal.driftHzPerS);
            text += part;
        }
    }
    if (report.syncs != 0) {
        const CodeRate& rate = *FindCodeRate(report.state.rate);
        std::snprintf(part, sizeof part, ", Eb/N0 %.1f dB, rate %s%s, spectrum %s",
                      signal.esN0Db - 10 * std::log10(rate.UsefulBitsPerSymbol()), rate.name,
                      r.options.rateKnown ? "" : " (found)", report.state.inverted ? "inverted" : "upright");
        text += part;
    }
    const PacketCounts& c = report.decode.counts;
    std::snprintf(part, sizeof part,
                  "; %" PRIu64 " packets decoded, %" PRIu64 " bytes corrected, %" PRIu64 " uncorrectable", c.packets,
                  c.correctedBytes, c.uncorrectable);
    text += part;
    if (report.syncLosses != 0) {
        std::snprintf(part, sizeof part, ", signal lost %" PRIu64 " time%s", report.syncLosses,
                      report.syncLosses == 1 ? "" : "s");
        text += part;
    }
    if (report.slips != 0) {  // the carrier turned a quarter or a half; the stream went on
        std::snprintf(part, sizeof part, ", %" PRIu64 " carrier slip%s undone", report.slips,
                      report.slips == 1 ? "" : "s");
        text += part;
    }
    return text;
}

// The report while the receiver runs, once a second: redrawn in place on a terminal (with
// the share of a file read), a line each time with -v elsewhere while live.
class CLiveReport {
public:
    CLiveReport(const Settings& s, const Reception& r, std::string name, std::uint64_t length, bool live)
        : m_reception(r),
          m_name(std::move(name)),
          m_length(length),
          m_terminal(s.terminal.Interactive()),
          m_lines(!m_terminal && s.verbose && live),
          m_next(std::chrono::steady_clock::now() + std::chrono::seconds(1)) {}
    ~CLiveReport() { Clear(); }
    CLiveReport(const CLiveReport&) = delete;
    CLiveReport& operator=(const CLiveReport&) = delete;

    void Update(const CSampleReceiver& receiver, std::uint64_t read) {
        // The signal as it was when the packets now coming out went in: the decoder gives
        // them out tens of thousands of symbols later, by when a transmission that ended has
        // left only silence or noise to measure.
        const ReceiverStatus& signal = receiver.Signal();
        m_recent.push_back(signal);
        while (m_recent.size() > 1 && m_recent[1].symbolsOut + kDecodeDelaySymbols <= signal.symbolsOut)
            m_recent.pop_front();
        const std::uint64_t packets = receiver.Report().decode.counts.packets;
        if (receiver.Report().synced && packets > m_packetsSeen)
            m_lastSynced = m_recent.front().locked ? m_recent.front() : signal;
        m_packetsSeen = packets;
        if (!m_terminal && !m_lines) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < m_next) return;
        m_next = now + std::chrono::seconds(1);
        std::string line = m_name + ": ";
        if (m_length != 0) {
            const double share = std::min(1.0, static_cast<double>(read) / static_cast<double>(m_length));
            line += std::to_string(static_cast<int>(100 * share)) + "% ";
        }
        line += SignalReport(receiver.Signal(), receiver.Report(), m_reception);
        if (m_terminal) {
            std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
            m_drawn = true;
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fflush(stderr);
    }
    void Clear() {
        if (!m_drawn) return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }
    // The signal while the stream was last received, for the summary: at the end of a
    // recording the signal is often gone.
    const std::optional<ReceiverStatus>& LastSynced() const { return m_lastSynced; }

private:
    const Reception& m_reception;
    std::string m_name;
    std::uint64_t m_length;
    bool m_terminal, m_lines;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_next;
    // Symbols from entering the receiver to leaving it as packets, with room: the
    // deinterleaver, Viterbi and RS (about 20 000 at rate 1/2), and the run of packets the
    // stream is held on before it counts as lost (CSyncDecoder::kLossPackets, 40 000 more).
    static constexpr std::uint64_t kDecodeDelaySymbols = 131072;
    std::optional<ReceiverStatus> m_lastSynced;
    std::deque<ReceiverStatus> m_recent;
    std::uint64_t m_packetsSeen = 0;
};

// " (at 1.2 s, 40.3 s, ...)": where the stream was lost, in seconds of input when the rates
// are real ones, in samples otherwise.
std::string LossTimes(const std::vector<std::uint64_t>& samples, double sampleRate, bool hertz) {
    if (samples.empty()) return {};
    std::string text = " (at ";
    for (std::size_t k = 0; k < samples.size(); ++k) {
        char at[48];
        if (hertz) {
            std::snprintf(at, sizeof at, "%.1f s", static_cast<double>(samples[k]) / sampleRate);
        } else {
            std::snprintf(at, sizeof at, "sample %" PRIu64, samples[k]);
        }
        text += (k == 0 ? "" : ", ") + std::string(at);
    }
    return text + (samples.size() == CSampleReceiver::kLossesKept ? ", ...)" : ")");
}

// The synchronising receiver on input; the exit status.
int Receive(const Settings& s, const std::string& name, const Reception& reception, CFile& input, COutputFile& output) {
    const TsSink write = [&](const std::uint8_t* ts, std::size_t n) { output.Write(ts, n); };
    const bool file = input.IsRegularFile();
    CLiveReport live(s, reception, name, file ? input.GetLength() : 0, !file);
    CQuietProgress progress;
    const ReceiveResult result =
        ReceiveSamples(input, reception.format, reception.config, reception.options, write, progress,
                       [&](const CSampleReceiver& receiver, std::uint64_t read) { live.Update(receiver, read); },
                       reception.rateAuto ? RateSource::kFind : RateSource::kGiven);
    live.Clear();
    if (result.symbolRate == 0) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "no DVB-S signal found: no signal's symbol rate stands out in the first %.1f s of samples",
                      kLookSeconds);
        Report(name, line);
        return kExitFailed;
    }
    Reception shown = reception;  // at the rate received
    shown.config.symbolRate = result.symbolRate;
    shown.rateFound = result.rateFound;
    if (const std::uint64_t bad = result.signal.nonFiniteSamples; bad != 0)
        Report(name, std::to_string(bad) + " sample" + (bad == 1 ? " was" : "s were") +
                         " not a number (NaN or infinite): received as silence");
    const ReceiveReport& r = result.report;
    if (r.syncs == 0) {  // nothing to keep: an earlier -o file stays as it was
        Report(name, r.otherScrambling ? NoStreamFound(true, reception.options.coding.scramble)
                                       : "no DVB-S signal found");
        if (s.verbose) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "%" PRIu64 " frequency searches, %" PRIu64 " carriers tried, none carried a stream",
                          result.signal.searches, result.signal.acquisitions);
            Report(name, line);
        }
        return kExitFailed;
    }
    output.Close();
    COutputFile* const outputs[] = {&output};
    CommitOutputs(outputs);
    if (s.verbose || s.terminal.Interactive())
        std::fprintf(stderr, "%s: %s\n", name.c_str(),
                     SignalReport(live.LastSynced().value_or(result.signal), r, shown, true).c_str());
    if (result.clean) return kExitOk;
    if (r.decode.counts.uncorrectable != 0)
        Report(name, std::to_string(r.decode.counts.uncorrectable) +
                         " packets could not be corrected (written with the transport error indicator set)");
    if (r.syncLosses != 0 || r.dropped != 0)
        Report(name, "the signal was lost " + std::to_string(r.syncLosses) + " time(s)" +
                         LossTimes(result.lossSamples, reception.config.sampleRate, reception.hertz) +
                         ": the packets sent meanwhile are missing from the output (" + std::to_string(r.dropped) +
                         " decoded as it faded left out)");
    return kExitFailed;
}

// Where the symbol rate is to be found: a rate for checking the rest of the configuration
// against (the fastest the sampling allows).
double RateToCheck(const ReceiverConfig& config) { return config.sampleRate / 2; }

// --scan: every DVB-S signal in the first seconds of input, a line each on standard output;
// the exit status (0 when one was found).
int ScanSignals(const std::string& name, const Reception& reception, CFile& input) {
    const double fs = reception.config.sampleRate;
    const std::vector<std::uint8_t> stretch = ReadStretch(input, reception.format, fs);
    const std::vector<SignalTrial> found = Scan(stretch, reception.format, fs, reception.options);
    if (found.empty()) {
        char line[160];
        std::snprintf(line, sizeof line, "no DVB-S signal found in the first %.1f s of samples",
                      static_cast<double>(stretch.size() / BytesPerSample(reception.format)) / fs);
        Report(name, line);
        return kExitFailed;
    }
    std::printf("%-16s %-14s %-10s %-6s %s\n", "carrier", "symbol rate", "Es/N0", "rate", "spectrum");
    for (const SignalTrial& t : found) {
        char rate[32], esN0[32];
        std::snprintf(rate, sizeof rate, "%.2f kBd", t.signal.symbolRate / 1e3);
        std::snprintf(esN0, sizeof esN0, "%.1f dB", t.status.esN0Db);
        std::printf("%-16s %-14s %-10s %-6s %s\n", Hertz(t.status.carrierOffsetHz).c_str(), rate, esN0,
                    FindCodeRate(t.state.rate)->name, t.state.inverted ? "inverted" : "upright");
    }
    std::fflush(stdout);
    return kExitOk;
}

// How a recording is read: by the synchronising receiver unless it is ours and --sync is
// not given (then nothing). Throws for metadata the receiver cannot use.
std::optional<Reception> RecordingReception(const Settings& s, const RadioRecording& radio,
                                            const std::optional<Recording>& ours) {
    if (ours && !s.sync && !s.scan) return std::nullopt;
    Reception r;
    r.rateAuto = s.rateAuto || s.scan;
    r.format = radio.format;
    const std::optional<double> symbolRate = s.symbolRate ? s.symbolRate : radio.symbolRate;
    if (ours) {
        // The coding is known, and the ratio of the rates is, whatever else is.
        r.options.coding = ours->options;
        r.options.rateKnown = true;
        const double sps = static_cast<double>(ours->filter.up) / static_cast<double>(ours->filter.down);
        r.hertz = radio.sampleRate || symbolRate;
        r.config.symbolRate = symbolRate.value_or(radio.sampleRate ? *radio.sampleRate / sps : 1);
        r.config.sampleRate = radio.sampleRate.value_or(r.config.symbolRate * sps);
        r.config.offsetHz = s.offsetHz;
        return r;
    }
    if (!radio.sampleRate)
        throw std::runtime_error("SigMF metadata: core:sample_rate is missing: the receiver needs the sample rate");
    r.config.sampleRate = *radio.sampleRate;
    r.config.symbolRate = symbolRate.value_or(0);
    r.config.offsetHz = s.offsetHz;
    r.options.coding = s.options;
    r.options.rateKnown = s.rateGiven;
    return r;
}

// A DVB-S2 recording of ours at its known timing, after the output is open; the exit
// status. Nothing decoded leaves an earlier -o file as it was; a shortfall, an
// uncorrectable frame or a packet whose CRC failed fails the run, what was decoded kept.
int DecodeS2(const Settings& s, const std::string& name, const Recording& recording, CFile& input,
             COutputFile& output) {
    const TsSink write = [&](const std::uint8_t* ts, std::size_t n) { output.Write(ts, n); };
    const bool show = s.terminal.Interactive() && input.IsRegularFile();
    const S2DecodeResult result = RunWithProgress(show, s.input, show ? input.GetLength() : 0, [&](ProgressSink& p) {
        return DecodeS2Samples(input, recording, write, p);
    });
    const S2DecodeCounts& c = result.counts;
    if (c.bb.packets == 0) {
        Report(name, result.shortfall.empty() ? "no DVB-S2 stream found" : "no DVB-S2 stream found: " + result.shortfall);
        return kExitFailed;
    }
    output.Close();
    COutputFile* const outputs[] = {&output};
    CommitOutputs(outputs);
    if (s.verbose || s.terminal.Interactive())
        std::fprintf(stderr, "%s: %s\n", name.c_str(), S2DecodeSummary(result).c_str());
    int status = kExitOk;
    if (!result.shortfall.empty()) {
        Report(name, result.shortfall + "; what came before is decoded");
        status = kExitFailed;
    }
    if (c.bchFailures != 0 || c.bb.crcErrors != 0 || c.bb.headerErrors != 0) {
        Report(name, std::to_string(c.bchFailures) + " frames BCH could not correct, " + std::to_string(c.bb.crcErrors) +
                         " packets with a bad CRC-8 (written with the transport error indicator set), " +
                         std::to_string(c.bb.headerErrors) + " frames with a bad BBHEADER (their packets lost)");
        status = kExitFailed;
    }
    return status;
}

// Decodes the input; the exit status.
int Decode(const Settings& s) {
    const std::string name = !s.inputName.empty() ? s.inputName : s.input == "-" ? "standard input" : s.input;
    try {
        CFile input;
        COutputFile output;
        std::optional<Recording> recording;  // decoded at its known timing
        std::optional<Reception> reception;  // through the synchronising receiver
        std::string metaPath;
        if (s.format) {
            reception = Reception{*s.format, {*s.sampleRate, s.symbolRate.value_or(0)}, true, {s.options, s.rateGiven}, s.rfFrequency};
            reception->config.offsetHz = s.offsetHz;
            reception->rateAuto = s.rateAuto || s.scan;
        }
        if (s.input == "-") {
            input.Attach(s.inputFd, name);
        } else if (IsSigmfPath(s.input)) {
            const RadioRecording radio = ReadRadioRecording(s.input);
            if (radio.ours) recording = ReadRecording(s.input, s.options, s.rateGiven);
            if (recording && recording->s2 && s.sync)
                return kCommandLine.UsageError(s.input + ": --sync is for DVB-S: a DVB-S2 recording of ours is read at its "
                                                         "known timing");
            reception = RecordingReception(s, radio, recording);
            if (reception) {
                recording.reset();
                if (reception->rateAuto) reception->config.symbolRate = RateToCheck(reception->config);
                if (reception->rateAuto && !reception->hertz)
                    return kCommandLine.UsageError(s.input + ": the recording does not give its sample rate: the "
                                                             "symbol rate cannot be found without it");
                if (reception->config.symbolRate == 0)
                    return kCommandLine.UsageError(
                        s.input + ": the recording does not give its symbol rate; say it with --symbol-rate");
                if (const std::string error = ReceiverConfigError(reception->config); !error.empty())
                    throw std::runtime_error("SigMF recording: " + error);
            }
            metaPath = radio.metaPath;
            input.Open(radio.dataPath, CFile::modeRead | CFile::shareDenyNone);
        } else {
            input.Open(s.input, CFile::modeRead | CFile::shareDenyNone);
        }
        if (reception && s.scan) return ScanSignals(name, *reception, input);
        RefuseOutputThatIsRead(s, metaPath, input);
        if (s.output.empty() || s.output == "-") {
            output.Attach(STDOUT_FILENO, "standard output");
        } else {
            output.Create(s.output, input);  // whole or not at all, and never the input itself
        }
        if (reception) return Receive(s, name, *reception, input, output);
        if (recording && recording->s2) return DecodeS2(s, name, *recording, input, output);
        const DecodeResult result = Run(s, recording, input, output);
        const DecodeReport& report = result.report;
        if (report.counts.packets == 0) {  // nothing to keep: an earlier -o file stays as it was
            Report(name, NoStreamFound(report.otherScrambling, (recording ? recording->options : s.options).scramble));
            return kExitFailed;
        }
        output.Close();
        COutputFile* const outputs[] = {&output};
        CommitOutputs(outputs);
        if (s.verbose || s.terminal.Interactive())
            std::fprintf(stderr, "%s: %s\n", name.c_str(), Summary(report).c_str());
        int status = kExitOk;
        if (!result.shortfall.empty()) {  // what was decoded is kept, and the run fails
            Report(name, result.shortfall);
            status = kExitFailed;
        }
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

// A frequency with a sign: "-300k", "+1.2M", "0"; nothing when the text is not one.
std::optional<double> ParseOffset(std::string text) {
    double sign = 1;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        sign = text[0] == '-' ? -1 : 1;
        text.erase(0, 1);
    }
    if (text == "0") return 0.0;
    const std::optional<double> hz = ParseRate(text, RateUnits::kFractional);
    if (!hz) return std::nullopt;
    return sign * *hz;
}

// The receiver's options from the command line; an error text when they do not fit together.
std::string ReceiverSettings(Settings& s, const std::optional<std::string>& format,
                             const std::optional<std::string>& sampleRate,
                             const std::optional<std::string>& symbolRate, const std::optional<std::string>& offset) {
    if (offset) {
        const std::optional<double> hz = ParseOffset(*offset);
        if (!hz)
            return "--offset: '" + *offset + "' is not a frequency in Hz (e.g. 300k, -1.2M, 0)";
        s.offsetHz = *hz;
        s.offsetGiven = true;
    }
    if (format) {
        s.format = ParseSampleFormat(*format, FormatSet::kAll);
        if (!s.format) return "--format: '" + *format + "' is not one of cu8, cs8, cs16, cf32";
    }
    if (sampleRate) {
        s.sampleRate = ParseRate(*sampleRate, RateUnits::kFractional);
        if (!s.sampleRate)
            return "--sample-rate: '" + *sampleRate + "' is not a rate in samples per second (e.g. 2.4M, 2400000)";
    }
    if (symbolRate && *symbolRate == "auto") {
        s.rateAuto = true;
    } else if (symbolRate) {
        s.symbolRate = ParseRate(*symbolRate, RateUnits::kFractional);
        if (!s.symbolRate)
            return "--symbol-rate: '" + *symbolRate + "' is not a rate in symbols per second (e.g. 333k, 333000) "
                   "or auto";
    }
    if (s.scan && symbolRate) return "--scan finds every signal's symbol rate: leave out --symbol-rate";
    const bool sigmf = IsSigmfPath(s.input);
    if (s.format) {
        if (sigmf) return "--format is for raw samples: a SigMF recording states its own";
        if (!s.sampleRate || !(s.symbolRate || s.rateAuto || s.scan))
            return "--format needs --sample-rate and --symbol-rate (a rate, or auto)";
        ReceiverConfig config{*s.sampleRate, 0};
        config.symbolRate = s.symbolRate.value_or(RateToCheck(config));
        config.offsetHz = s.offsetHz;
        return ReceiverConfigError(config);
    }
    if (s.sampleRate)
        return sigmf ? "--sample-rate is for raw samples: a SigMF recording states its own"
                     : "--sample-rate needs --format (raw samples)";
    if (!sigmf && (s.symbolRate || s.rateAuto || s.scan || s.sync || s.offsetGiven))
        return std::string(s.scan ? "--scan" : s.sync ? "--sync" : s.symbolRate || s.rateAuto ? "--symbol-rate" : "--offset") +
               " needs --format (raw samples) or a SigMF recording";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    PrepareCommandLine(argc, argv);
    CLI::App app{
        "Decodes a DVB-S channel-coded stream back to the transport stream: Vardelin's own "
        "outputs, and what a radio receives.\n\n"
        "INPUT is an I/Q file as vardelin-convert writes it (four QPSK symbols per byte, "
        "I in the high bit of each pair), - for standard input, or a SigMF recording "
        "(FILE.sigmf-meta or FILE.sigmf-data). A recording written by vardelin-convert "
        "--samples is decoded at the timing its metadata states (matched filter, soft "
        "decisions; --rate, --no-scramble and --no-interleave override it); --sync sends it "
        "through the receiver below instead. A DVB-S2 recording of ours is decoded the same way, "
        "each frame's MODCOD read from its header, packets whose CRC-8 fails flagged with the "
        "transport_error_indicator. "
        "A radio's samples, raw (--format with --sample-rate and --symbol-rate, from a file or "
        "live from a pipe) or a SigMF recording from any other writer (cu8, ci8, ci16_le, "
        "cf32_le; core:sample_rate, the symbol rate from --symbol-rate), go through a "
        "synchronising receiver: it finds the carrier anywhere in the band the sampling "
        "allows (nearest --offset first; a tuner's channel filter keeps a neighbour out), follows "
        "it as it drifts, the symbol clock, the phase, an inverted spectrum and, unless --rate is given, "
        "the code rate; it finds the signal again after a gap. "
        "The recovered 188-byte packets go to standard output or to -o FILE, as they are decoded; "
        "packets the Reed-Solomon code cannot correct are written with the transport error "
        "indicator set; packets without the stream's sync byte are left out, and an "
        "input where it never appears is not decoded. While the receiver has lost the signal "
        "nothing is written: the output stays a valid transport stream. The interleaver holds "
        "back the last eleven packets of a conversion, so those never reach the I/Q output.",
        kCommandLine.Program()};
    Settings s;
    std::optional<std::string> format, sampleRate, symbolRate, offset;
    app.add_option("-o,--output", s.output, "Write the transport stream to FILE; - for standard output (the default)")
        ->option_text("FILE");
    const CLI::Option* rate = AddChainOptions(app, s.options, ChainSide::kReading);
    std::vector<std::string> formats;
    for (const SampleFormatInfo& f : kSampleFormatInfo) formats.push_back(std::string(f.name) + " (" + f.use + ")");
    app.add_option("--format", format,
                   "Raw samples from a radio, interleaved I/Q: " + CLI::detail::join(formats, ", ") +
                       "; needs --sample-rate and --symbol-rate")
        ->option_text("cu8|cs8|cs16|cf32");
    app.add_option("--sample-rate", sampleRate, "Samples per second of raw samples (e.g. 2.4M)")->option_text("RATE");
    app.add_option("--symbol-rate", symbolRate,
                   "Symbols per second of the signal (e.g. 333k); for a SigMF recording, over what it states. "
                   "auto: found from the first 0.8 s of samples (25 kBd up to half the sample rate; the signal "
                   "nearest --offset that carries a stream). A rate up to 1.5 % off the signal's own is "
                   "corrected to it")
        ->option_text("RATE|auto");
    app.add_flag("--scan", s.scan,
                 "List every DVB-S signal in the first 2 s of raw samples or a SigMF recording, a line each on "
                 "standard output: carrier (from the band's centre), symbol rate, Es/N0, code rate, spectrum; "
                 "nothing is decoded to the output. Exit status 0 when one was found");
    app.add_option("--offset", offset,
                   "Where the carrier is expected, in Hz from the centre of the band received (e.g. 300k, "
                   "-1.2M): signals there are tried first; 0 by default")
        ->option_text("HZ");
    app.add_flag("--sync", s.sync,
                 "Decode a recording of vardelin-convert's with the synchronising receiver, as a radio's, "
                 "not at its known timing");
    auto* verbose = app.add_flag("-v,--verbose", s.verbose,
                                 "Report packets, corrections and the channel error rate; for the receiver the "
                                 "signal found (once a second while live, and at the end)");
    s.terminal.AddQuietOption(app);
    verbose->excludes("--quiet");
    app.set_version_flag("-V,--version", VersionText("Decoder"), "Show the version and exit");
    app.add_option("INPUT", s.input,
                   "I/Q file, raw samples (--format), SigMF recording (.sigmf-meta or .sigmf-data); - for standard "
                   "input")
        ->required(!ListDevicesAsked(argc, argv) && !DeviceAsked(argc, argv));
    DeviceOptions device;
    AddDeviceOptions(app, device, RadioDirectionKind::kReceive);
    app.footer(
        "Exit status: 0 when every packet was recovered (for the receiver: a signal was found and "
        "every packet after it came through), 1 when no stream or no signal was found, any packet "
        "was lost or could not be corrected, or a file failed, 2 for a usage error.");

    if (const int status = kCommandLine.Parse(app, argc, argv); status >= 0) return status;
    if (device.listDevices) return ListDevices(kCommandLine, device);
    if (device.Given() && (s.scan || (symbolRate && *symbolRate == "auto")))
        return kCommandLine.UsageError(std::string(s.scan ? "--scan" : "--symbol-rate auto") +
                                       " reads raw samples or a SigMF recording: a radio's sample rate is set "
                                       "from the symbol rate given");
    if (std::string error = DeviceSettingsError(device); !error.empty() ||
        !(error = ReceptionUsageError(device, s.input, symbolRate.has_value(), format || sampleRate || s.sync)).empty())
        return kCommandLine.UsageError(error);
    if (!device.Given()) {
        if (const std::string error = ReceiverSettings(s, format, sampleRate, symbolRate, offset); !error.empty())
            return kCommandLine.UsageError(error);
    } else if (offset) {
        const std::optional<double> hz = ParseOffset(*offset);
        if (!hz) return kCommandLine.UsageError("--offset: '" + *offset + "' is not a frequency in Hz (e.g. 300k, -1.2M, 0)");
        s.offsetHz = *hz;
        s.offsetGiven = true;
    }
    if (!s.scan && IsTerminalOutput(s.output)) return kCommandLine.RefuseTerminal("transport stream");
    s.rateGiven = rate->count() != 0;
    s.terminal.Decide();
    RemoveTemporariesOnTerminationSignals();
    std::optional<CDeviceReception> radio;
    if (device.Given()) {
        s.symbolRate = ParseRate(*symbolRate, RateUnits::kFractional);
        if (!s.symbolRate) return kCommandLine.UsageError("--symbol-rate: '" + *symbolRate + "' is not a rate");
        try {
            radio.emplace(kCommandLine, device, *s.symbolRate, s.terminal.Quiet());
        } catch (...) {
            kCommandLine.ReportCurrentFailure(device.device);
            return kExitFailed;
        }
        s.format = radio->Format();
        s.sampleRate = radio->SampleRate();
        s.input = "-";
        s.inputFd = radio->Fd();
        s.inputName = radio->Name();
        s.rfFrequency = radio->Frequency();
    }
    if (s.input != "-") kCommandLine.NoteDeviceInput(s.input, s.terminal.Quiet());
    int status = Decode(s);
    if (radio) {
        try {
            if (radio->Finish(s.verbose)) status = kExitFailed;  // samples were lost
        } catch (...) {
            kCommandLine.ReportCurrentFailure(radio->Name());
            status = kExitFailed;
        }
    }
    return status;
}
