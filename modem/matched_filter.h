// The receiving end of the modulator: baseband samples through the square-root raised-cosine
// matched filter, read once per symbol at the known timing, as soft decisions for the
// Viterbi decoder. No carrier or timing recovery: the samples are the modulator's own (or
// those plus noise), with the symbol timing the recording states.
//
// Soft values as decoder/soft.h defines them, scaled from the level the recording states so
// that a symbol without noise gives +-kSoftLevel.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/partial_record.h"
#include "decoder/soft.h"
#include "modem/modulator.h"
#include "modem/sample_format.h"
#include "modem/srrc.h"

// What the filter can handle, for those who check a recording's description before building
// one: samples per symbol and roll-off as the modulator's (modem/modulator.h, srrc.h), and
inline constexpr std::uint64_t kMaxSampleTiming = std::uint64_t{1} << 40;  // up, down and delay
inline constexpr int kMinFilterSpan = 2, kMaxFilterSpan = 64;              // even

struct MatchedFilterConfig {
    SampleFormat format = SampleFormat::kCf32;
    std::uint64_t up = 4, down = 1;  // samples per symbol, up / down
    double rolloff = kDefaultRolloff;
    int span = kSrrcSpanSymbols;  // symbol periods the filter covers
    std::uint64_t delay = 0;      // the sample at which the first symbol's peak falls
    double symbolAmplitude = 0;   // a symbol's +-1 before the shaping, relative to full scale
    std::uint64_t symbols = 0;    // symbols in the recording; 0: as many as have a peak in it
};

class CMatchedFilter {
public:
    // Throws std::invalid_argument when the configuration cannot describe a recording.
    explicit CMatchedFilter(const MatchedFilterConfig& config);

    // n bytes of samples (a sample may straddle calls); appends the soft values of every
    // symbol whose samples are all in.
    void Feed(const std::uint8_t* bytes, std::size_t n, std::vector<std::int8_t>& soft);

    // The end of the recording: the last symbols whose peak is in it, the samples past the
    // end taken as silence. A recording shorter than its symbol count gives fewer symbols:
    // none is made up for samples that never came.
    void Finish(std::vector<std::int8_t>& soft);

    // The same, each symbol as its complex value in units of the symbol's amplitude (a
    // symbol of amplitude 1 without noise gives 1), for constellations beyond QPSK.
    void Feed(const std::uint8_t* bytes, std::size_t n, std::vector<std::complex<float>>& symbols);
    void Finish(std::vector<std::complex<float>>& symbols);

    // Every symbol of the count is out: further samples are ignored.
    bool Done() const { return m_config.symbols != 0 && m_next >= m_config.symbols; }

private:
    template <class Output>
    void Emit(bool final, const Output& put);
    void Decode(const std::uint8_t* bytes, std::size_t samples);
    std::int64_t PeakSample(std::uint64_t k) const;
    std::int64_t FirstSample(std::uint64_t k) const;
    std::int64_t LastSample(std::uint64_t k) const;

    MatchedFilterConfig m_config;
    std::int64_t m_up, m_down, m_delay, m_reach;  // m_reach: the filter's half span in 1/up symbol
    std::uint64_t m_grid;                         // taps per symbol period in m_taps
    std::vector<float> m_taps;                    // h at multiples of 1 / m_grid, centre at m_centre
    std::int64_t m_centre;
    double m_scale;                // matched-filter output to soft value
    std::vector<float> m_samples;  // I, Q from sample m_base on
    std::int64_t m_base = 0;
    std::uint64_t m_received = 0;  // samples in so far
    CPartialRecord<std::uint8_t, 8> m_partial;  // a sample split between calls
    std::uint64_t m_next = 0;  // the next symbol to read
};
