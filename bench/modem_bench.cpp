// Modulator throughput in complex samples per second, per code path, sample format and
// samples per symbol (and one rational rate), on one core.
//
//   modem_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//
// The "items_per_second" column is samples per second of CPU time.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "modem/modulator.h"

namespace {

// A batch the size the conversion job hands the modulator: 64 groups of rate-1/2 I/Q.
constexpr std::size_t kIqBytes = 64 * 3264;

const std::vector<std::uint8_t>& Iq() {
    static const std::vector<std::uint8_t> iq = [] {
        std::mt19937 rng(6);
        std::vector<std::uint8_t> v(kIqBytes);
        for (auto& b : v) b = static_cast<std::uint8_t>(rng());
        return v;
    }();
    return iq;
}

void Modulate(benchmark::State& state, CodePath path, SampleFormat format, std::uint64_t fs, std::uint64_t rs) {
    ModulatorConfig config;
    config.format = format;
    config.sampleRate = fs;
    config.symbolRate = rs;
    CModulator modulator(config, path);
    const auto& iq = Iq();
    std::vector<std::uint8_t> out(modulator.MaxSamples(4 * iq.size()) * modulator.BytesPerSample());
    std::int64_t samples = 0;
    for (auto _ : state) {
        samples += static_cast<std::int64_t>(modulator.ModulatePacked(iq.data(), iq.size(), out.data()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(samples);
    state.SetBytesProcessed(samples * static_cast<std::int64_t>(modulator.BytesPerSample()));
}

const bool kRegistered = [] {
    for (CodePath path : SupportedCodePaths())
        for (SampleFormat format : {SampleFormat::kCf32, SampleFormat::kCs16, SampleFormat::kCs8}) {
            const std::string prefix = std::string("modulate/") + CodePathName(path) + "/" + SampleFormatName(format);
            for (std::uint64_t sps : {2, 4, 8})
                benchmark::RegisterBenchmark((prefix + "/sps" + std::to_string(sps)).c_str(), Modulate, path, format,
                                             sps, 1);
            if (path == CodePath::kPortable)
                benchmark::RegisterBenchmark((prefix + "/2M-333k").c_str(), Modulate, path, format, 2000000, 333000);
        }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
