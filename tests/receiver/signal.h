// Test signals for the receiver: random symbols through our own modulator (cf32) and the
// reference channel model.
#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "modem/modulator.h"
#include "tests/reference/channel_model.h"

namespace receiver_test {

// Symbols one a byte, bit 1 the I bit, bit 0 the Q bit.
inline std::vector<std::uint8_t> RandomSymbols(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> s(n);
    for (auto& x : s) x = static_cast<std::uint8_t>(rng() & 3);
    return s;
}

struct Modulated {
    std::vector<std::complex<double>> samples;
    double symbolAmplitude;  // of the samples, per component
    double samplesPerSymbol;
};

inline Modulated Modulate(const std::vector<std::uint8_t>& symbols, std::uint64_t sampleRate,
                          std::uint64_t symbolRate) {
    CModulator modulator({SampleFormat::kCf32, sampleRate, symbolRate, 0.35, 0});
    std::vector<float> out(2 * (modulator.MaxSamples(symbols.size()) + modulator.MaxFlushSamples()));
    std::size_t n = modulator.ModulateSymbols(symbols.data(), symbols.size(), out.data());
    n += modulator.Flush(out.data() + 2 * n);
    Modulated m;
    m.samples.resize(n);
    for (std::size_t k = 0; k < n; ++k) m.samples[k] = {out[2 * k], out[2 * k + 1]};
    m.symbolAmplitude = modulator.Gain();
    m.samplesPerSymbol = static_cast<double>(sampleRate) / static_cast<double>(symbolRate);
    return m;
}

}  // namespace receiver_test
