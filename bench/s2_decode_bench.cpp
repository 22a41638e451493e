// DVB-S2 decoding speed in memory, one core: the LDPC decoder on every code path in coded
// Mbit/s (Nldpc bits per frame decoded) at 8PSK 2/3 normal frames at Es/N0 = QEF + 0.5 dB
// (6.62 + 0.5), and the whole frame decoder (header to packets) on the path chosen here.
// The frames are made once, with the project's noise channel; each iteration decodes one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cpu/code_path.h"
#include "modem/channel_noise.h"
#include "s2/demapper.h"
#include "s2/frame_decoder.h"
#include "s2/ldpc_decoder.h"
#include "s2/pl_deframer.h"
#include "s2/transmitter.h"

namespace {

constexpr double kEsN0Db = 6.62 + 0.5;
constexpr int kFrames = 8;

struct Signal {
    S2FrameParams params;
    std::vector<std::vector<std::complex<float>>> frames;  // PLFRAMEs with noise
    std::vector<std::vector<std::int8_t>> llrs;            // their quantized LLRs
};

const Signal& Frames() {
    static const Signal signal = [] {
        Signal s;
        S2TransmitterOptions o;
        o.constellation = S2Constellation::Psk8;
        o.rate = S2CodeRate::R2_3;
        o.pilots = true;
        CS2Transmitter tx(o);
        s.params = tx.Params();
        std::mt19937 rng(1);
        std::vector<std::uint8_t> packet(188);
        const double sigma = std::sqrt(0.5 / std::pow(10.0, kEsN0Db / 10));
        CNoiseChannel noise(SampleFormat::kCf32, sigma, 7);
        CS2Demapper demapper(s.params);
        CS2PlDeframer deframer(0);
        while (s.frames.size() < kFrames) {
            for (auto& b : packet) b = static_cast<std::uint8_t>(rng());
            packet[0] = 0x47;
            tx.Add(packet.data(), 1);
            if (!tx.FrameReady()) continue;
            std::vector<std::complex<float>> frame(tx.FrameSymbols());
            tx.EmitFrame(frame.data());
            noise.Apply(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * sizeof(frame[0]));
            std::vector<std::complex<float>> data(demapper.Symbols());
            S2KnownSymbolSums known;
            deframer.Deframe(frame.data(), S2ReadPlHeader(frame.data()), s.params, data.data(), known);
            std::vector<float> llr(static_cast<std::size_t>(s.params.nldpc));
            demapper.Demap(data.data(), static_cast<float>(2 * sigma * sigma), llr.data());
            std::vector<std::int8_t> q(llr.size());
            S2QuantizeLlrs(llr.data(), llr.size(), q.data());
            s.frames.push_back(std::move(frame));
            s.llrs.push_back(std::move(q));
        }
        return s;
    }();
    return signal;
}

void Ldpc(benchmark::State& state, CodePath path) {
    const Signal& s = Frames();
    CS2LdpcDecoder decoder(S2FrameSize::Normal, S2CodeRate::R2_3);
    std::vector<std::uint8_t> info(static_cast<std::size_t>(decoder.InfoBits()) / 8);
    std::size_t k = 0;
    std::int64_t iterations = 0, frames = 0;
    for (auto _ : state) {
        const S2LdpcResult r = decoder.Decode(s.llrs[k].data(), 50, info.data(), path);
        iterations += r.iterations;
        ++frames;
        k = (k + 1) % s.llrs.size();
        benchmark::DoNotOptimize(info.data());
    }
    state.SetItemsProcessed(frames * decoder.CodeBits());
    state.counters["coded_Mbit/s"] = benchmark::Counter(static_cast<double>(frames) * decoder.CodeBits() / 1e6,
                                                        benchmark::Counter::kIsRate);
    state.counters["iterations"] = static_cast<double>(iterations) / static_cast<double>(frames);
}

void WholeFrame(benchmark::State& state) {
    const Signal& s = Frames();
    CS2FrameDecoder decoder({});
    std::vector<std::uint8_t> packets;
    std::size_t k = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        packets.clear();
        const auto& f = s.frames[k];
        decoder.Decode(f.data(), decoder.ReadHeader(f.data()), packets);
        ++frames;
        k = (k + 1) % s.frames.size();
        benchmark::DoNotOptimize(packets.data());
    }
    state.counters["coded_Mbit/s"] =
        benchmark::Counter(static_cast<double>(frames) * s.params.nldpc / 1e6, benchmark::Counter::kIsRate);
}

const bool kRegistered = [] {
    for (CodePath path : SupportedCodePaths())
        benchmark::RegisterBenchmark((std::string("ldpc/8psk-2/3/") + CodePathName(path)).c_str(), Ldpc, path)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frame/8psk-2/3", WholeFrame)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
