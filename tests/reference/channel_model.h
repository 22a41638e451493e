// A model of what happens to a signal between the transmitter and a radio's recording,
// for testing the synchronising receiver: a carrier frequency offset, a sample clock that
// runs off by some ppm (the signal resampled by a windowed sinc), an unknown phase, an
// inverted spectrum (I and Q swapped), white Gaussian noise at a stated Eb/N0 and the
// radio's quantisation; for real dishes an LNB's phase noise following a mask, a carrier
// that drifts, a neighbouring signal and a CW spur. Double precision throughout; shares no
// code with receiver/.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace reference {

// A single-sideband phase-noise mask: (offset from the carrier in Hz, dBc/Hz) points in
// rising order, straight lines between them on log-log axes, flat below the first and
// beyond the last.
using PhaseNoiseMask = std::vector<std::pair<double, double>>;

// The mask DVB-S2 (EN 302 307, annex on satellite links) uses for an LNB and up-converter.
inline const PhaseNoiseMask kSatelliteMask = {{100, -25},    {1e3, -50},  {1e4, -73}, {1e5, -93},
                                              {1e6, -103}, {1e7, -114}};

// The mask's level at f Hz, in dBc/Hz.
double MaskLevel(const PhaseNoiseMask& mask, double f);

// n samples of a phase (radians) at sampleRate whose spectrum follows the mask: Gaussian
// noise shaped bin by bin in one FFT of a power of two at least n long, made real by
// Hermitian symmetry. Its two-sided power density is L(f) rad^2/Hz, as the single-sideband
// mask says for small angles. Seeded, the same on every machine.
std::vector<double> PhaseNoise(const PhaseNoiseMask& mask, double sampleRate, std::size_t n, std::uint64_t seed);

// A radix-2 FFT in place (size a power of two), exp(-2 pi i k n / N); sign +1 for the inverse
// without the 1/N.
void Fft(std::vector<std::complex<double>>& x, int sign = -1);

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
    // A carrier that moves: driftRs symbol rates per symbol period (an LNB warming up:
    // 10 kHz/s at 250 kBd is 1.6e-7), from offsetRs at the first sample.
    double driftRs = 0;
    // Phase noise following this mask (empty: none); symbolRateHz puts the mask's Hz on
    // the signal's time scale.
    PhaseNoiseMask phaseNoise = {};
    double symbolRateHz = 0;
    std::uint64_t phaseNoiseSeed = 7;
    // An unmodulated carrier spurDbc against the signal's mean power, spurOffsetRs from the
    // nominal centre (not moved by the signal's offset). No spur when spurDbc is -infinity.
    double spurOffsetRs = 0;
    double spurDbc = -std::numeric_limits<double>::infinity();
};

// Es/N0 in dB from Eb/N0 and the code rate: + 10 log10(2 x CR x 188/204).
double EsN0FromEbN0(double ebN0Db, double codeRate);

std::vector<std::complex<double>> ApplyChannel(const std::vector<std::complex<double>>& clean, const ChannelConditions& settings);

// Another signal beside ours (a neighbour sharing the band): other, sampled at the same rate
// and sps samples per symbol, moved offsetRs symbol rates and scaled to levelDb against the
// mean power of samples, added from the first sample on. To the clean signal, before ApplyChannel: the same
// dish, LNB and radio carry both.
void AddNeighbour(std::vector<std::complex<double>>& samples, const std::vector<std::complex<double>>& other,
                  double offsetRs, double samplesPerSymbol, double levelDb);

// Seeded white Gaussian noise of standard deviation sigma on I and on Q, the same on every
// machine (Box-Muller on a 64-bit Mersenne twister).
void AddNoise(std::vector<std::complex<double>>& samples, double sigma, std::uint64_t seed);

// The radio's formats, interleaved I/Q, little-endian, x scaled by fullScale/level and
// rounded, saturating: "cu8" (zero at 127.5), "cs8", "cs16", "cf32".
enum class Quantised { kCu8, kCs8, kCs16, kCf32 };
std::vector<std::uint8_t> Quantise(const std::vector<std::complex<double>>& samples, Quantised format, double level);

}  // namespace reference
