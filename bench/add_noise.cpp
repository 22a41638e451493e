// White Gaussian noise on a SigMF recording written by vardelin-convert --samples, at a
// given Eb/N0 (Eb: a useful bit, 188 of 204 bytes after the code rate), seeded: the same
// noisy recording every time. Writes OUT.sigmf-data and OUT.sigmf-meta (the metadata as
// it was: the noise changes nothing it states).
//
//   add_noise EBN0_DB IN OUT [SEED]
//   IN: the recording's .sigmf-meta or .sigmf-data; OUT: the new recording's name, without
//   or with either suffix.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "coder/code_rate.h"
#include "framework/file/exceptions.h"
#include "framework/file/file.h"
#include "job/decode.h"
#include "job/sigmf.h"
#include "modem/channel_noise.h"

namespace {

void Copy(CFile& in, CFile& out, CNoiseChannel* noise, std::size_t sampleBytes) {
    std::vector<std::uint8_t> buffer((1 << 20) / sampleBytes * sampleBytes);
    for (;;) {
        const std::size_t got = in.Read(buffer.data(), buffer.size());
        if (noise) noise->Apply(buffer.data(), got);
        out.Write(buffer.data(), got);
        if (got < buffer.size()) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: add_noise EBN0_DB IN.sigmf-meta OUT [SEED]\n");
        return 2;
    }
    try {
        const double ebN0 = std::stod(argv[1]);
        const Recording in = ReadRecording(argv[2]);
        std::string out = argv[3];
        if (IsSigmfPath(out)) out = SigmfStem(out);
        const std::uint64_t seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
        const double sps = static_cast<double>(in.filter.up) / static_cast<double>(in.filter.down);
        const double amplitude = in.filter.symbolAmplitude * FullScale(in.filter.format);
        const double sigma = NoiseSigma(ebN0, FindCodeRate(in.options.rate)->UsefulBitsPerSymbol(), sps, amplitude);
        CNoiseChannel noise(in.filter.format, sigma, seed);

        const unsigned create = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;
        CFile data, meta, noisyData, noisyMeta;
        data.Open(in.dataPath, CFile::modeRead | CFile::shareDenyNone);
        meta.Open(in.metaPath, CFile::modeRead | CFile::shareDenyNone);
        noisyData.Open(out + kSigmfDataSuffix, create, &data);
        noisyMeta.Open(out + kSigmfMetaSuffix, create, &meta);
        Copy(data, noisyData, &noise, BytesPerSample(in.filter.format));
        Copy(meta, noisyMeta, nullptr, 1);
        noisyData.Close();
        noisyMeta.Close();
        std::fprintf(stderr,
                     "add_noise: Eb/N0 %.2f dB, sigma %.4g (full scale %g), seed %" PRIu64 ", %" PRIu64
                     " values clipped\n",
                     ebN0, sigma, FullScale(in.filter.format), seed, noise.Clipped());
        return 0;
    } catch (const CException& e) {
        std::fprintf(stderr, "add_noise: %s\n", e.GetErrorMessage().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "add_noise: %s\n", e.what());
    }
    return 1;
}
