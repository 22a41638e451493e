// A model of what happens to a signal between the transmitter and a radio's recording,
// for testing the synchronising receiver: a carrier frequency offset, a sample clock that
// runs off by some ppm (the signal resampled by a windowed sinc), an unknown phase, an
// inverted spectrum (I and Q swapped), white Gaussian noise at a stated Eb/N0 and the
// radio's quantisation. Double precision throughout; shares no code with receiver/.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace reference {

struct ChannelConditions {
    double samplesPerSymbol = 4;  // of the clean signal
    double offsetRs = 0;          // carrier offset in symbol rates
    double clockPpm = 0;          // > 0: the recording's clock runs fast (more samples per symbol)
    double phase = 0;             // radians, at the first sample
    bool invert = false;          // I and Q swapped
    double delay = 0;             // samples of the clean signal dropped from the start (may be fractional)
    // Noise: Es/N0 = Eb/N0 x usefulBitsPerSymbol, Es = symbolAmplitude^2 x samplesPerSymbol
    // per component over sigma^2 per component (sigma in the signal's units).
    double ebN0Db = std::numeric_limits<double>::infinity();
    double usefulBitsPerSymbol = 2 * 0.5 * 188.0 / 204.0;
    double symbolAmplitude = 1;
    std::uint64_t seed = 1;
};

// Es/N0 in dB from Eb/N0 and the code rate: + 10 log10(2 x CR x 188/204).
double EsN0FromEbN0(double ebN0Db, double codeRate);

std::vector<std::complex<double>> ApplyChannel(const std::vector<std::complex<double>>& clean, const ChannelConditions& settings);

// Seeded white Gaussian noise of standard deviation sigma on I and on Q, the same on every
// machine (Box-Muller on a 64-bit Mersenne twister).
void AddNoise(std::vector<std::complex<double>>& samples, double sigma, std::uint64_t seed);

// The radio's formats, interleaved I/Q, little-endian, x scaled by fullScale/level and
// rounded, saturating: "cu8" (zero at 127.5), "cs8", "cs16", "cf32".
enum class Quantised { kCu8, kCs8, kCs16, kCf32 };
std::vector<std::uint8_t> Quantise(const std::vector<std::complex<double>>& samples, Quantised format, double level);

}  // namespace reference
