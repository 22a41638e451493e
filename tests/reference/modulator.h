// A slow model of the DVB-S modulator written from the formulas and sharing no code with
// modem/: QPSK mapping, the closed-form square-root raised-cosine pulse, and each sample
// as a direct sum over the symbols in double precision.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "tests/reference/reference.h"

namespace reference {

// The square-root raised-cosine pulse in closed form, t in symbol periods; its peak is
// 1 - alpha + 4 alpha / pi.
double SrrcPulse(double t, double alpha);

struct ModulatorSettings {
    std::uint64_t sampleRate = 4, symbolRate = 1;
    double rolloff = 0.35;
    double backoffDb = 0;
    double span = 24;  // the pulse is cut to |t| < span / 2
};

// Sample n at time n * symbolRate / sampleRate symbol periods (the first symbol's peak at
// 0); symbol k of amplitude (+-1, +-1) centred at k; silence outside; the samples before
// the end of the last symbol period. Relative to full scale: the largest sum of |pulse|
// over the symbols one sample sees, at any of the sample times, is 1 before the back-off.
std::vector<std::complex<double>> Modulate(const std::vector<Symbol>& symbols, const ModulatorSettings& settings);

// The same for complex symbols of any constellation, symbol k the complex amplitude centred
// at k. componentPeak is the largest |I| or |Q| any symbol may have: full scale is that times
// the largest sum of |pulse|.
std::vector<std::complex<double>> Modulate(const std::vector<std::complex<double>>& symbols,
                                           const ModulatorSettings& settings, double componentPeak);

}  // namespace reference
