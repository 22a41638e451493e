#include "job/decode.h"

#include <functional>
#include <new>
#include <vector>

#include "job/progress_scale.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;  // I/Q bytes per read: 512 Ki channel bits

// Reads input to its end, or until feed says the rest is not needed, chunk bytes at a time:
// however long the input, only one chunk is held.
void ReadStream(CFile& input, std::size_t chunk, ProgressSink& progress,
                const std::function<bool(const std::uint8_t* bytes, std::size_t n)>& feed) {
    std::vector<std::uint8_t> buffer(chunk);
    const ProgressScale scale(input.GetLength());
    progress.SetRange(0, scale.Range());
    progress.SetPos(0);
    std::uint64_t read = 0;
    for (;;) {
        const std::size_t got = input.Read(buffer.data(), buffer.size());
        read += got;
        const bool more = feed(buffer.data(), got);
        progress.SetPos(scale.Pos(read));
        if (!more || got < buffer.size()) return;
    }
}

}  // namespace

DecodeReport DecodePacked(CFile& input, const ConversionOptions& options, const TsSink& sink, ProgressSink& progress) {
    try {
        CStreamDecoder decoder(options);
        ReadStream(input, kChunk, progress, [&](const std::uint8_t* iq, std::size_t n) {
            decoder.FeedPacked(iq, n, sink);
            return !decoder.GaveUp();
        });
        decoder.Finish(sink);
        return decoder.Report();
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

DecodeReport DecodeSamples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress) {
    try {
        CMatchedFilter filter(recording.filter);
        CStreamDecoder decoder(recording.options);
        std::vector<std::int8_t> soft;
        ReadStream(data, 4 * kChunk, progress, [&](const std::uint8_t* samples, std::size_t n) {
            soft.clear();
            filter.Feed(samples, n, soft);
            decoder.Feed(soft.data(), soft.size(), sink);
            return !filter.Done() && !decoder.GaveUp();
        });
        soft.clear();
        filter.Finish(soft);
        decoder.Feed(soft.data(), soft.size(), sink);
        decoder.Finish(sink);
        return decoder.Report();
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}
