// Reading a PLFRAME back: the PLHEADER's SOF checked and its PLS code decoded by soft
// correlation against all 128 codewords (MODCOD, frame size, pilots, so that frames of
// several MODCODs and dummy frames follow each other), then the data symbols descrambled
// and the pilot blocks taken out. The header and the pilots are known symbols: they give
// the channel's gain and noise for the demapper.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/modcod.h"

struct S2PlHeaderInfo {
    bool valid = false;  // a MODCOD of the standard, or a dummy frame
    bool dummy = false;
    std::uint8_t modcod = 0;  // 0 (dummy) .. 28; 29 .. 31 are reserved: not valid
    bool shortFrame = false;
    bool pilots = false;
    float sofMatch = 0;  // the SOF's correlation with its known bits, 1 for a perfect match
    float plsMatch = 0;  // the best codeword's correlation, 1 for a perfect match
    int frameSymbols = 0;  // the whole PLFRAME, header included; 0 when not valid
};

// header: the 90 symbols of a PLHEADER.
S2PlHeaderInfo S2ReadPlHeader(const std::complex<float>* header);

// The frame's parameters for a valid, non-dummy header. std::invalid_argument otherwise.
S2FrameParams S2FrameParamsOf(const S2PlHeaderInfo& header);

// What the known symbols of one frame say: sums for the channel's gain and noise.
struct S2KnownSymbolSums {
    std::complex<double> correlation;  // sum of r conj(s), |s| = 1
    double energy = 0;                 // sum of |r|^2
    std::size_t count = 0;
};

class CS2PlDeframer {
public:
    // std::invalid_argument for a gold code out of range.
    explicit CS2PlDeframer(std::uint32_t goldCode);

    // frame: the whole PLFRAME (header first), header.frameSymbols symbols, of a valid
    // non-dummy header. data: the slots' params.slots x 90 symbols, descrambled; the
    // header's and the pilots' symbols added into known.
    void Deframe(const std::complex<float>* frame, const S2PlHeaderInfo& header, const S2FrameParams& params,
                 std::complex<float>* data, S2KnownSymbolSums& known) const;

private:
    std::vector<std::uint8_t> m_turns;  // Rn(i) for the longest frame
};
