// The DVB-S2 transmitter's symbols for a transport stream file, one PLFRAME after another, as
// interleaved float32 I/Q (cf32, the machine's byte order): what bench/s2_vs_gnuradio.sh
// compares with GNU Radio's chain, symbol by symbol. Whole frames only, unless --finish.
//
//   s2_symbols --modcod N [--short] [--pilots] [--gold N] [--finish] IN.ts OUT.cf32
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "s2/transmitter.h"

namespace {
int Fail(const std::string& what) {
    std::fprintf(stderr, "s2_symbols: %s\n", what.c_str());
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    S2TransmitterOptions o;
    int modcod = 0;
    bool finish = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--modcod" && i + 1 < argc) modcod = std::atoi(argv[++i]);
        else if (a == "--short") o.frameSize = S2FrameSize::Short;
        else if (a == "--pilots") o.pilots = true;
        else if (a == "--gold" && i + 1 < argc) o.goldCode = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--finish") finish = true;
        else if (a == "-h" || a == "--help") {
            std::puts("s2_symbols --modcod N [--short] [--pilots] [--gold N] [--finish] IN.ts OUT.cf32");
            return 0;
        } else files.push_back(a);
    }
    if (modcod < 1 || modcod > 28 || files.size() != 2) return Fail("usage: --modcod 1..28 IN.ts OUT.cf32 (--help)");
    o.constellation = kS2Modcods[modcod - 1].constellation;
    o.rate = kS2Modcods[modcod - 1].rate;
    try {
        CS2Transmitter tx(o);
        std::FILE* in = std::fopen(files[0].c_str(), "rb");
        if (in == nullptr) return Fail("cannot open " + files[0]);
        std::FILE* out = std::fopen(files[1].c_str(), "wb");
        if (out == nullptr) return Fail("cannot create " + files[1]);
        std::vector<std::uint8_t> ts;
        std::uint8_t buffer[188 * 512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ts.insert(ts.end(), buffer, buffer + n);
        std::fclose(in);
        const std::size_t packets = ts.size() / 188;
        std::vector<std::complex<float>> frame(tx.FrameSymbols());
        std::size_t taken = 0, frames = 0;
        for (;;) {
            if (taken < packets && !tx.FrameReady()) taken += tx.Add(&ts[taken * 188], packets - taken);
            if (!tx.FrameReady() && !(finish && taken == packets && tx.HasPendingData())) break;
            tx.EmitFrame(frame.data());
            if (std::fwrite(frame.data(), sizeof frame[0], frame.size(), out) != frame.size()) return Fail("write failed");
            ++frames;
        }
        if (std::fclose(out) != 0) return Fail("write failed");
        std::fprintf(stderr, "%zu frames of %zu symbols\n", frames, frame.size());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
