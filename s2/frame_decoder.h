// The DVB-S2 receiving chain for one transport stream, from one PLFRAME's symbols (timing,
// frequency and phase already found) to its packets: PLHEADER, PL descrambling and
// pilots, the channel's gain and noise from the known symbols, soft demapping and
// deinterleaving, LDPC and BCH decoding, BB descrambling and mode adaptation undone. Frames
// of any MODCOD may follow each other; dummy frames are skipped.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "s2/bb_deframer.h"
#include "s2/bb_framer.h"
#include "s2/pl_deframer.h"

struct S2DecoderOptions {
    std::uint32_t goldCode = 0;
    int maxIterations = 50;
    // N0 of the complex noise relative to unit symbols when known (a simulation); 0: measured
    // on each frame's known symbols.
    float noiseVariance = 0;
};

struct S2DecodeCounts {
    std::uint64_t frames = 0;       // data frames decoded
    std::uint64_t dummyFrames = 0;
    std::uint64_t unreadableHeaders = 0;  // a reserved MODCOD, or a short frame at 9/10
    std::array<std::uint64_t, 29> normalFrames{};  // per MODCOD
    std::array<std::uint64_t, 29> shortFrames{};
    std::uint64_t ldpcIterations = 0;
    std::uint64_t ldpcUnconverged = 0;  // frames left with a check unsatisfied
    std::uint64_t bchCorrectedBits = 0;
    std::uint64_t bchFailures = 0;      // frames with more errors than BCH corrects
    S2BbCounts bb;                      // packets, CRC errors, header errors
    double lastEsN0Db = 0;              // from the known symbols of the last frames
};

class CS2FrameDecoder {
public:
    // std::invalid_argument for a gold code out of range.
    explicit CS2FrameDecoder(const S2DecoderOptions& options);
    ~CS2FrameDecoder();

    // header: the PLHEADER's 90 symbols. Says how long the frame is (frameSymbols), or that it
    // cannot be read (not valid).
    S2PlHeaderInfo ReadHeader(const std::complex<float>* header) const { return S2ReadPlHeader(header); }

    // frame: header.frameSymbols symbols from the PLHEADER on, for a valid header read by
    // ReadHeader. Appends the packets completed to packets.
    void Decode(const std::complex<float>* frame, const S2PlHeaderInfo& header, std::vector<std::uint8_t>& packets);
    // A frame that could not be read (unreadable header, input cut short).
    void Lost(std::vector<std::uint8_t>& packets);
    // The stream's end: the last packet goes out.
    void Flush(std::vector<std::uint8_t>& packets);

    S2DecodeCounts Counts() const;

private:
    struct Chain;
    Chain& ChainFor(const S2PlHeaderInfo& header);

    S2DecoderOptions m_options;
    CS2PlDeframer m_deframer;
    CS2BbScrambler m_bbScrambler;
    CS2BbDeframer m_bb;
    S2DecodeCounts m_counts;
    S2KnownSymbolSums m_known;  // the last frames' known symbols, the older ones fading
    double m_knownCount = 0;
    std::map<unsigned, std::unique_ptr<Chain>> m_chains;  // by MODCOD << 2 | short << 1 | pilots
    std::vector<std::complex<float>> m_data;
    std::vector<float> m_llr;
    std::vector<std::int8_t> m_quantized;
    std::vector<std::uint8_t> m_word;
};
