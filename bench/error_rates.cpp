// The decoder's bit error rate after the Viterbi decoder and its packet error rate after
// Reed-Solomon, against Eb/N0, at each code rate, on the real chain: a random transport
// stream converted to samples (cf32, 2 samples per symbol), seeded white Gaussian noise,
// the matched filter, soft decisions. Prints one block of text columns a rate, for
// gnuplot (bench/plot/error-rates.gp) and for reading; a rate stops at its first Eb/N0
// without an error.
//
//   error_rates [PACKETS]   (PACKETS per point, default 4000)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decoder/packet_decoder.h"
#include "decoder/viterbi.h"
#include "framework/file/file.h"
#include "job/conversion.h"
#include "coder/code_rate.h"
#include "job/decode.h"
#include "modem/channel_noise.h"

namespace {

constexpr double kMinDb = 1, kMaxDb = 7, kStepDb = 0.25;

struct Point {
    double ber, per;
};

struct NullProgress : ProgressSink {
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPos(std::int32_t) override {}
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    CFile f;
    f.Open(path, CFile::modeRead | CFile::shareDenyNone);
    std::vector<std::uint8_t> bytes(f.GetLength());
    bytes.resize(f.Read(bytes.data(), bytes.size()));
    return bytes;
}

// One Eb/N0: the recording with noise through the receiver, against the stream the
// convolutional encoder was given.
Point Measure(const Recording& recording, const std::vector<std::uint8_t>& samples,
              const std::vector<std::uint8_t>& sent, const CodeRate& rc, double ebN0, std::uint64_t seed) {
    CNoiseChannel noise(recording.filter.format,
                        NoiseSigma(ebN0, rc.UsefulBitsPerSymbol(), 2,
                                   recording.filter.symbolAmplitude * FullScale(recording.filter.format)),
                        seed);
    CMatchedFilter filter(recording.filter);
    CViterbiDecoder viterbi(rc.code);
    std::vector<std::uint8_t> chunk, decoded;
    std::vector<std::int8_t> soft;
    const std::size_t step = 1 << 20;
    for (std::size_t pos = 0; pos <= samples.size(); pos += step) {
        const std::size_t n = std::min(step, samples.size() - pos);
        chunk.assign(samples.begin() + static_cast<std::ptrdiff_t>(pos),
                     samples.begin() + static_cast<std::ptrdiff_t>(pos + n));
        noise.Apply(chunk.data(), chunk.size());
        soft.clear();
        filter.Feed(chunk.data(), chunk.size(), soft);
        if (pos + n == samples.size()) filter.Finish(soft);
        const std::size_t at = decoded.size();
        decoded.resize(at + CViterbiDecoder::MaxOutput(soft.size() / 2));
        decoded.resize(at + viterbi.Decode(soft.data(), soft.size() / 2, decoded.data() + at));
        if (pos + n == samples.size()) break;
    }
    const std::size_t at = decoded.size();
    decoded.resize(at + CViterbiDecoder::MaxOutput(0));
    decoded.resize(at + viterbi.Flush(decoded.data() + at));

    const std::size_t compared = std::min(decoded.size(), sent.size());
    std::uint64_t bitErrors = 0;
    for (std::size_t i = 0; i < compared; ++i)
        bitErrors += static_cast<unsigned>(__builtin_popcount(decoded[i] ^ sent[i]));
    CPacketDecoder packets(recording.options.interleave, recording.options.scramble);
    std::vector<std::uint8_t> ts(CPacketDecoder::MaxOutput(decoded.size()));
    packets.Decode(decoded.data(), decoded.size(), ts.data());
    const PacketCounts& counts = packets.Counts();
    return {static_cast<double>(bitErrors) / (8.0 * static_cast<double>(compared)),
            counts.packets ? static_cast<double>(counts.uncorrectable) / static_cast<double>(counts.packets) : 0};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t packets = (argc == 2 ? std::strtoull(argv[1], nullptr, 10) : 4000) / 8 * 8;
    if (argc > 2 || packets == 0) {
        std::fprintf(stderr, "usage: error_rates [PACKETS]   (per point, at least 8, default 4000)\n");
        return 2;
    }
    char pattern[] = "/tmp/vardelin-error-rates-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path dir = pattern;

    std::printf("# %zu packets a point; one block a code rate, two blank lines apart\n", packets);
    std::printf("# rate  Eb/N0 (dB)  BER after Viterbi  packet error rate after RS\n");
    int status = 0;
    try {
        std::mt19937 rng(2024);
        std::vector<std::uint8_t> ts(packets * 188);
        for (std::size_t i = 0; i < ts.size(); ++i) ts[i] = i % 188 == 0 ? 0x47 : static_cast<std::uint8_t>(rng());
        {
            CFile f;
            f.Open(dir / "in.ts", CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
            f.Write(ts.data(), ts.size());
            f.Close();
        }
        for (const CodeRate& rc : kCodeRates) {
            OutputOptions outputs;
            SampleOptions samples;
            samples.modulator = {SampleFormat::kCf32, 2, 1, 0.35, 0};
            outputs.samples = samples;
            NullProgress progress;
            RunConversion(dir / "in.ts", {true, true, rc.code}, outputs, progress);
            const Recording recording = ReadRecording(dir / "in.ts.sigmf-meta");
            const auto data = ReadAll(recording.dataPath);
            const auto sent = ReadAll(dir / "in.ts_interleave");

            if (&rc != kCodeRates) std::printf("\n\n");
            for (double db = kMinDb; db <= kMaxDb + 1e-9; db += kStepDb) {
                const Point pt =
                    Measure(recording, data, sent, rc, db, static_cast<std::uint64_t>(db * 10) + 1000u * rc.code);
                std::printf("%-5s %10.2f  %17.3g  %26.3g\n", rc.name, db, pt.ber, pt.per);
                std::fflush(stdout);
                if (pt.ber == 0 && pt.per == 0) break;  // and so at every higher Eb/N0
            }
        }
    } catch (const CException& e) {
        std::fprintf(stderr, "error_rates: %s\n", e.GetErrorMessage().c_str());
        status = 1;
    }
    std::filesystem::remove_all(dir);
    return status;
}
