// DVB-S2 packet error rate against Es/N0, AWGN from the project's noise channel, ideal
// timing, the receiving chain as vardelin-decode runs it (noise measured on the known
// symbols). Each packet carries its number and contents made from it, so that a packet is
// right only when it comes back whole and in place; missing and flagged ones count as
// errors. Prints one line a point:
//   modcod size es_n0_db frames packets errors per qef_db
// Usage: s2_error_rates [packets per point, 20000] [curves, e.g. 024: the first, third and
// fifth; all by default] > rates.dat
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "modem/channel_noise.h"
#include "s2/frame_decoder.h"
#include "s2/transmitter.h"

namespace {

struct Curve {
    S2FrameSize size;
    S2Constellation c;
    S2CodeRate rate;
    double qefDb;  // the standard's ideal Es/N0 for quasi-error-free reception, normal frames
};

// Packet n: sync, bytes made from n, n in bytes 2 to 5.
void MakePacket(std::uint32_t n, std::uint8_t* p) {
    p[0] = 0x47;
    std::uint32_t x = n * 2654435761u + 12345;
    for (int i = 1; i < 188; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = static_cast<std::uint8_t>(x);
    }
    p[1] &= 0x7F;  // the transport_error_indicator clear, so that a flagged packet differs
    std::memcpy(p + 2, &n, 4);
}

// One point: frames until `packets` packets are sent; returns the packets wrong.
std::uint64_t RunPoint(const Curve& curve, double esN0Db, std::uint64_t packets, std::uint64_t& frames) {
    S2TransmitterOptions o;
    o.frameSize = curve.size;
    o.constellation = curve.c;
    o.rate = curve.rate;
    CS2Transmitter tx(o);
    CS2FrameDecoder decoder({});
    CNoiseChannel noise(SampleFormat::kCf32, std::sqrt(0.5 / std::pow(10.0, esN0Db / 10)),
                        static_cast<std::uint64_t>(esN0Db * 1000) * 64 + static_cast<unsigned>(curve.rate) * 2 +
                            (curve.size == S2FrameSize::Short ? 1u : 0u));
    std::vector<std::complex<float>> frame(tx.FrameSymbols());
    std::vector<std::uint8_t> out, packet(188), want(188);
    std::uint32_t sent = 0;
    std::uint64_t right = 0;
    std::uint32_t expectedNext = 0;
    const auto check = [&] {
        for (std::size_t at = 0; at + 188 <= out.size(); at += 188) {
            std::uint32_t n;
            std::memcpy(&n, &out[at + 2], 4);
            MakePacket(n, want.data());
            if (n >= expectedNext && n < sent && std::memcmp(&out[at], want.data(), 188) == 0) {
                ++right;
                expectedNext = n + 1;
            }
        }
        out.clear();
    };
    frames = 0;
    while (sent < packets) {
        while (!tx.FrameReady() && sent < packets) {
            MakePacket(sent, packet.data());
            if (tx.Add(packet.data(), 1) == 1) ++sent;
        }
        tx.EmitFrame(frame.data());
        ++frames;
        noise.Apply(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * sizeof(frame[0]));
        decoder.Decode(frame.data(), decoder.ReadHeader(frame.data()), out);
        check();
    }
    if (tx.HasPendingData()) {
        tx.EmitFrame(frame.data());
        noise.Apply(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * sizeof(frame[0]));
        decoder.Decode(frame.data(), decoder.ReadHeader(frame.data()), out);
        ++frames;
    }
    decoder.Flush(out);
    check();
    return sent - right;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t packets = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    const Curve curves[] = {
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_2, 1.00},
        {S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R3_4, 4.03},
        {S2FrameSize::Normal, S2Constellation::Psk8, S2CodeRate::R2_3, 6.62},
        {S2FrameSize::Normal, S2Constellation::Apsk16, S2CodeRate::R3_4, 10.21},
        {S2FrameSize::Normal, S2Constellation::Apsk32, S2CodeRate::R4_5, 13.64},
        {S2FrameSize::Short, S2Constellation::Qpsk, S2CodeRate::R1_2, 1.00},
        {S2FrameSize::Short, S2Constellation::Psk8, S2CodeRate::R2_3, 6.62},
    };
    std::printf("# modcod size es_n0_db frames packets errors per qef_db\n");
    const std::string chosen = argc > 2 ? argv[2] : "0123456";
    for (char k : chosen) {
        if (k < '0' || k >= '0' + static_cast<int>(std::size(curves))) continue;
        const Curve& c = curves[k - '0'];
        const std::string name = std::string(S2ConstellationName(c.c)) + "-" + S2RateInfo(c.rate).name;
        const bool isShort = c.size == S2FrameSize::Short;
        // From below the QEF figure to past it (+0.3 dB the target's point); short frames
        // need more.
        const std::vector<double> normalSteps{-0.3, -0.2, -0.1, 0.0, 0.1, 0.3};
        const std::vector<double> shortSteps{-0.6, -0.3, 0.0, 0.3, 0.6, 0.9};
        for (double d : isShort ? shortSteps : normalSteps) {
            std::uint64_t frames = 0;
            const std::uint64_t errors = RunPoint(c, c.qefDb + d, packets, frames);
            std::printf("%s %s %.2f %llu %llu %llu %.3e %.2f\n", name.c_str(), S2FrameSizeName(c.size), c.qefDb + d,
                        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(packets),
                        static_cast<unsigned long long>(errors), static_cast<double>(errors) / static_cast<double>(packets),
                        c.qefDb);
            std::fflush(stdout);
        }
        std::printf("\n\n");
    }
    return 0;
}
