#include "conversion.h"

#include <filesystem>
#include <memory>
#include <new>

#include "coder/rs_framer.h"
#include "modem/srrc.h"
#include "framework/file/file.h"
#include "interleaved_output.h"
#include "iq_output.h"
#include "pcr_rate.h"
#include "progress_scale.h"
#include "sigmf.h"

namespace {

// Groups read, coded and written per batch: large enough that system calls cost nothing
// next to the coding, small enough that memory stays under a few megabytes.
constexpr std::size_t kGroupsPerBatch = 128;

constexpr unsigned kOutputMode = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;

bool LooksLikeTs(const std::uint8_t* data, std::size_t n) {
    for (std::size_t at = 0; at < n && at < kTsGroupSize; at += kTsPacketSize)
        if (data[at] != kSyncByte) return false;
    return true;
}

// Steps 4 to 9 of a conversion, on files already open: the buffers and the framer, then
// the groups batch after batch, progress reported group by group as if read one at a time.
// rs is null when the "204" output is not wanted.
ConversionSummary Pump(CFile& input, CFile* rs, CInterleavedOutput& interleaved, CIqOutput& iq,
                       const ConversionOptions& options, ProgressSink& progress) {
    auto tsGroups = std::make_unique<std::uint8_t[]>(kGroupsPerBatch * kTsGroupSize);
    auto rsBlocks = std::make_unique<std::uint8_t[]>(kGroupsPerBatch * kRsBlockSize);
    const CRsFramer framer;
    interleaved.Allocate(kGroupsPerBatch);
    iq.Allocate(kGroupsPerBatch);

    const ProgressScale scale(input.GetLength());
    progress.SetRange(0, scale.Range());
    progress.SetPos(0);

    ConversionSummary summary;
    CPcrRateMeter pcr;
    bool first = true;
    for (;;) {
        const std::size_t got = input.Read(tsGroups.get(), kGroupsPerBatch * kTsGroupSize);
        if (first) summary.looksLikeTs = LooksLikeTs(tsGroups.get(), got);
        first = false;
        pcr.Feed(tsGroups.get(), got);
        summary.bytesRead += got;
        const std::size_t groups = got / kTsGroupSize;
        if (groups != 0) {
            framer.EncodeGroups(tsGroups.get(), rsBlocks.get(), groups, options.scramble);
            if (rs != nullptr) rs->Write(rsBlocks.get(), groups * kRsBlockSize);
            iq.Append(interleaved.Process(rsBlocks.get(), groups), groups);
            for (std::size_t g = 0; g < groups; ++g) {
                summary.bytesConverted += kTsGroupSize;
                progress.SetPos(scale.Pos(summary.bytesConverted));
            }
        }
        if (got < kGroupsPerBatch * kTsGroupSize) break;  // Read only comes back short at the end
    }
    summary.trailingBytes = summary.bytesRead - summary.bytesConverted;
    iq.Finish();
    summary.symbols = iq.Symbols();
    if (iq.Modulator() != nullptr) summary.samples = iq.Modulator()->SamplesOut();
    summary.tsBitRate = pcr.BitRate();
    summary.sawPcr = pcr.SawPcr();
    return summary;
}

const char* RateName(RateCode rate) {
    switch (rate) {
    case kRate2_3: return "2/3";
    case kRate3_4: return "3/4";
    case kRate5_6: return "5/6";
    case kRate7_8: return "7/8";
    default: return "1/2";
    }
}

// Everything a receiver needs to take the samples back to symbols.
SigmfRecording RecordingOf(const SampleOptions& samples, const CModulator& modulator, const ConversionOptions& options,
                           const ConversionSummary& summary) {
    SigmfRecording r;
    const ModulatorConfig& c = modulator.Config();
    r.format = c.format;
    if (samples.ratesKnown) {
        r.sampleRate = static_cast<double>(c.sampleRate);
        r.symbolRate = c.symbolRate;
    }
    r.recorder = samples.recorder;
    r.description = std::string("DVB-S QPSK baseband, code rate ") + RateName(options.rate);
    r.spsNumerator = modulator.Up();
    r.spsDenominator = modulator.Down();
    r.rolloff = c.rolloff;
    r.filterSpan = kSrrcSpanSymbols;
    r.filterDelay = CModulator::kDelaySamples;
    r.codeRate = RateName(options.rate);
    r.scrambled = options.scramble;
    r.interleaved = options.interleave;
    r.symbolAmplitude = modulator.Gain();
    r.rmsLevel = modulator.RmsLevel();
    r.backoffDb = c.backoffDb;
    r.symbolCount = summary.symbols;
    r.sampleCount = summary.samples;
    return r;
}

// An output that is the input under another name would be truncated before it is read.
void RefuseOutputsThatAreTheInput(const CFile& input, const std::vector<std::string>& outputs) {
    const FileIdentity in = input.GetIdentity();
    for (const auto& path : outputs) {
        FileIdentity out;
        if (IdentityOfPath(path, out) && out == in)
            throw CFileException(CFileException::sharingViolation, path, 0);
    }
}

ConversionSummary Convert(const std::string& path, const ConversionOptions& options,
                          const OutputOptions& outputs, ProgressSink& progress) {
    ConversionSummary summary;
    if (!outputs.iqOnly) {
        summary.outputs.push_back(OutputPath(path, outputs, kRsSuffix));
        summary.outputs.push_back(OutputPath(path, outputs, kInterleaveSuffix));
    }
    const std::size_t iqIndex = summary.outputs.size();
    summary.outputs.push_back(OutputPath(path, outputs, outputs.samples ? kSigmfDataSuffix : kIqSuffix));
    if (outputs.samples) summary.outputs.push_back(OutputPath(path, outputs, kSigmfMetaSuffix));

    // Declared in the order of opening, so that any exit closes them in reverse.
    CFile input;
    CFile rs;
    CInterleavedOutput interleaved(options.interleave);
    CIqOutput iq(options.rate);
    CFile meta;

    input.Open(path, CFile::modeRead | CFile::shareDenyNone);
    RefuseOutputsThatAreTheInput(input, summary.outputs);
    if (!outputs.iqOnly) {
        rs.Open(summary.outputs[0], kOutputMode, &input);
        interleaved.Create(summary.outputs[1], input);  // E1
    }
    if (outputs.samples) iq.ModulateWith(outputs.samples->modulator);
    iq.Create(summary.outputs[iqIndex], input);
    if (outputs.samples) meta.Open(summary.outputs[iqIndex + 1], kOutputMode, &input);

    ConversionSummary pumped = Pump(input, outputs.iqOnly ? nullptr : &rs, interleaved, iq, options, progress);
    pumped.outputs = std::move(summary.outputs);
    if (outputs.samples) {
        const std::string text = WriteSigmfMeta(RecordingOf(*outputs.samples, *iq.Modulator(), options, pumped));
        meta.Write(text.data(), text.size());
        meta.Close();
    }

    iq.Close();  // E3
    interleaved.Close();
    rs.Close();
    input.Close();
    return pumped;
}

}  // namespace

std::string OutputPath(const std::string& inputPath, const OutputOptions& outputs, const char* suffix) {
    if (outputs.outputDir.empty()) return inputPath + suffix;
    const std::string name = std::filesystem::path(inputPath).filename().string();
    return (std::filesystem::path(outputs.outputDir) / name).string() + suffix;
}

ConversionSummary RunConversion(const std::string& path, const ConversionOptions& options,
                                const OutputOptions& outputs, ProgressSink& progress) {
    try {
        return Convert(path, options, outputs, progress);
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

void RunConversion(const std::string& path, const ConversionOptions& options, ProgressSink& progress) {
    RunConversion(path, options, OutputOptions{}, progress);
}

ConversionSummary ConvertStream(int inputFd, const std::string& inputName, int outputFd,
                                const std::string& outputName, const ConversionOptions& options,
                                ProgressSink& progress, const SampleOptions* samples) {
    try {
        CFile input;
        CInterleavedOutput interleaved(options.interleave);
        CIqOutput iq(options.rate);
        if (samples != nullptr) iq.ModulateWith(samples->modulator);
        input.Attach(inputFd, inputName);
        iq.Attach(outputFd, outputName);
        ConversionSummary summary = Pump(input, nullptr, interleaved, iq, options, progress);
        summary.outputs.push_back(outputName);
        return summary;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}
