// The symbol rate found blindly (--symbol-rate auto) and the band scanned (--scan): rates
// from 66 kBd to 4 MBd at Eb/N0 6 dB (rate 1/2), the clock 200 ppm off and the carrier off
// centre, each from the first 0.8 s of samples (at most 2^22) as the decoder looks at them;
// the error of the rate found against the rate in the samples, over a few seeds, and the
// time the search takes. Then a 2.4 MS/s band holding three signals of different rates,
// scanned. Signals from our own modulator through the reference channel model. Prints text;
// no pass or fail.
//
//   rate_search_bench [sweep|scan]...   (both by default)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "coder/code_rate.h"
#include "job/scan.h"
#include "tests/reference/channel_model.h"
#include "tests/reference/reference.h"
#include "tests/support/channel_conditions.h"
#include "tests/support/receiver_signals.h"
#include "tests/support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace receiver_test;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// seconds of a coded stream (rate 1/2) at sampleRate / symbolRate through the channel.
std::vector<std::complex<double>> Transmitted(std::uint64_t sampleRate, std::uint64_t symbolRate, double seconds,
                                              RateCode code, double offsetRs, double ppm, double ebN0Db, unsigned seed,
                                              bool invert = false) {
    const double symbols = seconds * static_cast<double>(symbolRate);
    // Symbols of a group of eight packets at rate 1/2 (fewer at the higher rates: then the
    // signal is shorter, by up to 43 %).
    const double groupSymbols = static_cast<double>(kRsBlockSize) * 8 * 2 / 2;
    const auto groups = static_cast<std::size_t>(symbols / groupSymbols) + 2;
    const Bytes ts = MakeTs(kTsGroupSize * groups, seed);
    const Modulated m = Modulate(CodedSymbols(ts, code), sampleRate, symbolRate);
    return reference::ApplyChannel(m.samples, ChannelFor(m, code, {.offsetRs = offsetRs, .clockPpm = ppm, .phase = 0.4,
                                                                   .invert = invert, .ebN0Db = ebN0Db, .seed = seed}));
}

void Sweep() {
    std::printf("--symbol-rate auto: the rate found from the first %.1f s (at most 2^22 samples), Eb/N0 6 dB, "
                "clock +200 ppm\n", kLookSeconds);
    std::printf("%-10s %-10s %-8s %-28s %s\n", "rate", "sample", "seeds", "worst error of the rate", "search, CPU time (median)");
    const struct {
        std::uint64_t symbolRate, sampleRate;
        double offsetRs;
    } cases[] = {{66000, 2400000, 2.5},   {125000, 2400000, -1.5}, {250000, 2400000, 0.8}, {333000, 2400000, 0.9},
                 {500000, 2400000, -0.6}, {1000000, 2400000, 0.1}, {2000000, 10000000, 0.7}, {4000000, 10000000, -0.2}};
    constexpr unsigned kSeeds = 3;
    for (const auto& c : cases) {
        const double fs = static_cast<double>(c.sampleRate);
        const double seconds = std::min(kLookSeconds, static_cast<double>(kMaxLookSamples) / fs);
        const double truth = static_cast<double>(c.symbolRate) / (1 + 200e-6);  // in the radio's samples
        double worst = 0;
        std::vector<double> times;
        bool missed = false;
        for (unsigned seed = 1; seed <= kSeeds; ++seed) {
            const auto samples = Transmitted(c.sampleRate, c.symbolRate, seconds, kRate1_2, c.offsetRs, 200, 6, seed);
            const Bytes bytes = ToBytes(samples, SampleFormat::kCf32, RadioLevel(samples));
            // Processor time: the machines are shared, and the wall clock counts the others' work.
            const std::clock_t start = std::clock();
            const std::vector<FoundSignal> found = FindSignals(bytes, SampleFormat::kCf32, fs);
            times.push_back(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
            const FoundSignal* near = nullptr;
            for (const FoundSignal& f : found)
                if (std::fabs(f.centreHz - c.offsetRs * static_cast<double>(c.symbolRate)) < 0.1 * truth) near = &f;
            if (!near) {
                missed = true;
                continue;
            }
            worst = std::max(worst, std::fabs(near->symbolRate / truth - 1));
        }
        std::sort(times.begin(), times.end());
        char error[40];
        std::snprintf(error, sizeof error, "%s%.4f %%", missed ? "MISSED, else " : "", 100 * worst);
        std::printf("%-10s %-10s %-8u %-28s %.2f s\n", (std::to_string(c.symbolRate / 1000) + "k").c_str(),
                    (std::to_string(c.sampleRate / 100000 / 10.0).substr(0, 4) + "M").c_str(), kSeeds, error,
                    times[times.size() / 2]);
    }
}

void ScanBand() {
    const std::uint64_t fs = 2400000;
    const struct {
        std::uint64_t rate;
        double centreHz;
        RateCode code;
        bool invert;
    } signals[] = {{250000, -650000, kRate1_2, false}, {125000, 100000, kRate3_4, true}, {500000, 620000, kRate2_3, false}};
    std::vector<std::complex<double>> band;
    for (const auto& s : signals) {
        // Each brings its own noise; at 16 dB each the fastest is left at about 7.5 dB.
        const auto one = Transmitted(fs, s.rate, kStretchSeconds, s.code, s.centreHz / double(s.rate), 100, 16, 3,
                                     s.invert);
        band.resize(std::max(band.size(), one.size()));
        for (std::size_t k = 0; k < one.size(); ++k) band[k] += one[k];
    }
    const Bytes bytes = ToBytes(band, SampleFormat::kCu8, RadioLevel(band));
    std::printf("\n--scan of a 2.4 MS/s cu8 band (%.1f s): 250 kBd 1/2 at -650 kHz, 125 kBd 3/4 inverted at +100 kHz "
                "(mirrored: -100 kHz), 500 kBd 2/3 at +620 kHz\n",
                static_cast<double>(band.size()) / static_cast<double>(fs));
    const auto start = Clock::now();
    const std::vector<SignalTrial> found = Scan(bytes, SampleFormat::kCu8, static_cast<double>(fs), {});
    const double took = Seconds(start);
    for (const SignalTrial& t : found)
        std::printf("  carrier %+9.2f kHz  %8.3f kBd  Es/N0 %5.1f dB  rate %s  %s\n", t.status.carrierOffsetHz / 1e3,
                    t.signal.symbolRate / 1e3, t.status.esN0Db, FindCodeRate(t.state.rate)->name,
                    t.state.inverted ? "inverted" : "upright");
    std::printf("  %zu signals listed in %.2f s\n", found.size(), took);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> what(argv + 1, argv + argc);
    if (what.empty()) what = {"sweep", "scan"};
    for (const std::string& w : what) {
        if (w == "sweep") {
            Sweep();
        } else if (w == "scan") {
            ScanBand();
        } else {
            std::fprintf(stderr, "rate_search_bench: unknown '%s' (sweep, scan)\n", w.c_str());
            return 2;
        }
    }
    return 0;
}
