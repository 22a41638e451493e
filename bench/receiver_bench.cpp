// The synchronising receiver's figures: throughput on an RTL-SDR-like recording (cu8,
// 2.4 MS/s, 333 kBd), acquisition time at the standard's Eb/N0, and the error rate after
// the Viterbi decoder beside the known-timing path's at a few Eb/N0. Signals from our own
// modulator through the reference channel model. Prints text; no pass or fail.
//
//   receiver_bench [throughput|acquisition|errors]...   (all three by default)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coder/code_rate.h"
#include "job/receive.h"
#include "modem/matched_filter.h"
#include "modem/modulator.h"
#include "tests/reference/channel_model.h"
#include "tests/receiver/signal.h"
#include "tests/reference/reference.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> RandomTs(std::size_t packets, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> ts(packets * kTsPacketSize);
    for (std::size_t i = 0; i < ts.size(); ++i)
        ts[i] = i % kTsPacketSize == 0 ? kSyncByte : static_cast<std::uint8_t>(rng());
    return ts;
}

using Signal = receiver_test::Modulated;
using receiver_test::RadioLevel;

// A stream coded at rate 1/2 and modulated at sampleRate / symbolRate.
Signal Transmit(std::size_t packets, std::uint64_t sampleRate, std::uint64_t symbolRate, unsigned seed) {
    const auto iq = reference::Convert(RandomTs(packets, seed), true, true, kRate1_2).iq;
    std::vector<std::uint8_t> symbols;
    for (std::uint8_t b : iq)
        for (int k = 3; k >= 0; --k) symbols.push_back(static_cast<std::uint8_t>((b >> (2 * k)) & 3));
    return receiver_test::Modulate(symbols, sampleRate, symbolRate);
}

reference::ChannelSpec Channel(const Signal& s, double offsetRs, double ppm, double ebN0, std::uint64_t seed,
                               double delay = 100.5) {
    reference::ChannelSpec spec;
    spec.samplesPerSymbol = s.samplesPerSymbol;
    spec.offsetRs = offsetRs;
    spec.clockPpm = ppm;
    spec.phase = 0.7;
    spec.delay = delay;
    spec.ebN0Db = ebN0;
    spec.usefulBitsPerSymbol = FindCodeRate(kRate1_2)->UsefulBitsPerSymbol();
    spec.symbolAmplitude = s.symbolAmplitude;
    spec.seed = seed;
    return spec;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Throughput() {
    const Signal s = Transmit(200, 2400000, 333000, 1);  // about a second of signal
    const auto received = reference::ApplyChannel(s.samples, Channel(s, 0.1, 50, 6, 1));
    const auto bytes = reference::Quantise(received, reference::Quantised::kCu8, RadioLevel(received));
    const double samples = static_cast<double>(bytes.size() / 2);
    ReceiveOptions options;
    std::vector<double> core, whole;
    for (int run = 0; run < 7; ++run) {
        {
            CRawConverter converter(RawFormat::kCu8);
            CReceiverCore receiver({2400000, 333000});
            std::vector<float> floats(2 * 65536);
            std::vector<std::int8_t> soft;
            const auto start = Clock::now();
            for (std::size_t at = 0; at < bytes.size(); at += 131072) {
                const std::size_t n = std::min<std::size_t>(131072, bytes.size() - at);
                soft.clear();
                receiver.Process(floats.data(), converter.Convert(&bytes[at], n, floats.data()), soft);
            }
            core.push_back(samples / std::chrono::duration<double>(Clock::now() - start).count());
        }
        {
            CSampleReceiver receiver(RawFormat::kCu8, {2400000, 333000}, options);
            std::size_t out = 0;
            const TsSink sink = [&](const std::uint8_t*, std::size_t n) { out += n; };
            const auto start = Clock::now();
            for (std::size_t at = 0; at < bytes.size(); at += 131072)
                receiver.Feed(&bytes[at], std::min<std::size_t>(131072, bytes.size() - at), sink);
            receiver.Finish(sink);
            whole.push_back(samples / std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    std::printf("throughput, cu8 2.4 MS/s 333 kBd, %.2f s of signal, median of 7:\n", samples / 2.4e6);
    std::printf("  core (convert, AGC, search/mix, timing, carrier, soft): %.1f M samples/s (%.1fx real time)\n",
                Median(core) / 1e6, Median(core) / 2.4e6);
    std::printf("  whole receiver (+ sync search, Viterbi, RS):            %.1f M samples/s (%.1fx real time)\n",
                Median(whole) / 1e6, Median(whole) / 2.4e6);
}

void Acquisition() {
    std::printf("acquisition at 333 kBd (2.4 MS/s), rate 1/2, Eb/N0 4.5 dB, 0.1 Rs, 300 ppm, 5 seeds:\n");
    std::vector<double> lock, sync;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const Signal s = Transmit(40, 2400000, 333000, seed);
        const auto received = reference::ApplyChannel(s.samples, Channel(s, 0.1, 300, 4.5, seed));
        const auto bytes = reference::Quantise(received, reference::Quantised::kCu8, RadioLevel(received));
        ReceiveOptions options;
        CSampleReceiver receiver(RawFormat::kCu8, {2400000, 333000}, options);
        const TsSink sink = [](const std::uint8_t*, std::size_t) {};
        double lockedAt = -1, syncedAt = -1;  // in symbols of the signal
        for (std::size_t at = 0; at < bytes.size(); at += 2048) {
            receiver.Feed(&bytes[at], std::min<std::size_t>(2048, bytes.size() - at), sink);
            const double now = static_cast<double>(receiver.Signal().samplesIn) / s.samplesPerSymbol;
            if (lockedAt < 0 && receiver.Signal().locked) lockedAt = now;
            if (syncedAt < 0 && receiver.Report().syncs != 0) syncedAt = now;
        }
        receiver.Finish(sink);
        lock.push_back(lockedAt);
        sync.push_back(syncedAt);
        std::printf(
            "  seed %u: core locked after %.0f symbols (%.1f ms), stream found after %.0f (%.1f ms); %llu packets, "
            "%llu uncorrectable\n",
            seed, lockedAt, lockedAt / 333.0, syncedAt, syncedAt / 333.0,
            static_cast<unsigned long long>(receiver.Report().decode.counts.packets),
            static_cast<unsigned long long>(receiver.Report().decode.counts.uncorrectable));
    }
    std::printf("  median: core locked after %.1f ms, stream found after %.1f ms\n", Median(lock) / 333.0,
                Median(sync) / 333.0);
}

struct Rates {
    double byteErrors;  // RS corrections per byte, i.e. byte errors after Viterbi
    std::uint64_t packets, uncorrectable;
};

Rates KnownTiming(const Signal& s, double ebN0, std::uint64_t seed) {
    // The known timing: no offset, no clock error, no phase, the first symbol at the first sample.
    reference::ChannelSpec spec = Channel(s, 0, 0, ebN0, seed, 0);
    spec.phase = 0;
    const auto rx = reference::ApplyChannel(s.samples, spec);
    std::vector<float> f(2 * rx.size());
    for (std::size_t k = 0; k < rx.size(); ++k) {
        f[2 * k] = static_cast<float>(rx[k].real());
        f[2 * k + 1] = static_cast<float>(rx[k].imag());
    }
    MatchedFilterConfig config;
    config.format = SampleFormat::kCf32;
    config.up = static_cast<std::uint64_t>(s.samplesPerSymbol);
    config.down = 1;
    config.symbolAmplitude = s.symbolAmplitude;
    CMatchedFilter filter(config);
    ConversionOptions coding;
    CStreamDecoder decoder(coding);
    std::vector<std::int8_t> soft;
    const TsSink sink = [](const std::uint8_t*, std::size_t) {};
    filter.Feed(reinterpret_cast<const std::uint8_t*>(f.data()), f.size() * sizeof(float), soft);
    filter.Finish(soft);
    decoder.Feed(soft.data(), soft.size(), sink);
    decoder.Finish(sink);
    const PacketCounts& c = decoder.Report().counts;
    return {static_cast<double>(c.correctedBytes) /
                static_cast<double>(std::max<std::uint64_t>(1, c.packets) * kRsPacketSize),
            c.packets, c.uncorrectable};
}

Rates Synchronising(const Signal& s, double ebN0, std::uint64_t seed) {
    const auto rx = reference::ApplyChannel(s.samples, Channel(s, 0.1, 300, ebN0, seed));
    const auto bytes = reference::Quantise(rx, reference::Quantised::kCf32, 1.0);
    ReceiveOptions options;
    options.rateKnown = true;
    CSampleReceiver receiver(RawFormat::kCf32, {s.samplesPerSymbol, 1}, options);
    const TsSink sink = [](const std::uint8_t*, std::size_t) {};
    receiver.Feed(bytes.data(), bytes.size(), sink);
    receiver.Finish(sink);
    const PacketCounts& c = receiver.Report().decode.counts;
    return {static_cast<double>(c.correctedBytes) /
                static_cast<double>(std::max<std::uint64_t>(1, c.packets) * kRsPacketSize),
            c.packets, c.uncorrectable};
}

void Errors() {
    std::printf("byte errors after Viterbi (RS corrections per byte), rate 1/2, 4 samples per symbol, 600 packets:\n");
    std::printf("  Eb/N0   known timing            synchronising (0.1 Rs, 300 ppm)\n");
    const Signal s = Transmit(600, 4, 1, 9);
    for (double ebN0 : {2.5, 3.0, 3.5, 4.0, 4.5}) {
        const Rates k = KnownTiming(s, ebN0, 77), r = Synchronising(s, ebN0, 77);
        std::printf("  %.1f dB  %.2e (%llu pkts, %llu bad)   %.2e (%llu pkts, %llu bad)\n", ebN0, k.byteErrors,
                    static_cast<unsigned long long>(k.packets), static_cast<unsigned long long>(k.uncorrectable),
                    r.byteErrors, static_cast<unsigned long long>(r.packets),
                    static_cast<unsigned long long>(r.uncorrectable));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    auto wants = [&](const char* name) {
        if (all) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    if (wants("throughput")) Throughput();
    if (wants("acquisition")) Acquisition();
    if (wants("errors")) Errors();
    return 0;
}
