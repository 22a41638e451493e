#include "job/s2_decode.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

#include "job/progress_scale.h"
#include "job/progress_sink.h"
#include "modem/sample_format.h"

namespace {

constexpr std::size_t kReadBytes = 1 << 18;

// The recording's symbols as complex values near unit scale: one sample per symbol taken as
// it is, more through the matched filter.
class CSymbolSource {
public:
    explicit CSymbolSource(const MatchedFilterConfig& config) : m_config(config) {
        if (config.up != config.down) m_filter.emplace(config);
        m_scale = 1.0f / static_cast<float>(config.symbolAmplitude * FullScale(config.format));
    }

    void Feed(const std::uint8_t* bytes, std::size_t n, std::vector<std::complex<float>>& out) {
        if (m_filter) return m_filter->Feed(bytes, n, out);
        m_pending.insert(m_pending.end(), bytes, bytes + n);
        const std::size_t sampleBytes = BytesPerSample(m_config.format);
        std::size_t count = m_pending.size() / sampleBytes;
        if (m_config.symbols != 0) count = std::min<std::uint64_t>(count, m_config.symbols - std::min(m_config.symbols, m_taken));
        const std::size_t at = out.size();
        out.resize(at + count);
        SamplesFromBytes(m_config.format, m_pending.data(), 2 * count, reinterpret_cast<float*>(out.data() + at),
                         SampleUnits::kFormat);
        for (std::size_t i = at; i < out.size(); ++i) out[i] *= m_scale;
        m_taken += count;
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending.size() / sampleBytes * sampleBytes));
    }

    void Finish(std::vector<std::complex<float>>& out) {
        if (m_filter) m_filter->Finish(out);
    }

private:
    MatchedFilterConfig m_config;
    std::optional<CMatchedFilter> m_filter;
    float m_scale;
    std::vector<std::uint8_t> m_pending;  // a sample split between reads
    std::uint64_t m_taken = 0;
};

}  // namespace

S2DecodeResult DecodeS2Samples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress) {
    try {
        S2DecoderOptions options;
        options.goldCode = recording.s2 ? recording.s2->goldCode : 0;
        CS2FrameDecoder decoder(options);
        CSymbolSource source(recording.filter);
        std::vector<std::complex<float>> symbols;  // from a PLHEADER on
        std::vector<std::uint8_t> packets;
        S2DecodeResult result;
        bool unreadable = false;
        const auto decodeFrames = [&] {
            std::size_t at = 0;
            while (!unreadable && symbols.size() - at >= kS2PlHeaderSymbols) {
                const S2PlHeaderInfo header = decoder.ReadHeader(&symbols[at]);
                if (!header.valid) {
                    // Without frame synchronisation there is no finding the next frame.
                    unreadable = true;
                    decoder.Decode(&symbols[at], header, packets);
                    result.shortfall = "unreadable PLHEADER at symbol " + std::to_string(result.symbols - (symbols.size() - at)) +
                                       ": the rest of the recording is not decoded";
                    break;
                }
                if (symbols.size() - at < static_cast<std::size_t>(header.frameSymbols)) break;
                decoder.Decode(&symbols[at], header, packets);
                at += static_cast<std::size_t>(header.frameSymbols);
            }
            symbols.erase(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(at));
            if (!packets.empty()) sink(packets.data(), packets.size());
            packets.clear();
        };

        std::vector<std::uint8_t> buffer(kReadBytes);
        const ProgressScale scale(data.GetLength());
        progress.SetRange(0, scale.Range());
        progress.SetPos(0);
        std::uint64_t read = 0;
        for (;;) {
            const std::size_t got = data.Read(buffer.data(), buffer.size());
            read += got;
            const std::size_t before = symbols.size();
            source.Feed(buffer.data(), got, symbols);
            result.symbols += symbols.size() - before;
            decodeFrames();
            progress.SetPos(scale.Pos(read));
            if (got < buffer.size() || unreadable) break;
        }
        const std::size_t before = symbols.size();
        source.Finish(symbols);
        result.symbols += symbols.size() - before;
        decodeFrames();
        if (!unreadable && !symbols.empty()) {
            decoder.Lost(packets);
            result.shortfall = "the recording ends inside a frame: its last " + std::to_string(symbols.size()) +
                               " symbols are not decoded";
        }
        const std::uint64_t counted = recording.filter.symbols;
        if (result.shortfall.empty() && counted != 0 && result.symbols < counted)
            result.shortfall = "the recording is cut short: its samples hold " + std::to_string(result.symbols) +
                               " of the " + std::to_string(counted) + " symbols its metadata counts";
        decoder.Flush(packets);
        if (!packets.empty()) sink(packets.data(), packets.size());
        result.counts = decoder.Counts();
        return result;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

std::string S2DecodeSummary(const S2DecodeResult& r) {
    const S2DecodeCounts& c = r.counts;
    std::string modcods;
    for (int m = 1; m <= 28; ++m)
        for (int size = 0; size < 2; ++size) {
            const std::uint64_t n = (size == 0 ? c.normalFrames : c.shortFrames)[static_cast<std::size_t>(m)];
            if (n == 0) continue;
            const S2ModcodInfo& info = kS2Modcods[m - 1];
            char part[64];
            std::snprintf(part, sizeof part, "%s%s %s %s x%" PRIu64, modcods.empty() ? "" : ", ",
                          S2ConstellationName(info.constellation), S2RateInfo(info.rate).name,
                          size == 0 ? "normal" : "short", n);
            modcods += part;
        }
    char line[512];
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " frames (%s), %" PRIu64 " dummy; LDPC %.1f iterations a frame, %" PRIu64
                  " unconverged; BCH %" PRIu64 " bits corrected, %" PRIu64 " frames uncorrectable; %" PRIu64
                  " packets, %" PRIu64 " CRC errors, %" PRIu64 " BBHEADER errors; Es/N0 %.1f dB",
                  c.frames, modcods.empty() ? "none" : modcods.c_str(), c.dummyFrames,
                  c.frames ? static_cast<double>(c.ldpcIterations) / static_cast<double>(c.frames) : 0.0,
                  c.ldpcUnconverged, c.bchCorrectedBits, c.bchFailures, c.bb.packets, c.bb.crcErrors, c.bb.headerErrors,
                  c.lastEsN0Db);
    return line;
}
