// The synchronising receiver's figures: throughput on an RTL-SDR-like recording (cu8,
// 2.4 MS/s, 333 kBd) and on GNU Radio-like floats (cf32, 2 samples per symbol), acquisition
// time at the standard's Eb/N0, and the error rate after the Viterbi decoder beside the
// known-timing path's at a few Eb/N0. Signals from our own modulator through the reference
// channel model. Prints text; no pass or fail.
//
//   receiver_bench [throughput|acquisition|errors]...   (all three by default)
//   receiver_bench carrier [SECONDS [WORDS]]   an LNB's phase noise and drift: lock kept, packets kept
//                                         (only the cases whose title holds WORDS, if given)
//   receiver_bench carrier-sweep [SECONDS]   packets lost against Eb/N0 under the phase-noise
//                                         mask, 333 kBd and 1 MBd, columns for gnuplot
//   receiver_bench signal FILE SECONDS    writes FILE (cu8, 2.4 MS/s, 333 kBd, rate 1/2, 0.1 Rs,
//                                         300 ppm, Eb/N0 6 dB), as an RTL-SDR would record it
//   receiver_bench noise FILE SECONDS     the same of noise alone (an empty channel)
//   receiver_bench latency DECODE [SECONDS]   pipes such a signal into vardelin-decode at its
//       sample rate and times each packet from its last sample written to its bytes read back
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "coder/code_rate.h"
#include "receiver/sample_receiver.h"
#include "modem/matched_filter.h"
#include "modem/modulator.h"
#include "tests/reference/channel_model.h"
#include "tests/support/receiver_signals.h"
#include "tests/reference/reference.h"
#include "bench/piped_child.h"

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
    return receiver_test::Modulate(receiver_test::CodedSymbols(RandomTs(packets, seed), kRate1_2), sampleRate,
                                   symbolRate);
}

reference::ChannelConditions Channel(const Signal& s, double offsetRs, double ppm, double ebN0, std::uint64_t seed,
                                     double delay = 100.5) {
    reference::ChannelConditions settings;
    settings.samplesPerSymbol = s.samplesPerSymbol;
    settings.offsetRs = offsetRs;
    settings.clockPpm = ppm;
    settings.phase = 0.7;
    settings.delay = delay;
    settings.ebN0Db = ebN0;
    settings.usefulBitsPerSymbol = FindCodeRate(kRate1_2)->UsefulBitsPerSymbol();
    settings.symbolAmplitude = s.symbolAmplitude;
    settings.seed = seed;
    return settings;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// This process's CPU time in seconds: on a shared machine the wall clock also counts the
// time others' work held the core.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Samples a second by the wall clock and by CPU time, run by run.
struct Rate {
    std::vector<double> wall, cpu;
};

template <class Run>
void Time(Rate& rate, double samples, Run run) {
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    run();
    rate.wall.push_back(samples / std::chrono::duration<double>(Clock::now() - start).count());
    rate.cpu.push_back(samples / (CpuSeconds() - cpu));
}

// The core alone and the whole receiver on raw bytes, alternated run by run; prints the medians.
void Throughput(const char* title, SampleFormat format, const ReceiverConfig& config,
                const std::vector<std::uint8_t>& bytes) {
    const double samples = static_cast<double>(bytes.size() / InfoOf(format).bytes);
    const double realTime = config.sampleRate;
    ReceiveOptions options;
    Rate coreRate, wholeRate;
    for (int run = 0; run < 7; ++run) {
        CRawConverter converter(format);
        CReceiverCore core(config);
        std::vector<float> floats(2 * converter.MaxSamples(131072));
        std::vector<std::int8_t> soft;
        Time(coreRate, samples, [&] {
            for (std::size_t at = 0; at < bytes.size(); at += 131072) {
                const std::size_t n = std::min<std::size_t>(131072, bytes.size() - at);
                soft.clear();
                core.Process(floats.data(), converter.Convert(&bytes[at], n, floats.data()), soft);
            }
        });
        CSampleReceiver receiver(format, config, options);
        std::size_t out = 0;
        const TsSink sink = [&](const std::uint8_t*, std::size_t n) { out += n; };
        Time(wholeRate, samples, [&] {
            for (std::size_t at = 0; at < bytes.size(); at += 131072)
                receiver.Feed(&bytes[at], std::min<std::size_t>(131072, bytes.size() - at), sink);
            receiver.Finish(sink);
        });
    }
    std::printf("throughput, %s, %.2f s of signal, median of 7, M samples/s of CPU time (of wall time):\n", title,
                samples / realTime);
    std::printf("  core (convert, AGC, search/mix, timing, carrier, soft): %.1f (%.1f), %.1fx real time\n",
                Median(coreRate.cpu) / 1e6, Median(coreRate.wall) / 1e6, Median(coreRate.cpu) / realTime);
    std::printf("  whole receiver (+ sync search, Viterbi, RS):            %.1f (%.1f), %.1fx real time\n",
                Median(wholeRate.cpu) / 1e6, Median(wholeRate.wall) / 1e6, Median(wholeRate.cpu) / realTime);
}

void Throughput() {
    {
        const Signal s = Transmit(200, 2400000, 333000, 1);  // about a second of signal
        const auto received = reference::ApplyChannel(s.samples, Channel(s, 0.1, 50, 6, 1));
        Throughput("cu8 2.4 MS/s 333 kBd", SampleFormat::kCu8, {2400000, 333000},
                   reference::Quantise(received, reference::Quantised::kCu8, RadioLevel(received)));
    }
    {
        // GNU Radio's transmitter output as one records it: floats at 2 samples per symbol,
        // here for 2 MBd (4 MS/s).
        const Signal s = Transmit(1200, 2, 1, 2);  // about a second at 4 MS/s
        const auto received = reference::ApplyChannel(s.samples, Channel(s, 0.1, 50, 6, 2));
        Throughput("cf32 2 MBd at 2 samples per symbol (4 MS/s)", SampleFormat::kCf32, {4000000, 2000000},
                   reference::Quantise(received, reference::Quantised::kCf32, 1.0));
    }
}

void Acquisition() {
    std::printf("acquisition at 333 kBd (2.4 MS/s), rate 1/2, Eb/N0 4.5 dB, 0.1 Rs, 300 ppm, 5 seeds:\n");
    std::vector<double> lock, sync;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const Signal s = Transmit(40, 2400000, 333000, seed);
        const auto received = reference::ApplyChannel(s.samples, Channel(s, 0.1, 300, 4.5, seed));
        const auto bytes = reference::Quantise(received, reference::Quantised::kCu8, RadioLevel(received));
        ReceiveOptions options;
        CSampleReceiver receiver(SampleFormat::kCu8, {2400000, 333000}, options);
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
    reference::ChannelConditions settings = Channel(s, 0, 0, ebN0, seed, 0);
    settings.phase = 0;
    const auto rx = reference::ApplyChannel(s.samples, settings);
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
    CSampleReceiver receiver(SampleFormat::kCf32, {s.samplesPerSymbol, 1}, options);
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

// A real dish's carrier: an LNB's phase noise on the satellite mask, and a carrier that
// drifts as an LNB warms up. Rate 1/2, cf32 at 2 samples per symbol; what the receiver
// kept of the packets sent, and how often it lost the stream.
struct CarrierResult {
    std::size_t sent = 0;
    // Packets sent from the first that came out to the last sent, and of those the ones that
    // did not come out: the losses once the stream was found, whatever the acquisition took.
    // (A few more packets follow the last counted, so that the decoder's delay does not
    // count against it.)
    std::size_t span = 0, lost = 0;
    std::uint64_t out = 0, uncorrectable = 0, dropped = 0, syncLosses = 0, syncs = 0, slips = 0, searches = 0, acquisitions = 0;
    double seconds = 0, esN0 = 0;
};

CarrierResult RunCarrier(double symbolRate, double seconds, double ebN0, bool phaseNoise, double driftHzPerS,
                         std::uint64_t seed) {
    CarrierResult result;
    result.sent = static_cast<std::size_t>(seconds * symbolRate / 1632) / 8 * 8 + 8;
    constexpr std::size_t kTailPackets = 24;  // more than the deinterleaver and the Viterbi decoder hold
    const std::vector<std::uint8_t> ts = RandomTs(result.sent + kTailPackets, static_cast<unsigned>(seed));
    const Signal s = receiver_test::Modulate(receiver_test::CodedSymbols(ts, kRate1_2), 2, 1);
    std::unordered_map<std::string, std::size_t> number;  // packet bytes to their place
    for (std::size_t k = 0; k < result.sent + kTailPackets; ++k)
        number.emplace(std::string(ts.begin() + static_cast<std::ptrdiff_t>(k * kTsPacketSize),
                                   ts.begin() + static_cast<std::ptrdiff_t>((k + 1) * kTsPacketSize)),
                       k);
    reference::ChannelConditions c = Channel(s, 0.05, 100, ebN0, seed);
    if (phaseNoise) {
        c.phaseNoise = reference::kSatelliteMask;
        c.symbolRateHz = symbolRate;
        c.phaseNoiseSeed = seed + 100;
    }
    c.driftRs = driftHzPerS / symbolRate / symbolRate;
    const auto rx = reference::ApplyChannel(s.samples, c);
    const auto bytes = reference::Quantise(rx, reference::Quantised::kCf32, 1.0);
    ReceiveOptions options;
    options.rateKnown = true;
    CSampleReceiver receiver(SampleFormat::kCf32, {2 * symbolRate, symbolRate}, options);
    std::string packet;
    std::vector<bool> seen(result.sent + kTailPackets);
    const TsSink sink = [&](const std::uint8_t* data, std::size_t n) {
        result.out += n;
        for (std::size_t k = 0; k < n; ++k) {
            packet.push_back(static_cast<char>(data[k]));
            if (packet.size() < kTsPacketSize) continue;
            const auto it = number.find(packet);
            if (it != number.end()) seen[it->second] = true;
            packet.clear();
        }
    };
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 16) {
        receiver.Feed(&bytes[at], std::min<std::size_t>(1 << 16, bytes.size() - at), sink);
        if (receiver.Report().synced) result.esN0 = receiver.Signal().esN0Db;
    }
    receiver.Finish(sink);
    result.out /= kTsPacketSize;
    seen.resize(result.sent);
    const auto first = std::find(seen.begin(), seen.end(), true);
    result.span = static_cast<std::size_t>(seen.end() - first);
    result.lost = result.span - static_cast<std::size_t>(std::count(first, seen.end(), true));
    const ReceiveReport& r = receiver.Report();
    result.uncorrectable = r.decode.counts.uncorrectable;
    result.dropped = r.dropped;
    result.syncLosses = r.syncLosses;
    result.syncs = r.syncs;
    result.slips = r.slips;
    result.searches = receiver.Signal().searches;
    result.acquisitions = receiver.Signal().acquisitions;
    result.seconds = static_cast<double>(rx.size()) / (2 * symbolRate);
    return result;
}

void CarrierCase(const char* title, double symbolRate, double seconds, double ebN0, bool phaseNoise,
                 double driftHzPerS, std::uint64_t seed) {
    const CarrierResult r = RunCarrier(symbolRate, seconds, ebN0, phaseNoise, driftHzPerS, seed);
    std::printf("  %-44s %6.1f s: %llu of %zu packets out, %zu lost of the %zu from the first out on, "
                "%llu uncorrectable, %llu dropped, stream lost %llu times, found %llu; Es/N0 %.2f dB (sent %.2f)\n",
                title, r.seconds, static_cast<unsigned long long>(r.out), r.sent, r.lost, r.span,
                static_cast<unsigned long long>(r.uncorrectable), static_cast<unsigned long long>(r.dropped),
                static_cast<unsigned long long>(r.syncLosses), static_cast<unsigned long long>(r.syncs), r.esN0,
                reference::EsN0FromEbN0(ebN0, 0.5));
    std::printf("    %llu searches, %llu carriers tried, %llu slips undone\n", static_cast<unsigned long long>(r.searches),
                static_cast<unsigned long long>(r.acquisitions), static_cast<unsigned long long>(r.slips));
}

// Packets lost against Eb/N0 under the satellite mask at 333 kBd and 1 MBd, as columns for
// gnuplot: Eb/N0, then for each rate the share of packets that did not come out once the
// stream was found (1 where it never was) and the times the stream was lost.
void CarrierSweep(double seconds) {
    std::printf("# packets lost under the satellite phase-noise mask, rate 1/2, cf32 2 samples per symbol, %.0f s "
                "a point\n# Eb/N0_dB  lost_333k  losses_333k  lost_1M  losses_1M\n",
                seconds);
    for (double ebN0 = 4.5; ebN0 <= 12.01; ebN0 += 1.5) {
        std::printf("%.1f", ebN0);
        for (double rate : {333000.0, 1000000.0}) {
            const CarrierResult r = RunCarrier(rate, seconds, ebN0, true, 0, 7);
            const double lost = r.span != 0 ? static_cast<double>(r.lost) / static_cast<double>(r.span) : 1.0;
            std::printf("  %.4f %llu", lost, static_cast<unsigned long long>(r.syncLosses));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

void Carrier(double seconds, const char* only) {
    std::printf("carrier tracking, rate 1/2, cf32 at 2 samples per symbol (0.05 Rs, 100 ppm), %.0f s each:\n", seconds);
    // Only the cases whose title holds the given words, when given.
    auto Case = [only](const char* title, auto... rest) {
        if (only == nullptr || std::strstr(title, only) != nullptr) CarrierCase(title, rest...);
    };
    Case("satellite phase-noise mask, 333 kBd, 4.5 dB", 333000, seconds, 4.5, true, 0, 1);
    Case("satellite phase-noise mask, 1 MBd, 4.5 dB", 1000000, seconds, 4.5, true, 0, 2);
    Case("drift 1 kHz/s, 250 kBd, clean", 250000, seconds, std::numeric_limits<double>::infinity(), false, 1e3, 3);
    Case("drift 10 kHz/s, 250 kBd, 6 dB", 250000, seconds, 6, false, 1e4, 4);
    Case("drift 100 kHz/s, 2 MBd, 6 dB", 2000000, seconds / 4, 6, false, 1e5, 5);
    Case("mask and drift 10 kHz/s, 333 kBd, 6 dB", 333000, seconds, 6, true, 1e4, 6);
}

// An RTL-SDR's recording of seconds of a rate-1/2 signal, and the stream it carries.
struct Recorded {
    std::vector<std::uint8_t> ts, cu8;
    double samplesPerSymbol = 0;
};

Recorded Record(double seconds) {
    const auto packets = static_cast<std::size_t>(seconds * 333000 / 1632) / 8 * 8 + 8;
    Recorded r;
    r.ts = RandomTs(packets, 5);
    const Signal s = receiver_test::Modulate(receiver_test::CodedSymbols(r.ts, kRate1_2), 2400000, 333000);
    const auto received = reference::ApplyChannel(s.samples, Channel(s, 0.1, 300, 6, 3, 0));
    r.cu8 = reference::Quantise(received, reference::Quantised::kCu8, RadioLevel(received));
    r.samplesPerSymbol = s.samplesPerSymbol;
    return r;
}

// The signal, or noise alone (an empty channel) when noise.
int WriteSignal(const char* path, double seconds, bool noise) {
    std::vector<std::uint8_t> cu8;
    if (noise) {
        std::vector<std::complex<double>> samples(static_cast<std::size_t>(seconds * 2.4e6));
        reference::AddNoise(samples, 1.0, 5);
        cu8 = reference::Quantise(samples, reference::Quantised::kCu8, RadioLevel(samples));
    } else {
        cu8 = Record(seconds).cu8;
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr || std::fwrite(cu8.data(), 1, cu8.size(), f) != cu8.size() || std::fclose(f) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}

// The last sample that carries packet p: the interleaver sends its last byte (branch 11)
// 11 x 17 x 12 bytes late, eight symbols a byte at rate 1/2, and the pulse reaches half
// its span (8 symbols) further.
double LastSample(std::size_t p, double sps) {
    const double lastByte = static_cast<double>(kRsPacketSize * p + kRsPacketSize - 1 + 11 * 17 * 12);
    return (8 * (lastByte + 1) + 8) * sps;
}

int Latency(const char* decode, double seconds) {
    const Recorded r = Record(seconds);
    std::unordered_map<std::string, std::size_t> number;
    for (std::size_t k = 0; k < r.ts.size() / kTsPacketSize; ++k)
        number.emplace(std::string(r.ts.begin() + static_cast<std::ptrdiff_t>(k * kTsPacketSize),
                                   r.ts.begin() + static_cast<std::ptrdiff_t>((k + 1) * kTsPacketSize)),
                       k);
    const char* command[] = {decode, "--format", "cu8", "--sample-rate", "2.4M", "--symbol-rate", "333k", "-", nullptr};
    const std::optional<PipedChild> child = StartPiped(const_cast<char* const*>(command));
    if (!child) {
        std::perror("receiver_bench: cannot start the decoder");
        return 1;
    }
    // The writer: blocks of 5 ms at the sample rate, each when its time has come.
    constexpr std::size_t kBlock = 12000;  // samples
    std::vector<double> written;           // seconds from the start, block by block
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t b = 0; 2 * b * kBlock < r.cu8.size(); ++b) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(b + 1) * kBlock / 2.4e6));
            const std::size_t at = 2 * b * kBlock, n = std::min(2 * kBlock, r.cu8.size() - at);
            for (std::size_t done = 0; done < n;) {
                const ssize_t w = write(child->in, &r.cu8[at + done], n - done);
                if (w <= 0) return;
                done += static_cast<std::size_t>(w);
            }
            written.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        close(child->in);
    });
    std::vector<double> latency;
    std::string packet;
    std::vector<std::pair<std::size_t, double>> arrivals;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(child->out, buffer, sizeof buffer);
        if (got <= 0) break;
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        for (ssize_t k = 0; k < got; ++k) {
            packet.push_back(buffer[k]);
            if (packet.size() < kTsPacketSize) continue;
            const auto it = number.find(packet);
            if (it != number.end()) arrivals.emplace_back(it->second, now);
            packet.clear();
        }
    }
    writer.join();
    close(child->out);
    int status = 0;
    waitpid(child->pid, &status, 0);
    for (const auto& [p, at] : arrivals) {
        const auto block = static_cast<std::size_t>(LastSample(p, r.samplesPerSymbol) / kBlock);
        if (block < written.size()) latency.push_back(at - written[block]);
    }
    if (latency.empty()) {
        std::printf("latency: no packet came back\n");
        return 1;
    }
    std::sort(latency.begin(), latency.end());
    std::printf(
        "latency, cu8 2.4 MS/s 333 kBd rate 1/2, written into a pipe at the sample rate in 5 ms blocks,\n"
        "  %zu packets: from the block holding a packet's last sample written to its bytes read back:\n"
        "  least %.1f ms, median %.1f ms, 90%% %.1f ms, 99%% %.1f ms, most %.1f ms\n",
        latency.size(), 1e3 * latency.front(), 1e3 * latency[latency.size() / 2],
        1e3 * latency[latency.size() * 9 / 10], 1e3 * latency[latency.size() * 99 / 100], 1e3 * latency.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* what : {"signal", "noise"})
        if (argc >= 4 && std::strcmp(argv[1], what) == 0)
            return WriteSignal(argv[2], std::atof(argv[3]), what[0] == 'n');
    if (argc >= 3 && std::strcmp(argv[1], "latency") == 0) return Latency(argv[2], argc > 3 ? std::atof(argv[3]) : 5);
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
    if (argc >= 2 && std::strcmp(argv[1], "carrier-sweep") == 0) CarrierSweep(argc > 2 ? std::atof(argv[2]) : 4);
    if (argc >= 2 && std::strcmp(argv[1], "carrier") == 0) Carrier(argc > 2 ? std::atof(argv[2]) : 4, argc > 3 ? argv[3] : nullptr);
    return 0;
}
