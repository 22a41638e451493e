// A filter evaluated at any time between input samples: the impulse response tabulated at a
// fixed number of phases per sample, the nearest phase taken. It resamples and filters in
// one dot product, so that a receiver computes only the outputs it needs (two a symbol for
// the timing loop) whatever the ratio of the sample rate to the symbol rate.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

class CPolyphaseFilter {
public:
    // h(u): the response u input samples from its centre, taken as zero for |u| >= reach.
    CPolyphaseFilter(const std::function<double(double)>& h, double reach, int phases);

    // Samples a call reads on either side of floor(t): from floor(t) - Before() to
    // floor(t) + After() inclusive.
    std::ptrdiff_t Before() const { return m_half - 1; }
    std::ptrdiff_t After() const { return m_half + kPad; }

    // The output at time t (in samples of x, interleaved I/Q), t >= Before(), every sample
    // up to floor(t) + After() present. Inline: the timing loop calls it twice a symbol.
    void At(const float* x, double t, float& i, float& q) const {
        const auto whole = static_cast<std::ptrdiff_t>(t);  // floor(t): t is not negative
        const auto p = static_cast<std::size_t>((t - static_cast<double>(whole)) * m_phases + 0.5);
        const float* c = &m_taps[p * m_row];
        const float* s = x + 2 * (whole - m_half + 1);
        float sums[8] = {};  // even: I, odd: Q
        for (std::size_t j = 0; j < m_row; j += 8)
            for (std::size_t k = 0; k < 8; ++k) sums[k] += s[j + k] * c[j + k];
        i = (sums[0] + sums[2]) + (sums[4] + sums[6]);
        q = (sums[1] + sums[3]) + (sums[5] + sums[7]);
    }

private:
    // Each tap is stored twice (for I and for Q) and a row padded with zeros to a whole
    // number of 8-float blocks, so that the dot product runs over plain float arrays in
    // independent sums the compiler turns into vector instructions.
    static constexpr std::ptrdiff_t kPad = 4;
    int m_phases;
    std::ptrdiff_t m_half;      // taps on either side of the output time
    std::size_t m_row;          // floats a row: 2 * (2 * m_half) rounded up to a multiple of 8
    std::vector<float> m_taps;  // [phase][m_row]
};

// A low-pass for a channel filter: a sinc of cut-off cutoff cycles per sample under a
// Blackman window over +-reach samples, u samples from its centre; unit gain at DC.
double WindowedSincLowPass(double u, double cutoff, double reach);

// The square-root raised-cosine impulse response at arbitrary times, t in symbol periods,
// from a fine table (the closed form costs an integral per value); zero beyond span / 2.
class CSrrcShape {
public:
    CSrrcShape(double rolloff, int span);
    double operator()(double t) const;

private:
    static constexpr int kGrid = 512;  // table points per symbol period
    int m_span;
    std::vector<double> m_table;  // h(k / kGrid), k >= 0
};
