// Retiming throughput in bytes of transport-stream input per second: the retimer pushed and
// pulled in batches the size the conversion codes at once, beside a plain copy of the same
// bytes. The stream carries a PCR every 40 ms and runs at a share of the channel's rate.
//
//   retime_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "coder/constants.h"
#include "ts/packet.h"
#include "ts/retimer.h"

namespace {

constexpr std::size_t kPackets = 40'000;         // 7.5 MB of input
constexpr std::size_t kBatch = 256 * 8;          // packets pushed and pulled at once
const CChannelClock kChannel(27'500'000, 3, 4);  // Ru about 38 Mbit/s

// Packets of several PIDs at `percent` of Ru, the PCR PID's packet every 40 ms carrying the
// clock, and uneven arrival (bursts) that the PCRs describe.
std::vector<std::uint8_t> Stream(unsigned percent) {
    std::mt19937 rng(40);
    std::vector<std::uint8_t> ts(kPackets * kTsPacketSize);
    const double ticksPerPacket = 1504 * 27e6 / (kChannel.UsefulBitRate() * percent / 100);
    double nextPcr = 0;
    for (std::size_t k = 0; k < kPackets; ++k) {
        std::uint8_t* p = &ts[k * kTsPacketSize];
        for (std::size_t j = 4; j < kTsPacketSize; ++j) p[j] = static_cast<std::uint8_t>(rng());
        const unsigned pid = 0x100 + rng() % 3;
        p[0] = kSyncByte;
        p[1] = static_cast<std::uint8_t>(pid >> 8);
        p[2] = static_cast<std::uint8_t>(pid);
        p[3] = 0x10;
        const double at = static_cast<double>(k) * ticksPerPacket;
        if (at < nextPcr) continue;
        p[1] = 0x01, p[2] = 0x00, p[3] = 0x30, p[4] = 7, p[5] = 0x10;
        WritePcr(p, static_cast<std::uint64_t>(at) + 1'000'000'000);
        nextPcr += 27e6 * 0.040;
    }
    return ts;
}

void Retime(benchmark::State& state, unsigned percent) {
    const std::vector<std::uint8_t> in = Stream(percent);
    std::vector<std::uint8_t> out(4 * kBatch * kTsPacketSize);
    std::uint64_t packetsOut = 0;
    for (auto _ : state) {
        CRetimer retimer(kChannel);
        for (std::size_t at = 0; at < kPackets; at += kBatch) {
            retimer.Push(&in[at * kTsPacketSize], std::min(kBatch, kPackets - at));
            while (std::size_t got = retimer.Pull(out.data(), out.size() / kTsPacketSize)) {
                packetsOut += got;
                benchmark::DoNotOptimize(out.data());
            }
        }
        retimer.Finish();
        while (std::size_t got = retimer.Pull(out.data(), out.size() / kTsPacketSize)) packetsOut += got;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
    state.counters["out/in"] = static_cast<double>(packetsOut) / static_cast<double>(state.iterations() * kPackets);
}

// The floor: the same bytes copied once, in the same batches.
void Copy(benchmark::State& state) {
    const std::vector<std::uint8_t> in = Stream(90);
    std::vector<std::uint8_t> out(kBatch * kTsPacketSize);
    for (auto _ : state) {
        for (std::size_t at = 0; at < kPackets; at += kBatch) {
            const std::size_t n = std::min(kBatch, kPackets - at);
            std::memcpy(out.data(), &in[at * kTsPacketSize], n * kTsPacketSize);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

BENCHMARK_CAPTURE(Retime, at_99_percent_of_Ru, 99);
BENCHMARK_CAPTURE(Retime, at_90_percent_of_Ru, 90);
BENCHMARK_CAPTURE(Retime, at_50_percent_of_Ru, 50);
BENCHMARK(Copy);

}  // namespace

BENCHMARK_MAIN();
