// From QPSK symbols to baseband samples: mapping, square-root raised-cosine shaping at an
// integer or rational number of samples per symbol, and the output sample format.
//
// Timing: sample n lies at n * RS / FS symbol periods, symbol k's peak at k. The first
// sample is the first symbol's peak (delay 0); the filter sees silence before the first
// symbol and after the last. N symbols give exactly N * FS / RS samples rounded to the
// nearest (halves up; N * sps at an integer rate): the samples before that count, all
// within the last symbol's own period, so that the count never drifts from the rate over
// any length.
//
// Level: the largest magnitude any symbol sequence can give I or Q is full scale (1.0,
// 32767, 127), lowered by the back-off; no input can clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/code_path.h"
#include "modem/kernels.h"
#include "modem/sample_format.h"
#include "modem/srrc.h"

// QPSK mapping: the I bit and the Q bit each give +1 for 0 and -1 for 1 (before scaling).
constexpr int QpskLevel(unsigned bit) { return bit ? -1 : 1; }

struct ModulatorConfig {
    SampleFormat format = SampleFormat::kCf32;
    // Samples per symbol as the ratio of two rates in units per second (or 4 and 1).
    std::uint64_t sampleRate = 4;
    std::uint64_t symbolRate = 1;
    double rolloff = kDefaultRolloff;
    double backoffDb = 0;  // >= 0
};

// Samples per symbol the modem handles, modulator and matched filter alike.
inline constexpr std::uint64_t kMinSamplesPerSymbol = 2;
inline constexpr std::uint64_t kMaxSamplesPerSymbol = 1024;

// Empty when the configuration is usable, otherwise why not: FS / RS from
// kMinSamplesPerSymbol to kMaxSamplesPerSymbol (or FS = RS with unshaped allowed: one
// sample per symbol, the symbols themselves), the roll-off in kRolloffRange, the back-off
// >= 0.
std::string ModulatorConfigError(const ModulatorConfig& config, bool unshapedAllowed = false);

// One sample per symbol: the symbols themselves, no filter.
constexpr bool IsUnshaped(const ModulatorConfig& config) { return config.sampleRate == config.symbolRate; }

// Above this many phases per symbol a rational rate uses the nearest of this many
// (timing error under 1/8192 symbol); the sample count stays exact.
inline constexpr std::uint64_t kMaxFilterPhases = 4096;

// The row of taps for the sample at phase / up of a symbol period (phase < up): the phase
// itself, or the nearest of kMaxFilterPhases.
constexpr std::uint64_t FilterRow(std::uint64_t up, std::uint64_t phase) {
    return up <= kMaxFilterPhases ? phase : (phase * kMaxFilterPhases + up / 2) / up;
}

// The filter as every modulator samples it: for each phase of a symbol period, the taps on
// the kSrrcSpanSymbols symbols one sample sees, and what the level rule needs.
struct ShapingFilter {
    std::uint64_t up = 1, down = 1;  // samples per symbol as a reduced fraction
    std::uint64_t phases = 0;        // rows of taps
    // [row][i]: h(i - span / 2 + row / phases), the tap on symbol base + span / 2 - i of the
    // sample at base + row / phases.
    std::vector<double> taps;
    double peak = 0;        // the largest sum of |taps| at any row
    double meanEnergy = 0;  // the sum of taps^2 of a row, averaged over the rows

    // The row of the sample at phase / up of a symbol period (phase < up).
    std::uint64_t Row(std::uint64_t phase) const { return FilterRow(up, phase); }
};
// config must be usable (ModulatorConfigError empty) and shaped.
ShapingFilter MakeShapingFilter(const ModulatorConfig& config);

// The samples of n symbols at up / down samples per symbol: n * up / down, rounded to the
// nearest, halves up.
constexpr std::uint64_t SampleCount(std::uint64_t n, std::uint64_t up, std::uint64_t down) {
    return (2 * n * up + down) / (2 * down);
}

class CModulator {
public:
    // Throws std::invalid_argument with ModulatorConfigError's text.
    explicit CModulator(const ModulatorConfig& config, CodePath path = ActiveCodePath());

    // Packed I/Q bytes as the coder writes them: four symbols a byte in time order, I in
    // the high bit of each pair. Writes the samples now complete to out (room for
    // MaxSamples(4 * bytes)) and returns how many. Samples lag the symbols by 12 symbol
    // periods of filter span until Flush.
    std::size_t ModulatePacked(const std::uint8_t* iq, std::size_t bytes, void* out);

    // Symbols one a byte: bit 1 the I bit, bit 0 the Q bit.
    std::size_t ModulateSymbols(const std::uint8_t* symbols, std::size_t n, void* out);

    // Ends the stream: the samples still owed (room for MaxFlushSamples()).
    std::size_t Flush(void* out);

    std::size_t MaxSamples(std::size_t symbols) const;
    std::size_t MaxFlushSamples() const;

    // Samples per symbol as a reduced fraction up / down.
    std::uint64_t Up() const { return m_up; }
    std::uint64_t Down() const { return m_down; }
    const ModulatorConfig& Config() const { return m_config; }
    std::size_t BytesPerSample() const { return ::BytesPerSample(m_config.format); }
    // The sample at which the first symbol's peak falls.
    static constexpr std::uint64_t kDelaySamples = 0;
    // What a symbol of amplitude 1 (per component, before the filter) is multiplied by,
    // relative to full scale; and the RMS of I (or Q) on random symbols, relative to full
    // scale. Both include the back-off.
    double Gain() const { return m_gain; }
    double RmsLevel() const { return m_rms; }

    std::uint64_t SamplesOut() const { return m_samples; }

private:
    void PushSymbol(unsigned i, unsigned q, std::uint8_t*& out);
    void EmitUpTo(std::uint64_t end, std::uint64_t count, std::uint8_t*& out);
    void EmitSample(std::uint64_t base, std::uint64_t row, double* iq) const;
    void Edge(std::uint64_t base, std::uint64_t row, double& i, double& q) const;

    ModulatorConfig m_config;
    std::uint64_t m_up = 4, m_down = 1;
    bool m_fast = false;         // integer sps with a shaping table
    std::uint64_t m_phases = 0;  // rows of m_taps
    std::vector<double> m_taps;  // [phase][24]: h(d - 12 + phase / phases)
    double m_gain = 0, m_rms = 0;
    double m_scale = 0;            // m_gain times the format's full scale
    std::vector<float> m_table;    // the ShapeTable rows
    std::vector<float> m_nibbles;  // rational rates: [phase][6][16] sums of four taps
    const ModemKernels* m_kernels = nullptr;

    std::uint64_t m_regI = 0, m_regQ = 0;  // bit 0 the newest symbol
    std::uint64_t m_symbols = 0;           // symbols received
    std::uint64_t m_samples = 0;           // samples written
    std::uint64_t m_base = 0;              // the next sample's symbol and phase: at
    std::uint64_t m_phase = 0;             // m_base + m_phase / m_up symbol periods
    std::uint8_t m_pending[4] = {};        // ModulateSymbols' symbols not yet a whole byte
    int m_pendingCount = 0;
    bool m_flushed = false;
};
