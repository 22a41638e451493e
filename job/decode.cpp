#include "job/decode.h"

#include <functional>
#include <string>
#include <new>
#include <vector>

#include "coder/code_rate.h"
#include "job/progress_scale.h"
#include "job/scan.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;  // I/Q bytes per read: 512 Ki channel bits

// Reads input to its end, or until feed says the rest is not needed, chunk bytes at a time:
// however long the input, only one chunk is held. From a pipe, what has arrived is fed at
// once (a live signal is decoded as it comes, not a chunk later). held: bytes of the input
// already read (looked at before), fed first.
void ReadStream(CFile& input, std::size_t chunk, ProgressSink& progress,
                const std::function<bool(const std::uint8_t* bytes, std::size_t n)>& feed,
                const std::vector<std::uint8_t>& held = {}) {
    std::vector<std::uint8_t> buffer(chunk);
    const bool arriving = !input.IsRegularFile();
    const ProgressScale scale(input.GetLength());
    progress.SetRange(0, scale.Range());
    progress.SetPos(0);
    std::uint64_t read = held.size();
    if (!held.empty() && !feed(held.data(), held.size())) return;
    for (;;) {
        const std::size_t got =
            arriving ? input.ReadArrived(buffer.data(), buffer.size(), 1) : input.Read(buffer.data(), buffer.size());
        read += got;
        const bool more = got != 0 && feed(buffer.data(), got);
        progress.SetPos(scale.Pos(read));
        if (!more || (!arriving && got < buffer.size())) return;
    }
}

}  // namespace

std::uint64_t PackedBytesOfGroups(std::uint64_t groups, RateCode rate) {
    const CodeRate& r = *FindCodeRate(rate);
    std::uint64_t pairs = 0;  // symbols per puncturing period
    for (const char* bit = r.pattern; *bit != '\0'; ++bit) pairs += *bit == '1';
    pairs /= 2;
    const std::uint64_t periods = groups * kRsBlockSize * 8 / r.PatternBits();
    return (periods * pairs + 3) / 4;
}

namespace {

// "" when bytes is the length of a conversion of whole groups; otherwise how much is missing.
std::string PackedShortfall(std::uint64_t bytes, RateCode rate) {
    // The groups it holds whole: at least bytes / the longest group, at most one more.
    std::uint64_t groups = bytes / PackedBytesOfGroups(1, kRate1_2);
    while (PackedBytesOfGroups(groups + 1, rate) <= bytes) ++groups;
    const std::uint64_t whole = PackedBytesOfGroups(groups, rate);
    if (whole == bytes) return {};
    const std::uint64_t missing = PackedBytesOfGroups(groups + 1, rate) - bytes;
    return "the input is cut short: " + std::to_string(missing) + " bytes of I/Q are missing from its last group of " +
           std::to_string(kPacketsPerGroup) + " packets (" + std::to_string(bytes - whole) + " of its " +
           std::to_string(missing + bytes - whole) + " are there); what came before is decoded";
}

}  // namespace

DecodeResult DecodePacked(CFile& input, const ConversionOptions& options, const TsSink& sink, ProgressSink& progress) {
    try {
        CStreamDecoder decoder(options);
        std::uint64_t bytes = 0;
        ReadStream(input, kChunk, progress, [&](const std::uint8_t* iq, std::size_t n) {
            bytes += n;
            decoder.FeedPacked(iq, n, sink);
            return !decoder.GaveUp();
        });
        decoder.Finish(sink);
        DecodeResult result{decoder.Report(), {}};
        if (result.report.counts.packets != 0) result.shortfall = PackedShortfall(bytes, options.rate);
        return result;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

DecodeResult DecodeSamples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress) {
    try {
        CMatchedFilter filter(recording.filter);
        CStreamDecoder decoder(recording.options);
        std::vector<std::int8_t> soft;
        std::uint64_t values = 0;  // two per symbol
        ReadStream(data, 4 * kChunk, progress, [&](const std::uint8_t* samples, std::size_t n) {
            soft.clear();
            filter.Feed(samples, n, soft);
            values += soft.size();
            decoder.Feed(soft.data(), soft.size(), sink);
            return !filter.Done() && !decoder.GaveUp();
        });
        soft.clear();
        filter.Finish(soft);
        values += soft.size();
        decoder.Feed(soft.data(), soft.size(), sink);
        decoder.Finish(sink);
        DecodeResult result{decoder.Report(), {}};
        const std::uint64_t symbols = values / 2, counted = recording.filter.symbols;
        if (counted != 0 && symbols < counted && !decoder.GaveUp()) {
            result.shortfall = "the recording is cut short: its samples hold " + std::to_string(symbols) + " of the " +
                               std::to_string(counted) + " symbols its metadata counts (" +
                               std::to_string(counted - symbols) + " missing); what came before is decoded";
        }
        return result;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

ReceiveResult ReceiveSamples(CFile& input, SampleFormat format, ReceiverConfig config,
                             const ReceiveOptions& options, const TsSink& sink, ProgressSink& progress,
                             const ReceiveWatch& watch, RateSource rateSource) {
    try {
        // The first stretch is looked at for the signal's rate, then received like the rest.
        const std::vector<std::uint8_t> held = ReadStretch(
            input, format, config.sampleRate, rateSource == RateSource::kFind ? 0.0 : config.symbolRate);
        bool found = rateSource == RateSource::kFind;
        if (found) {
            const std::optional<FoundSignal> signal = ChooseSignal(held, format, config, options);
            if (!signal) return {};
            config.symbolRate = signal->symbolRate;
            config.offsetHz = signal->centreHz;
        } else {
            const double given = config.symbolRate;
            config.symbolRate = CorrectedRate(FindSignals(held, format, config.sampleRate), config);
            found = config.symbolRate != given;
        }
        CSampleReceiver receiver(format, config, options);
        std::uint64_t read = 0;
        ReadStream(
            input, 4 * kChunk, progress,
            [&](const std::uint8_t* samples, std::size_t n) {
                receiver.Feed(samples, n, sink);
                read += n;
                if (watch) watch(receiver, read);
                return !receiver.GaveUp();
            },
            held);
        receiver.Finish(sink);
        if (watch) watch(receiver, read);
        return {receiver.Report(), receiver.Signal(), receiver.Clean(), receiver.LossSamples(), config.symbolRate, found};
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}
