// White Gaussian noise on baseband samples, at a given Eb/N0, for experiments with the
// decoder: what a link's thermal noise does to a recording. Seeded and generated the same
// way on every machine, so that a noisy recording (and a test built on one) is reproducible.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modem/sample_format.h"

// The standard deviation of the noise on I (and on Q), in the format's units, that gives
// ebN0Db with Eb the energy of a useful bit, for symbols carrying usefulBitsPerSymbol of
// them (CodeRate::UsefulBitsPerSymbol):
//   Es/N0 = Eb/N0 x usefulBitsPerSymbol, and Es/N0 = A^2 sps / sigma^2
// for symbols of amplitude A (full-scale units) at sps samples per symbol.
double NoiseSigma(double ebN0Db, double usefulBitsPerSymbol, double samplesPerSymbol, double symbolAmplitude);

class CNoiseChannel {
public:
    CNoiseChannel(SampleFormat format, double sigma, std::uint64_t seed);

    // Adds noise to n bytes of samples in place (whole samples). Integer formats round to
    // the nearest and saturate; Clipped() counts the values that saturated.
    void Apply(std::uint8_t* bytes, std::size_t n);

    std::uint64_t Clipped() const { return m_clipped; }

private:
    double Gaussian();

    SampleFormat m_format;
    double m_sigma;
    std::uint64_t m_state;
    double m_spare = 0;
    bool m_hasSpare = false;
    std::uint64_t m_clipped = 0;
};
