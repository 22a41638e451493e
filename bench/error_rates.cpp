// The decoder's bit error rate after the Viterbi decoder and its packet error rate after
// Reed-Solomon, against Eb/N0, at each code rate, on the real chain: a random transport
// stream converted to samples (cf32, 2 samples per symbol), seeded white Gaussian noise,
// the matched filter, soft decisions. EN 300 421's Eb/N0 for quasi-error-free reception
// (BER 2e-4 after Viterbi, 0.8 dB of implementation margin included) is marked. Prints a
// table and draws OUT.png: bit error rate on the left, packet error rate on the right,
// 1 to 7 dB across, 1 down to 1e-7 on a log scale.
//
//   error_rates OUT.png [PACKETS]   (PACKETS per point, default 4000)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/png_image.h"
#include "decoder/packet_decoder.h"
#include "decoder/viterbi.h"
#include "framework/file/file.h"
#include "job/conversion.h"
#include "coder/code_rate.h"
#include "job/decode.h"
#include "modem/channel_noise.h"

namespace {

struct RateCase {
    RateCode rate;
    const char* name;
    double codeRate, standardEbN0;
    Rgb colour;
};
const RateCase kRates[] = {
    {kRate1_2, "1/2", 1.0 / 2, 4.5, {31, 119, 180}}, {kRate2_3, "2/3", 2.0 / 3, 5.0, {44, 160, 44}},
    {kRate3_4, "3/4", 3.0 / 4, 5.5, {214, 39, 40}},  {kRate5_6, "5/6", 5.0 / 6, 6.0, {148, 103, 189}},
    {kRate7_8, "7/8", 7.0 / 8, 6.4, {255, 127, 14}},
};
constexpr double kMinDb = 1, kMaxDb = 7, kStepDb = 0.25;
constexpr int kDecades = 7;

struct Point {
    double ebN0, ber, per;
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
              const std::vector<std::uint8_t>& sent, const RateCase& rc, double ebN0, std::uint64_t seed) {
    CNoiseChannel noise(recording.filter.format,
                        NoiseSigma(ebN0, FindCodeRate(rc.rate)->UsefulBitsPerSymbol(), 2, recording.filter.symbolAmplitude * FullScale(recording.filter.format)),
                        seed);
    CMatchedFilter filter(recording.filter);
    CViterbiDecoder viterbi(rc.rate);
    std::vector<std::uint8_t> chunk, decoded;
    std::vector<std::int8_t> soft;
    const std::size_t step = 1 << 20;
    for (std::size_t pos = 0; pos <= samples.size(); pos += step) {
        const std::size_t n = std::min(step, samples.size() - pos);
        chunk.assign(samples.begin() + static_cast<std::ptrdiff_t>(pos), samples.begin() + static_cast<std::ptrdiff_t>(pos + n));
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
    for (std::size_t i = 0; i < compared; ++i) bitErrors += static_cast<unsigned>(__builtin_popcount(decoded[i] ^ sent[i]));
    CPacketDecoder packets(recording.options.interleave, recording.options.scramble);
    std::vector<std::uint8_t> ts(CPacketDecoder::MaxOutput(decoded.size()));
    packets.Decode(decoded.data(), decoded.size(), ts.data());
    const PacketCounts& counts = packets.Counts();
    return {ebN0, static_cast<double>(bitErrors) / (8.0 * static_cast<double>(compared)),
            counts.packets ? static_cast<double>(counts.uncorrectable) / static_cast<double>(counts.packets) : 0};
}

struct Panel {
    int left, top, width, height;
    double X(double db) const { return left + (db - kMinDb) / (kMaxDb - kMinDb) * width; }
    double Y(double rate) const { return top + (-std::log10(rate)) / kDecades * height; }
};

void DrawAxes(Image& im, const Panel& p) {
    const Rgb grid{225, 225, 225}, axis{90, 90, 90};
    for (int d = 0; d <= kDecades; ++d) {
        const double y = p.top + static_cast<double>(d) * p.height / kDecades;
        im.Line(p.left, y, p.left + p.width, y, grid);
        im.Text(p.left - 40, static_cast<int>(y) - 5, d == 0 ? "1" : "1e-" + std::to_string(d), axis);
    }
    for (int db = static_cast<int>(kMinDb); db <= static_cast<int>(kMaxDb); ++db) {
        const double x = p.X(db);
        im.Line(x, p.top, x, p.top + p.height, grid);
        im.Text(static_cast<int>(x) - 3, p.top + p.height + 8, std::to_string(db), axis);
    }
    im.Line(p.left, p.top, p.left, p.top + p.height, axis);
    im.Line(p.left, p.top + p.height, p.left + p.width, p.top + p.height, axis);
}

void DrawCurve(Image& im, const Panel& p, const std::vector<Point>& points, bool ber, Rgb c) {
    double px = -1, py = 0;
    for (const Point& pt : points) {
        const double v = ber ? pt.ber : pt.per;
        if (v <= 0) break;  // no error seen: below what the run can measure
        const double x = p.X(pt.ebN0), y = p.Y(v);
        for (int d = -2; d <= 2; ++d) im.Line(x - 2, y + d, x + 2, y + d, c);
        if (px >= 0) {
            im.Line(px, py, x, y, c);
            im.Line(px, py + 1, x, y + 1, c);
        }
        px = x;
        py = y;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: error_rates OUT.png [PACKETS]\n");
        return 2;
    }
    const std::size_t packets = (argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 4000) / 8 * 8;
    char pattern[] = "/tmp/vardelin-error-rates-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path dir = pattern;

    Image im(1000, 470);
    const Panel berPanel{70, 20, 400, 400}, perPanel{580, 20, 400, 400};
    DrawAxes(im, berPanel);
    DrawAxes(im, perPanel);
    // The standard's operating point: BER 2e-4 after the Viterbi decoder.
    im.DashedLine(berPanel.left, berPanel.Y(2e-4), berPanel.left + berPanel.width, berPanel.Y(2e-4), {120, 120, 120});

    std::printf("rate  Eb/N0 dB  BER after Viterbi  packet error rate after RS\n");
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
        int legend = 0;
        for (const RateCase& rc : kRates) {
            OutputOptions outputs;
            SampleOptions samples;
            samples.modulator = {SampleFormat::kCf32, 2, 1, 0.35, 0};
            outputs.samples = samples;
            NullProgress progress;
            RunConversion(dir / "in.ts", {true, true, rc.rate}, outputs, progress);
            const Recording recording = ReadRecording(dir / "in.ts.sigmf-meta");
            const auto data = ReadAll(recording.dataPath);
            const auto sent = ReadAll(dir / "in.ts_interleave");

            std::vector<Point> points;
            for (double db = kMinDb; db <= kMaxDb + 1e-9; db += kStepDb) {
                const Point pt = Measure(recording, data, sent, rc, db, static_cast<std::uint64_t>(db * 10) + 1000u * rc.rate);
                points.push_back(pt);
                std::printf("%-5s %8.1f  %17.3g  %26.3g\n", rc.name, db, pt.ber, pt.per);
                std::fflush(stdout);
                if (pt.ber == 0 && pt.per == 0) break;  // and so at every higher Eb/N0
            }
            DrawCurve(im, berPanel, points, true, rc.colour);
            DrawCurve(im, perPanel, points, false, rc.colour);
            for (const Panel* p : {&berPanel, &perPanel})
                im.DashedLine(p->X(rc.standardEbN0), p->top, p->X(rc.standardEbN0), p->top + p->height, rc.colour, 4);
            const int ly = perPanel.top + 12 + 18 * legend++;
            im.Line(perPanel.left + perPanel.width - 80, ly + 4, perPanel.left + perPanel.width - 56, ly + 4, rc.colour);
            im.Line(perPanel.left + perPanel.width - 80, ly + 5, perPanel.left + perPanel.width - 56, ly + 5, rc.colour);
            im.Text(perPanel.left + perPanel.width - 48, ly, rc.name, rc.colour);
        }
        if (!WritePng(argv[1], im)) {
            std::fprintf(stderr, "error_rates: cannot write %s\n", argv[1]);
            status = 1;
        }
    } catch (const CException& e) {
        std::fprintf(stderr, "error_rates: %s\n", e.GetErrorMessage().c_str());
        status = 1;
    }
    std::filesystem::remove_all(dir);
    return status;
}
