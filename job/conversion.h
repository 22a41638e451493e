// One transport-stream file through the whole chain into its three outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coder/constants.h"
#include "job/coding_options.h"
#include "job/fill.h"
#include "job/progress_sink.h"
#include "modem/modulator.h"
// Qt's "slots" macro, where a dialog includes this, would empty the frame's field of that name.
#pragma push_macro("slots")
#undef slots
#include "s2/transmitter.h"
#pragma pop_macro("slots")
#include "ts/channel_clock.h"

// Converts the file at path, writing path + "204", path + "_interleave" and path + "IQ".
// The outputs appear whole or not at all: each regular file is replaced only once all of
// them were written and closed. Failures leave by CFileException or CMemoryException, and
// then every earlier file under an output's name is left as it was.
void RunConversion(const std::string& path, const ConversionOptions& options, ProgressSink& progress);

// Baseband samples in place of the packed "IQ" output: FILE.sigmf-data and FILE.sigmf-meta.
struct SampleOptions {
    ModulatorConfig modulator;  // FS = RS: the symbols unshaped, one sample each
    // DVB-S2 frames in place of the DVB-S chain: its symbols are what is modulated, and the
    // DVB-S outputs (FILE204, FILE_interleave, FILEIQ) are not written.
    std::optional<S2TransmitterOptions> s2;
    bool ratesKnown = false;  // the modulator's rates are in symbols and samples per second
    std::string recorder;     // program and version, for the metadata
};

// What the command line asks beyond the desktop program.
struct OutputOptions {
    std::string outputDir;  // empty: next to the input; otherwise here, named after its file name
    bool iqOnly = false;    // write the "IQ" output alone
    std::optional<SampleOptions> samples;
    // Fill the channel: a regular file retimed by its clock, anything else live.
    std::optional<FillOptions> fill;
};

// What a conversion saw of its input, for the command line's warnings and summary.
struct ConversionSummary {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesConverted = 0;  // whole groups of eight packets
    std::uint64_t trailingBytes = 0;   // a final partial group, reaching no output
    bool looksLikeTs = true;           // 0x47 every 188 bytes at the start
    std::vector<std::string> outputs;  // the paths written, in the order they were created
    std::uint64_t symbols = 0;         // symbols coded: QPSK, or DVB-S2's PLFRAMEs
    std::uint64_t samples = 0;         // baseband samples written, with SampleOptions
    std::optional<double> tsBitRate;   // the input's rate from its PCRs
    bool sawPcr = false;
    std::optional<FillReport> fill;  // with FillOptions
};

// RunConversion with the command line's output choices; the same files, texts and failures.
ConversionSummary RunConversion(const std::string& path, const ConversionOptions& options, const OutputOptions& outputs,
                                ProgressSink& progress);

// A stream in, its I/Q stream out, on descriptors that stay open (standard input and
// output in a pipe); nothing else is written. Failures name the streams by the names given.
// The range is the input's length when it is a regular file, 0 otherwise. An output that is
// the input file itself is refused before anything is read. With samples, the raw samples
// take the place of the I/Q stream (no metadata). With fill, a regular file is retimed by its
// clock and anything else is live.
ConversionSummary ConvertStream(int inputFd, const std::string& inputName, int outputFd, const std::string& outputName,
                                const ConversionOptions& options, ProgressSink& progress,
                                const SampleOptions* samples = nullptr, const FillOptions* fill = nullptr);

// The channel of a conversion at symbolRate: DVB-S at the options' code rate, or the DVB-S2
// frames of s2 when given.
CChannelClock ChannelOf(std::uint64_t symbolRate, const ConversionOptions& options, const S2TransmitterOptions* s2);

// DVB-S2's codings of this frame size and pilot setting, most robust first (by the Es/N0 a
// quasi-error-free reception needs), for a refusal to name one that carries a stream.
std::vector<ChannelChoice> S2ChannelChoices(const S2TransmitterOptions& s2);

// The name of DVB-S2 frames as messages give it: "QPSK 1/2", "8PSK 3/4 with pilots".
std::string S2CodingName(const S2TransmitterOptions& s2);

// Output path for a suffix: the input path followed by the suffix, or under outputDir.
std::string OutputPath(const std::string& inputPath, const OutputOptions& outputs, const char* suffix);

// The paths a conversion writes, by output; empty where one is not written.
struct ConversionOutputPaths {
    std::string rs;           // FILE204
    std::string interleaved;  // FILE_interleave
    std::string iq;           // FILEIQ, or FILE.sigmf-data with samples
    std::string meta;         // FILE.sigmf-meta with samples

    // Those written, in the order they are created.
    std::vector<std::string> All() const;
};
ConversionOutputPaths OutputPaths(const std::string& inputPath, const OutputOptions& outputs);

inline constexpr const char* kRsSuffix = "204";
inline constexpr const char* kInterleaveSuffix = "_interleave";
inline constexpr const char* kIqSuffix = "IQ";
