// The receiver as a job: soft or hard channel bits in, the transport stream out, with the
// counts a user checks a link by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coder/constants.h"
#include "decoder/packet_decoder.h"
#include "job/conversion.h"
#include "modem/matched_filter.h"

class CFile;
class CConvEncoder;
class CViterbiDecoder;

struct DecodeOptions {
    RateCode rate = kRate1_2;
    bool scramble = true;
    bool interleave = true;
};

struct DecodeReport {
    std::uint64_t inputBytes = 0;
    PacketCounts counts;
    std::uint64_t channelBits = 0;    // hard decisions compared with the re-encoded bits
    std::uint64_t channelErrors = 0;  // ... of which differed
    double ChannelErrorRate() const {
        return channelBits == 0 ? 0.0 : static_cast<double>(channelErrors) / static_cast<double>(channelBits);
    }
};

// Where decoded packets go, 188 bytes each, in order; n is a multiple of 188.
using TsSink = std::function<void(const std::uint8_t* ts, std::size_t n)>;

// Soft values (one int8 per channel bit, I then Q of each symbol; +127 surely 0, -127
// surely 1) through the Viterbi decoder and the packet decoder. Memory is bounded by the
// largest Feed: nothing accumulates over the stream.
class CStreamDecoder {
public:
    explicit CStreamDecoder(const DecodeOptions& options);
    ~CStreamDecoder();
    CStreamDecoder(const CStreamDecoder&) = delete;
    CStreamDecoder& operator=(const CStreamDecoder&) = delete;

    // n soft values; an odd last value waits for its partner.
    void Feed(const std::int8_t* soft, std::size_t n, const TsSink& sink);
    // Hard decisions packed four symbols to a byte, as the converter writes its I/Q output.
    void FeedPacked(const std::uint8_t* iq, std::size_t n, const TsSink& sink);
    // The end of the stream: the Viterbi decoder's last bits.
    void Finish(const TsSink& sink);

    const DecodeReport& Report() const { return m_report; }

private:
    void FeedSoft(const std::int8_t* soft, std::size_t n, const TsSink& sink);
    void Decoded(const std::uint8_t* bytes, std::size_t n, const TsSink& sink);
    void KeepHard(const std::int8_t* soft, std::size_t n);
    void CompareWithHard(const std::uint8_t* bytes, std::size_t n);

    DecodeOptions m_options;
    std::unique_ptr<CViterbiDecoder> m_viterbi;
    CPacketDecoder m_packets;
    std::unique_ptr<CConvEncoder> m_reencoder;
    std::vector<std::int8_t> m_unpacked;     // packed hard decisions as soft values
    std::vector<std::int8_t> m_soft;         // a call's values joined to a leftover one
    std::int8_t m_pendingSoft = 0;           // an odd value left over
    bool m_hasPendingSoft = false;
    std::vector<std::uint8_t> m_decoded, m_ts, m_reencoded;
    // Hard decisions packed like the converter's output, kept until the re-encoded
    // stream reaches them: [m_hardStart, end) of the stream, first byte at m_hard[0].
    std::vector<std::uint8_t> m_hard;
    std::uint32_t m_hardBits = 0;  // decisions of a byte not yet complete
    int m_hardCount = 0;
    std::size_t m_hardUsed = 0;    // bytes at the front of m_hard already compared
    DecodeReport m_report;
};

// A packed I/Q stream (the converter's "IQ" output) from input to output; the range is the
// input's length when it is a regular file.
DecodeReport DecodePacked(CFile& input, const DecodeOptions& options, const TsSink& sink,
                          ProgressSink& progress);

// A SigMF recording of baseband samples (vardelin-convert --samples), named by its
// .sigmf-meta or its .sigmf-data file.
bool IsSigmfPath(const std::string& path);
// Such a path without its suffix: "a.ts" for "a.ts.sigmf-meta".
std::string SigmfStem(const std::string& path);

// What the command line may say over a recording's metadata.
struct DecodeOverrides {
    std::optional<RateCode> rate;
    bool noScramble = false;
    bool noInterleave = false;
};

// Everything needed to decode a recording, from its metadata.
struct Recording {
    std::string metaPath, dataPath;
    DecodeOptions options;
    MatchedFilterConfig filter;
};

// Reads the metadata of the recording that path names. Failures: CFileException naming the
// metadata file; std::runtime_error naming the field that cannot be used.
Recording ReadRecording(const std::string& path, const DecodeOverrides& overrides = {});

// A recording's samples from data through the matched filter into the decoder as soft
// decisions; the range is the data's length.
DecodeReport DecodeSamples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress);

// How many of a conversion's packets a decoder can recover from its I/Q output: those
// whose bytes have all been sent. The interleaver keeps the last eleven, and at 5/6 and 7/8
// the encoder may keep the last bits of the final byte in an incomplete puncturing period.
std::uint64_t PacketsReachingOutput(std::uint64_t packets, const DecodeOptions& options);

// What a check of a conversion found: the decoded I/Q output against the input it came from.
struct VerifyResult {
    std::uint64_t packets = 0;         // packets compared and equal
    std::uint64_t expected = 0;        // packets that can reach the output
    bool ok = false;
    std::uint64_t firstDifferent = 0;  // when not ok: the input's packet number (from 0)
    std::string problem;               // when not ok: what differs, for the message
};

// Decodes outputPath (the I/Q file, or a SigMF recording of samples, decoded as its metadata
// says) and compares it with the transport stream tsPath packet by packet (the sync byte
// always 0x47). The interleaver keeps the last eleven packets of a conversion, so those are
// not expected.
VerifyResult VerifyConversion(const std::string& tsPath, const std::string& outputPath,
                              const ConversionOptions& options, ProgressSink& progress);
