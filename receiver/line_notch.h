// CW lines taken out of the samples before the matched filter: a radio's own spurs, a
// beacon's carrier, a DC offset. A line as strong as the whole signal inside its band is
// as strong as the signal at every decision after the matched filter and stops the carrier
// loop locking; notched, it costs a slice of the signal a few hundredths of its band wide.
// Each line's complex amplitude is followed by a running mean of the samples turned back by
// its frequency (a one-pole notch), and taken away.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

class CLineNotch {
public:
    static constexpr std::size_t kMostLines = 4;

    // width: the notch's width, in cycles per sample (the running mean's bandwidth).
    explicit CLineNotch(double width);

    // The lines to take out from the next sample on, in cycles per sample (the first
    // kMostLines); none: Process is a copy.
    void Set(const std::vector<double>& lines);
    bool Active() const { return !m_lines.empty(); }

    // n samples (I/Q interleaved) from in to out; in and out may be the same.
    void Process(const float* in, std::size_t n, float* out);

private:
    struct Line {
        double step = 0, phase = 0;  // cycles per sample, cycles
        std::complex<float> amplitude;
    };
    float m_gain;
    std::vector<Line> m_lines;
};
