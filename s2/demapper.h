// Soft demapping and bit deinterleaving: a frame's data symbols to the log-likelihood ratio
// of every FECFRAME bit, in the frame's order (positive: a 0 more likely). Max-log: for
// each bit, the nearest point with the bit 1 against the nearest with the bit 0, over the
// noise's variance. Symbols at unit mean energy, as the transmitter sends them.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "s2/modcod.h"

class CS2Demapper {
public:
    explicit CS2Demapper(const S2FrameParams& params);

    std::size_t Symbols() const { return m_symbols; }
    // symbols: Symbols() symbols; noiseVariance: E|n|^2 of the complex noise (N0), > 0;
    // llr: Nldpc values.
    void Demap(const std::complex<float>* symbols, float noiseVariance, float* llr) const;

private:
    int m_bitsPerSymbol;
    std::size_t m_symbols;
    bool m_reversed;  // 8PSK 3/5 reads its columns the other way round
    std::vector<std::complex<float>> m_points;
};
