#include "job/verify.h"

#include <cstring>
#include <optional>
#include <vector>

#include "coder/code_rate.h"
#include "decoder/deinterleaver.h"
#include "job/decode.h"
#include "job/s2_decode.h"

namespace {
constexpr std::size_t kTsChunk = (1 << 16) / kTsPacketSize * kTsPacketSize;  // input read per call
// The last packets of a conversion still in the interleaver when the input ends.
constexpr std::uint64_t kPacketsHeld = CDeinterleaver::kDelay / kRsPacketSize;
}  // namespace

std::uint64_t PacketsReachingOutput(std::uint64_t packets, const ConversionOptions& options) {
    // The encoder sends whole puncturing periods only: a last partial one stays in it.
    const std::uint64_t period = FindCodeRate(options.rate)->PatternBits();
    const std::uint64_t bits = packets * kRsPacketSize * 8 / period * period;
    const std::uint64_t whole = bits / 8 / kRsPacketSize;
    if (!options.interleave) return whole;
    return whole > kPacketsHeld ? whole - kPacketsHeld : 0;
}

VerifyResult VerifyConversion(const std::string& tsPath, const std::string& outputPath,
                              const ConversionOptions& options, ProgressSink& progress) {
    CFile ts, output;
    ts.Open(tsPath, CFile::modeRead | CFile::shareDenyNone);
    std::optional<Recording> recording;
    if (IsSigmfPath(outputPath)) recording = ReadRecording(outputPath);
    output.Open(recording ? recording->dataPath : outputPath, CFile::modeRead | CFile::shareDenyNone);
    VerifyResult result;
    // DVB-S2 frames hold every packet, the last frame padded; DVB-S keeps some back.
    const bool s2 = recording && recording->s2;
    result.expected = s2 ? ts.GetLength() / kTsPacketSize
                         : PacketsReachingOutput(ts.GetLength() / kTsGroupSize * kPacketsPerGroup,
                                                 recording ? recording->options : options);

    std::vector<std::uint8_t> sent(kTsChunk);
    std::size_t sentFilled = 0, sentUsed = 0;
    bool differs = false;
    const TsSink compare = [&](const std::uint8_t* got, std::size_t n) {
        for (std::size_t off = 0; off < n && !differs; off += kTsPacketSize) {
            if (result.packets == result.expected) return;  // decoded beyond the input: ignored
            if (sentUsed == sentFilled) {
                sentFilled = ts.Read(sent.data(), sent.size());
                sentUsed = 0;
            }
            const std::uint8_t* want = sent.data() + sentUsed;
            sentUsed += kTsPacketSize;
            if (got[off] != kSyncByte || std::memcmp(got + off + 1, want + 1, kTsPacketSize - 1) != 0) {
                differs = true;
                result.firstDifferent = result.packets;
                result.problem = "differs from the input";
                return;
            }
            ++result.packets;
        }
    };
    if (s2) {
        DecodeS2Samples(output, *recording, compare, progress);
    } else if (recording) {
        DecodeSamples(output, *recording, compare, progress);
    } else {
        DecodePacked(output, options, compare, progress);
    }
    if (differs) return result;
    if (result.packets < result.expected) {
        result.firstDifferent = result.packets;
        result.problem = "is missing from the decoded output";
        return result;
    }
    result.ok = true;
    return result;
}
