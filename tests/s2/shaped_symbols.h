// Complex symbols through the transmit pulse, by direct convolution: a recording's samples
// for the receiving side's tests, from nothing but the pulse.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "modem/srrc.h"

// Symbols shaped by the square-root raised-cosine pulse at sps samples per symbol, scaled
// by amplitude, as cf32 I, Q pairs: symbol k's peak at sample SrrcTapsCentre(sps) + k sps.
inline std::vector<float> ShapeSymbols(const std::vector<std::complex<float>>& symbols, int sps, double rolloff,
                                       double amplitude) {
    const std::vector<double> taps = SrrcTaps(sps, rolloff);
    const std::size_t step = static_cast<std::size_t>(sps);
    std::vector<float> samples(2 * (symbols.size() * step + taps.size()), 0.0f);
    for (std::size_t k = 0; k < symbols.size(); ++k)
        for (std::size_t t = 0; t < taps.size(); ++t) {
            samples[2 * (k * step + t)] += static_cast<float>(amplitude * symbols[k].real() * taps[t]);
            samples[2 * (k * step + t) + 1] += static_cast<float>(amplitude * symbols[k].imag() * taps[t]);
        }
    return samples;
}
