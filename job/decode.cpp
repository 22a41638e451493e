#include "decode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "coder/code_rate.h"
#include "coder/conv_encoder.h"
#include "decoder/viterbi.h"
#include "framework/file/file.h"
#include "job/progress_scale.h"
#include "job/sigmf.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;  // I/Q bytes per read: 512 Ki channel bits

// The eight soft values of a packed byte, most significant bit first: 0 -> +127, 1 -> -127.
struct UnpackTable {
    std::int8_t soft[256][8];
    UnpackTable() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) soft[b][k] = (b >> (7 - k)) & 1 ? -127 : 127;
    }
};
const UnpackTable kUnpack;

DecodeOptions DecodeOptionsOf(const ConversionOptions& o) { return {o.rate, o.scramble, o.interleave}; }

bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string ReadWholeFile(const std::string& path) {
    CFile file;
    file.Open(path, CFile::modeRead | CFile::shareDenyNone);
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const std::size_t got = file.Read(buffer, sizeof buffer);
        text.append(buffer, got);
        if (got < sizeof buffer) return text;
        if (text.size() > (std::size_t{1} << 24)) throw std::runtime_error("SigMF metadata larger than 16 MiB");
    }
}

}  // namespace

CStreamDecoder::CStreamDecoder(const DecodeOptions& options)
    : m_options(options),
      m_viterbi(std::make_unique<CViterbiDecoder>(options.rate)),
      m_packets(options.interleave, options.scramble),
      m_reencoder(std::make_unique<CConvEncoder>()) {}

CStreamDecoder::~CStreamDecoder() = default;

void CStreamDecoder::Feed(const std::int8_t* soft, std::size_t n, const TsSink& sink) {
    KeepHard(soft, n);
    FeedSoft(soft, n, sink);
}

void CStreamDecoder::FeedSoft(const std::int8_t* soft, std::size_t n, const TsSink& sink) {
    if (n == 0) return;
    const std::int8_t* values = soft;
    std::size_t count = n;
    if (m_hasPendingSoft || n % 2 != 0) {
        // Pairs go to the Viterbi decoder whole: join a leftover value to this call's.
        m_soft.resize(n + 1);
        std::size_t k = 0;
        if (m_hasPendingSoft) m_soft[k++] = m_pendingSoft;
        std::memcpy(m_soft.data() + k, soft, n);
        count = n + k;
        m_hasPendingSoft = count % 2 != 0;
        if (m_hasPendingSoft) m_pendingSoft = m_soft[--count];
        values = m_soft.data();
    }
    const std::size_t pairs = count / 2;
    m_decoded.resize(CViterbiDecoder::MaxOutput(pairs));
    Decoded(m_decoded.data(), m_viterbi->Decode(values, pairs, m_decoded.data()), sink);
}

void CStreamDecoder::FeedPacked(const std::uint8_t* iq, std::size_t n, const TsSink& sink) {
    m_report.inputBytes += n;
    m_unpacked.resize(8 * n);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(m_unpacked.data() + 8 * i, kUnpack.soft[iq[i]], 8);
    // The bytes are the hard decisions already, unless soft values left a byte half full.
    if (m_hardCount == 0) {
        m_hard.insert(m_hard.end(), iq, iq + n);
    } else {
        KeepHard(m_unpacked.data(), m_unpacked.size());
    }
    FeedSoft(m_unpacked.data(), m_unpacked.size(), sink);
}

void CStreamDecoder::Finish(const TsSink& sink) {
    m_decoded.resize(CViterbiDecoder::MaxOutput(0));
    Decoded(m_decoded.data(), m_viterbi->Flush(m_decoded.data()), sink);
}

void CStreamDecoder::Decoded(const std::uint8_t* bytes, std::size_t n, const TsSink& sink) {
    if (n == 0) return;
    CompareWithHard(bytes, n);
    m_ts.resize(CPacketDecoder::MaxOutput(n));
    const std::size_t ts = m_packets.Decode(bytes, n, m_ts.data());
    m_report.counts = m_packets.Counts();
    if (ts != 0) sink(m_ts.data(), ts);
}

void CStreamDecoder::KeepHard(const std::int8_t* soft, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        m_hardBits = (m_hardBits << 1) | (soft[i] < 0 ? 1u : 0u);
        if (++m_hardCount == 8) {
            m_hard.push_back(static_cast<std::uint8_t>(m_hardBits));
            m_hardBits = 0;
            m_hardCount = 0;
        }
    }
}

// Re-encodes the decoded bits: where the result differs from what was received, the
// channel flipped a bit (or, rarely, the decoder chose a wrong path).
void CStreamDecoder::CompareWithHard(const std::uint8_t* bytes, std::size_t n) {
    m_reencoded.resize(m_reencoder->IqCapacity(n));
    const std::size_t k = m_reencoder->EncodeIq(bytes, n, m_options.rate, m_reencoded.data());
    const std::size_t available = m_hard.size() - m_hardUsed;
    const std::size_t compared = std::min(k, available);
    const std::uint8_t* hard = m_hard.data() + m_hardUsed;
    // Eight bytes to a count: without a popcount instruction in portable code each count
    // is a library call.
    std::uint64_t errors = 0;
    std::size_t i = 0;
    for (; i + 8 <= compared; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, hard + i, 8);
        std::memcpy(&b, m_reencoded.data() + i, 8);
        errors += static_cast<unsigned>(std::popcount(a ^ b));
    }
    for (; i < compared; ++i) errors += static_cast<unsigned>(std::popcount(static_cast<unsigned>(hard[i] ^ m_reencoded[i])));
    m_report.channelErrors += errors;
    m_report.channelBits += 8 * compared;
    m_hardUsed += compared;
    if (m_hardUsed > kChunk) {
        m_hard.erase(m_hard.begin(), m_hard.begin() + static_cast<std::ptrdiff_t>(m_hardUsed));
        m_hardUsed = 0;
    }
}

bool IsSigmfPath(const std::string& path) {
    return EndsWith(path, kSigmfMetaSuffix) || EndsWith(path, kSigmfDataSuffix);
}

std::string SigmfStem(const std::string& path) {
    return path.substr(0, path.size() - std::strlen(EndsWith(path, kSigmfMetaSuffix) ? kSigmfMetaSuffix : kSigmfDataSuffix));
}

Recording ReadRecording(const std::string& path, const DecodeOverrides& overrides) {
    const std::string stem = SigmfStem(path);
    Recording r;
    r.metaPath = stem + kSigmfMetaSuffix;
    r.dataPath = stem + kSigmfDataSuffix;
    const SigmfRecording meta = ReadSigmfMeta(ReadWholeFile(r.metaPath));
    r.options.rate = overrides.rate.value_or(meta.codeRate);
    r.options.scramble = meta.scrambled && !overrides.noScramble;
    r.options.interleave = meta.interleaved && !overrides.noInterleave;
    r.filter.format = meta.format;
    r.filter.up = meta.spsNumerator;
    r.filter.down = meta.spsDenominator;
    r.filter.rolloff = meta.rolloff;
    r.filter.span = meta.filterSpan;
    r.filter.delay = meta.filterDelay;
    r.filter.symbolAmplitude = meta.symbolAmplitude;
    r.filter.symbols = meta.symbolCount;
    try {
        CMatchedFilter check(r.filter);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("SigMF metadata: ") + e.what());
    }
    return r;
}

DecodeReport DecodeSamples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress) {
    try {
        CMatchedFilter filter(recording.filter);
        CStreamDecoder decoder(recording.options);
        std::vector<std::uint8_t> buffer(4 * kChunk);
        std::vector<std::int8_t> soft;
        const ProgressScale scale(data.GetLength());
        progress.SetRange(0, scale.Range());
        progress.SetPos(0);
        std::uint64_t read = 0;
        for (;;) {
            const std::size_t got = data.Read(buffer.data(), buffer.size());
            read += got;
            soft.clear();
            filter.Feed(buffer.data(), got, soft);
            decoder.Feed(soft.data(), soft.size(), sink);
            progress.SetPos(scale.Pos(read));
            if (got < buffer.size()) break;
        }
        soft.clear();
        filter.Finish(soft);
        decoder.Feed(soft.data(), soft.size(), sink);
        decoder.Finish(sink);
        return decoder.Report();
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

std::uint64_t PacketsReachingOutput(std::uint64_t packets, const DecodeOptions& options) {
    // The encoder sends whole puncturing periods only: a last partial one stays in it.
    const std::uint64_t period = FindCodeRate(options.rate)->PatternBits();
    const std::uint64_t bits = packets * kRsPacketSize * 8 / period * period;
    const std::uint64_t whole = bits / 8 / kRsPacketSize;
    if (!options.interleave) return whole;
    return whole > 11 ? whole - 11 : 0;
}

DecodeReport DecodePacked(CFile& input, const DecodeOptions& options, const TsSink& sink,
                          ProgressSink& progress) {
    try {
        CStreamDecoder decoder(options);
        std::vector<std::uint8_t> buffer(kChunk);
        const ProgressScale scale(input.GetLength());
        progress.SetRange(0, scale.Range());
        progress.SetPos(0);
        for (;;) {
            const std::size_t got = input.Read(buffer.data(), buffer.size());
            decoder.FeedPacked(buffer.data(), got, sink);
            progress.SetPos(scale.Pos(decoder.Report().inputBytes));
            if (got < buffer.size()) break;
        }
        decoder.Finish(sink);
        return decoder.Report();
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

VerifyResult VerifyConversion(const std::string& tsPath, const std::string& outputPath,
                              const ConversionOptions& options, ProgressSink& progress) {
    CFile ts, output;
    ts.Open(tsPath, CFile::modeRead | CFile::shareDenyNone);
    std::optional<Recording> recording;
    if (IsSigmfPath(outputPath)) recording = ReadRecording(outputPath);
    output.Open(recording ? recording->dataPath : outputPath, CFile::modeRead | CFile::shareDenyNone);
    VerifyResult result;
    result.expected = PacketsReachingOutput(ts.GetLength() / kTsGroupSize * kPacketsPerGroup,
                                            recording ? recording->options : DecodeOptionsOf(options));

    std::vector<std::uint8_t> sent(kChunk / kTsPacketSize * kTsPacketSize);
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
    if (recording) {
        DecodeSamples(output, *recording, compare, progress);
    } else {
        DecodePacked(output, DecodeOptionsOf(options), compare, progress);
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
