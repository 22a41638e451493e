// Bit interleaving and mapping: a FECFRAME to its constellation symbols. QPSK takes the
// bits in pairs. 8PSK, 16APSK and 32APSK write the frame into 3, 4 or 5 columns, column by
// column, and read each row as one symbol, the first column's bit first (8PSK rate 3/5
// reads the columns the other way round). Points at unit mean energy, the APSK rings in
// the standard's ratios for the rate.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/modcod.h"

// The constellation's points indexed by the symbol's bits, first bit the most significant.
std::vector<std::complex<double>> S2ConstellationPoints(S2Constellation c, S2CodeRate rate);

class CS2Mapper {
public:
    explicit CS2Mapper(const S2FrameParams& params);

    std::size_t Symbols() const { return m_symbols; }
    // frame: Nldpc / 8 bytes, first bit in the first byte's MSB; out: Symbols() symbols.
    void Map(const std::uint8_t* frame, std::complex<float>* out) const;
    // The interleaving alone: each symbol's bits as its index into S2ConstellationPoints,
    // for a framer that looks the point up already turned by the PL scrambling.
    void MapValues(const std::uint8_t* frame, std::uint8_t* values) const;

private:
    int m_bitsPerSymbol;
    std::size_t m_symbols;
    bool m_reversed;  // 8PSK 3/5
    std::vector<std::complex<float>> m_points;
};
