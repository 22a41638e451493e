/*
 * Finds the signals in a stretch of samples and checks each with a full receiver. ReadStretch
 * reads the bytes. FindSignals converts at most the first kLookSeconds of them, turns the rate
 * search's guesses, given as fractions of the sample rate, into Hz and Bd, and keeps those the
 * receiver accepts. TrySignal feeds the whole stretch to a fresh CSampleReceiver. ChooseSignal,
 * CorrectedRate and Scan each build on the found list.
 */
#include "job/scan.h"

#include <algorithm>
#include <cmath>

#include "receiver/raw_format.h"

namespace {

// Packets decoded before a trial takes the stream as sure.
constexpr std::uint64_t kSurePackets = 16;

std::size_t Samples(double seconds, double sampleRate, std::size_t most) {
    // Computed in double and capped before the cast, so a large product cannot overflow it: 0.8 s
    // at 10 MS/s is 8e6 samples, capped to 2^22.
    return static_cast<std::size_t>(std::min(seconds * sampleRate, static_cast<double>(most)));
}

}  // namespace

std::vector<std::uint8_t> ReadStretch(CFile& input, SampleFormat format, double sampleRate, double symbolRate) {
    const std::size_t size = BytesPerSample(format);
    // With a rate of 1 MBd, 65536 symbols take 0.066 s; at 25 kBd they would take 2.6 s, so
    // kLookSeconds caps them at 0.8. With no rate, 2 s.
    const double seconds = symbolRate > 0 ? std::min(kLookSeconds, kCheckSymbols / symbolRate) : kStretchSeconds;
    std::vector<std::uint8_t> bytes(size * Samples(seconds, sampleRate, kMaxStretchSamples));
    bytes.resize(input.Read(bytes.data(), bytes.size()));
    // A split sample at the end stays with the rest of the input's: the receiver takes it whole.
    return bytes;
}

std::vector<FoundSignal> FindSignals(const std::vector<std::uint8_t>& bytes, SampleFormat format, double sampleRate) {
    // Whole samples only, so a split sample at the end is left out of the search.
    const std::size_t look =
        std::min(bytes.size() / BytesPerSample(format), Samples(kLookSeconds, sampleRate, kMaxLookSamples));
    CRawConverter converter(format);
    std::vector<float> iq(2 * converter.MaxSamples(look * BytesPerSample(format)));
    const std::size_t n = converter.Convert(bytes.data(), look * BytesPerSample(format), iq.data());
    for (float& x : iq) x = std::isfinite(x) ? x : 0.0f;  // one NaN would spoil every transform
    std::vector<FoundSignal> found;
    // At 2 MS/s the slowest rate goes in as 0.0125, and a guess with centre 0.1 and rate 0.05
    // comes out as 200 kHz, 100 kBd.
    for (const SignalGuess& g : CRateSearch(kSlowestSymbolRate / sampleRate).Find(iq.data(), n)) {
        const FoundSignal signal{g.centre * sampleRate, g.rate * sampleRate};
        ReceiverConfig config{sampleRate, signal.symbolRate};
        config.offsetHz = signal.centreHz;
        // Signals ReceiverConfigError rejects are dropped; the rest keep the search's order.
        if (ReceiverConfigError(config).empty()) found.push_back(signal);
    }
    return found;
}

SignalTrial TrySignal(const std::vector<std::uint8_t>& bytes, SampleFormat format, double sampleRate,
                      const FoundSignal& signal, const ReceiveOptions& options) {
    ReceiverConfig config{sampleRate, signal.symbolRate};
    config.offsetHz = signal.centreHz;
    CSampleReceiver receiver(format, config, options);
    const TsSink ignore = [](const std::uint8_t*, std::size_t) {};
    SignalTrial trial{signal, false, {}, {}};
    // Fed a slice at a time, so that the state is read while the stream is received (at the
    // stretch's end the signal may be gone), and the trial ends once the stream is sure.
    const std::size_t slice = BytesPerSample(format) * 16384;
    std::uint64_t packetsWhileSynced = 0;
    for (std::size_t at = 0; at < bytes.size() && packetsWhileSynced < kSurePackets; at += slice) {
        receiver.Feed(bytes.data() + at, std::min(slice, bytes.size() - at), ignore);
        const ReceiverStatus& status = receiver.Signal();
        // A receiver that wandered off to a neighbour's carrier has not received this one.
        const bool here = std::fabs(status.carrierOffsetHz - signal.centreHz) < 0.25 * signal.symbolRate;
        // A slice that is not synced, or is off the carrier, leaves the last good status and state
        // in place.
        if (!receiver.Report().synced || !here) continue;
        trial.stream = true;
        trial.status = status;
        trial.state = receiver.Report().state;
        // The receiver's packet count as of the latest slice that was synced and on the carrier;
        // it is not lowered when sync is lost, and once it reaches kSurePackets the loop ends.
        packetsWhileSynced = receiver.Report().decode.counts.packets;
    }
    return trial;
}

std::optional<FoundSignal> ChooseSignal(const std::vector<std::uint8_t>& bytes, SampleFormat format,
                                        const ReceiverConfig& config, const ReceiveOptions& options) {
    std::vector<FoundSignal> found = FindSignals(bytes, format, config.sampleRate);
    if (found.empty()) return std::nullopt;
    // stable_sort keeps FindSignals' strongest-first order among signals at equal distance. Each
    // trial below runs a receiver over the whole stretch, so the nearest ones are tried first.
    std::stable_sort(found.begin(), found.end(), [&](const FoundSignal& a, const FoundSignal& b) {
        return std::fabs(a.centreHz - config.offsetHz) < std::fabs(b.centreHz - config.offsetHz);
    });
    for (const FoundSignal& signal : found)
        if (TrySignal(bytes, format, config.sampleRate, signal, options).stream) return signal;
    return found.front();
}

double CorrectedRate(const std::vector<FoundSignal>& found, const ReceiverConfig& config) {
    const FoundSignal* nearest = nullptr;
    for (const FoundSignal& signal : found) {
        // Given 1 MBd, a signal found at 1.01 MBd is 1% off, within 1.5% and beyond the 0.3%
        // pull-in, so 1.01 MBd is returned; at 1.002 MBd the given rate stays; at 1.02 MBd the
        // signal is skipped.
        if (std::fabs(signal.symbolRate / config.symbolRate - 1) > kRateTolerance) continue;
        if (!nearest || std::fabs(signal.centreHz - config.offsetHz) < std::fabs(nearest->centreHz - config.offsetHz))
            nearest = &signal;
    }
    if (!nearest || std::fabs(nearest->symbolRate / config.symbolRate - 1) <= kRatePullIn) return config.symbolRate;
    return nearest->symbolRate;
}

std::vector<SignalTrial> Scan(const std::vector<std::uint8_t>& bytes, SampleFormat format, double sampleRate,
                              const ReceiveOptions& options) {
    std::vector<SignalTrial> streams;
    for (const FoundSignal& signal : FindSignals(bytes, format, sampleRate)) {
        SignalTrial trial = TrySignal(bytes, format, sampleRate, signal, options);
        if (trial.stream) streams.push_back(trial);
    }
    return streams;
}
