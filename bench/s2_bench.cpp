// DVB-S2 transmitter throughput in bytes of TS input per second: each stage of one frame
// and the whole chain, for a few MODCODs of each frame size. One code path (portable) so
// far.
//
//   s2_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <vector>

#include "cpu/code_path.h"
#include "modem/symbol_modulator.h"
#include "s2/transmitter.h"

namespace {

std::vector<std::uint8_t> Packets(std::size_t n) {
    std::mt19937 rng(5);
    std::vector<std::uint8_t> v(n * 188);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    for (std::size_t p = 0; p < n; ++p) v[p * 188] = 0x47;
    return v;
}

S2TransmitterOptions Options(S2FrameSize size, S2Constellation c, S2CodeRate rate, bool pilots) {
    S2TransmitterOptions o;
    o.frameSize = size;
    o.constellation = c;
    o.rate = rate;
    o.pilots = pilots;
    return o;
}

// Packets to PLFRAME symbols, a frame at a time, as a conversion would run it.
void Chain(benchmark::State& state, S2TransmitterOptions options) {
    CS2Transmitter tx(options);
    const std::size_t packets = 4096;
    const auto ts = Packets(packets);
    std::vector<std::complex<float>> frame(tx.FrameSymbols());
    std::size_t at = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        while (!tx.FrameReady()) {
            const std::size_t n = tx.Add(&ts[at * 188], packets - at);
            at = (at + n) % packets;
            bytes += static_cast<std::int64_t>(n * 188);
        }
        tx.EmitFrame(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(bytes);
}

// One stage over a frame's worth of data, counted in the TS bytes that frame carries.
template <typename Stage>
void PerFrame(benchmark::State& state, const S2FrameParams& p, Stage stage) {
    for (auto _ : state) stage();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p.DataFieldBits() / 8);
}

void Stages(benchmark::State& state, const char* which, S2TransmitterOptions o) {
    const S2FrameParams p = MakeS2FrameParams(o.frameSize, o.constellation, o.rate, o.pilots);
    std::mt19937 rng(7);
    std::vector<std::uint8_t> fec(static_cast<std::size_t>(p.nldpc) / 8);
    for (auto& b : fec) b = static_cast<std::uint8_t>(rng());
    const std::size_t kbchBytes = static_cast<std::size_t>(p.kbch) / 8;
    const std::string stage = which;
    if (stage == "bch") {
        CS2BchEncoder bch(o.frameSize, p.bchT);
        PerFrame(state, p, [&] { bch.Encode(fec.data(), kbchBytes, fec.data() + kbchBytes); });
    } else if (stage == "ldpc") {
        CS2LdpcEncoder ldpc(o.frameSize, o.rate);
        PerFrame(state, p, [&] { ldpc.Encode(fec.data(), fec.data() + p.kldpc / 8); });
    } else if (stage == "map") {
        CS2Mapper mapper(p);
        std::vector<std::uint8_t> values(mapper.Symbols());
        PerFrame(state, p, [&] { mapper.MapValues(fec.data(), values.data()); });
    } else if (stage == "plframe") {
        CS2PlFramer framer(p, 0);
        std::vector<std::uint8_t> values(static_cast<std::size_t>(p.nldpc / p.bitsPerSymbol));
        for (auto& v : values) v = static_cast<std::uint8_t>(rng() % (1u << p.bitsPerSymbol));
        std::vector<std::complex<float>> out(framer.FrameSymbols());
        PerFrame(state, p, [&] { framer.FrameValues(values.data(), out.data()); });
    } else {
        const auto ts = Packets(static_cast<std::size_t>(p.DataFieldBits()) / 1504 + 2);
        CS2BbFramer framer(p.kbch, S2RollOff::R035);
        CS2BbScrambler scrambler;
        PerFrame(state, p, [&] {
            std::size_t at = 0;
            while (!framer.Full()) at += framer.Add(&ts[at * 188], 1);
            framer.Finish(fec.data());
            scrambler.Apply(fec.data(), kbchBytes);
        });
    }
}

// The shaping of PLFRAME symbols into cf32 samples, per code path: MB/s of the TS those
// frames carry (QPSK 1/2 normal frames).
void Shape(benchmark::State& state, CodePath path, std::uint64_t sps) {
    S2TransmitterOptions o;
    CS2Transmitter tx(o);
    const auto ts = Packets(64);
    std::vector<std::complex<float>> frame(tx.FrameSymbols());
    std::size_t at = 0;
    while (!tx.FrameReady()) at += tx.Add(&ts[at * 188], 64 - at);
    tx.EmitFrame(frame.data());
    ModulatorConfig config{SampleFormat::kCf32, sps, 1, 0.35, 0};
    CSymbolModulator modulator(config, 1.0, path);
    std::vector<std::uint8_t> out(modulator.MaxSamples(frame.size()) * modulator.BytesPerSample());
    for (auto _ : state) {
        modulator.Modulate(frame.data(), frame.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * tx.Params().DataFieldBits() / 8);
}

const bool kShapeRegistered = [] {
    for (CodePath path : SupportedCodePaths())
        for (std::uint64_t sps : {1, 2, 4})
            benchmark::RegisterBenchmark(
                (std::string("Shape/") + CodePathName(path) + "/cf32/sps" + std::to_string(sps)).c_str(), Shape, path,
                sps);
    return true;
}();

const auto kQpsk12 = Options(S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, false);

BENCHMARK_CAPTURE(Chain, qpsk_1_2_normal, kQpsk12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chain, qpsk_1_2_normal_pilots, Options(S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, true))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chain, qpsk_1_4_normal, Options(S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_4, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chain, psk8_2_3_normal, Options(S2FrameSize::Normal, S2Constellation::Psk8, S2CodeRate::R2_3, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chain, apsk32_9_10_normal, Options(S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R9_10, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chain, qpsk_1_2_short, Options(S2FrameSize::Short, S2Constellation::Qpsk, S2CodeRate::R1_2, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stages, bbframe_qpsk_1_2_normal, "bbframe", kQpsk12);
BENCHMARK_CAPTURE(Stages, bch_qpsk_1_2_normal, "bch", kQpsk12);
BENCHMARK_CAPTURE(Stages, ldpc_qpsk_1_2_normal, "ldpc", kQpsk12);
BENCHMARK_CAPTURE(Stages, map_qpsk_1_2_normal, "map", kQpsk12);
BENCHMARK_CAPTURE(Stages, map_psk8_2_3_normal, "map", Options(S2FrameSize::Normal, S2Constellation::Psk8, S2CodeRate::R2_3, false));
BENCHMARK_CAPTURE(Stages, plframe_qpsk_1_2_normal, "plframe", kQpsk12);

}  // namespace

BENCHMARK_MAIN();
