// Complex symbols of any constellation (DVB-S2's QPSK, 8PSK, 16APSK, 32APSK, and the
// pi/2-BPSK of its headers and pilots) to baseband samples, with CModulator's filter,
// timing, rates and formats. At one sample per symbol (FS = RS) the symbols go out
// unshaped, scaled alone, so that any implementation can be compared symbol by symbol.
//
// Level: symbolPeak is the largest |I| or |Q| of any symbol the stream may hold, so the
// largest magnitude any sequence of them can give I or Q after the filter is full scale,
// lowered by the back-off; no input can clip. Gain() is what a symbol of magnitude 1 (before
// the filter) is multiplied by, relative to full scale.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modem/modulator.h"

class CSymbolModulator {
public:
    // Throws std::invalid_argument with ModulatorConfigError's text (FS = RS allowed), or for
    // a symbolPeak that is not positive.
    CSymbolModulator(const ModulatorConfig& config, double symbolPeak, CodePath path = ActiveCodePath());

    // Writes the samples now complete to out (room for MaxSamples(n)) and returns how many.
    // Shaped samples lag the symbols by 12 symbol periods of filter span until Flush.
    std::size_t Modulate(const std::complex<float>* symbols, std::size_t n, void* out);
    // Ends the stream: the samples still owed (room for MaxFlushSamples()).
    std::size_t Flush(void* out);

    std::size_t MaxSamples(std::size_t symbols) const;
    std::size_t MaxFlushSamples() const;

    std::uint64_t Up() const { return m_up; }
    std::uint64_t Down() const { return m_down; }
    const ModulatorConfig& Config() const { return m_config; }
    std::size_t BytesPerSample() const { return ::BytesPerSample(m_config.format); }
    static constexpr std::uint64_t kDelaySamples = CModulator::kDelaySamples;
    // Relative to full scale, with the back-off: what a symbol of magnitude 1 is multiplied
    // by, and the RMS of I (or Q) on random symbols of unit mean energy.
    double Gain() const { return m_gain; }
    double RmsLevel() const { return m_rms; }
    std::uint64_t SamplesOut() const { return m_samples; }

private:
    // Symbols into the window, then the samples they complete; at most kChunk at a time.
    void Push(const std::complex<float>* symbols, std::size_t n);
    void EmitUpTo(std::uint64_t end, std::uint64_t count, std::uint8_t*& out);
    void EmitBlock(std::uint8_t*& out);
    void StoreSamples(const float* values, std::size_t samples, std::uint8_t* out) const;

    ModulatorConfig m_config;
    const ModemKernels* m_kernels;
    bool m_unshaped = false;
    std::uint64_t m_up = 1, m_down = 1;
    double m_gain = 0, m_rms = 0;
    double m_scale = 0;         // m_gain times the format's full scale
    std::vector<float> m_rows;  // [row][j]: the tap on symbol base - 11 + j
    bool m_mirrored = false;    // two samples per symbol, each phase's taps mirrored
    // Symbols m_dropped - 11 onwards, silence before the first and, after Flush, the last.
    std::vector<float> m_i, m_q;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_symbols = 0;  // symbols received
    std::uint64_t m_samples = 0;  // samples written
    std::uint64_t m_base = 0, m_phase = 0;  // the next sample: symbol m_base + m_phase / m_up
    bool m_flushed = false;
};
