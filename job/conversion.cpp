#include "conversion.h"

#include <filesystem>
#include <memory>
#include <new>

#include "coder/rs_framer.h"
#include "framework/file/file.h"
#include "interleaved_output.h"
#include "iq_output.h"
#include "progress_scale.h"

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
    bool first = true;
    for (;;) {
        const std::size_t got = input.Read(tsGroups.get(), kGroupsPerBatch * kTsGroupSize);
        if (first) summary.looksLikeTs = LooksLikeTs(tsGroups.get(), got);
        first = false;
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
    return summary;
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
    summary.outputs.push_back(OutputPath(path, outputs, kIqSuffix));

    // Declared in the order of opening, so that any exit closes them in reverse.
    CFile input;
    CFile rs;
    CInterleavedOutput interleaved(options.interleave);
    CIqOutput iq(options.rate);

    input.Open(path, CFile::modeRead | CFile::shareDenyNone);
    RefuseOutputsThatAreTheInput(input, summary.outputs);
    if (!outputs.iqOnly) {
        rs.Open(summary.outputs[0], kOutputMode, &input);
        interleaved.Create(summary.outputs[1], input);  // E1
    }
    iq.Create(summary.outputs.back(), input);

    ConversionSummary pumped = Pump(input, outputs.iqOnly ? nullptr : &rs, interleaved, iq, options, progress);
    pumped.outputs = std::move(summary.outputs);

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
                                ProgressSink& progress) {
    try {
        CFile input;
        CInterleavedOutput interleaved(options.interleave);
        CIqOutput iq(options.rate);
        input.Attach(inputFd, inputName);
        iq.Attach(outputFd, outputName);
        ConversionSummary summary = Pump(input, nullptr, interleaved, iq, options, progress);
        summary.outputs.push_back(outputName);
        return summary;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}
