// Symbol timing recovery at any number of samples per symbol: the matched filter is
// evaluated (CPolyphaseFilter) at the strobe times the loop chooses, once at the symbol's
// peak and once half a symbol before it, and a Gardner detector on those drives a
// second-order loop that follows the symbol period as well (sample-clock errors). The
// detector needs no carrier phase, so timing locks before the carrier does.
#pragma once

#include <cstddef>

#include "receiver/polyphase.h"

class CSymbolTiming {
public:
    // rolloff and span (in symbols) of the transmitter's filter.
    CSymbolTiming(double samplesPerSymbol, double rolloff, int span);

    // Starts over: the first strobe as early as the filter allows.
    void Reset();

    // x holds n samples (interleaved I/Q); writes the matched-filter output at every strobe
    // whose samples are all in x, I and Q to out (room for 2 * maxSymbols floats), and
    // returns how many.
    std::size_t Run(const float* x, std::size_t n, float* out, std::size_t maxSymbols);
    // The samples at the start of x no later strobe needs; the caller drops them and
    // says how many were dropped.
    std::size_t Unneeded() const;
    void Dropped(std::size_t samples) { m_next -= static_cast<double>(samples); }
    // Where the next strobe falls, in samples of x.
    double NextStrobe() const { return m_next; }

    // The measured symbol period against the nominal, in ppm (positive: the symbols come
    // slower than nominal, i.e. the sample clock runs fast). The loop's own period jitters
    // by tens of ppm with the noise, so once the loop has settled this is the mean step
    // between strobes over the last several thousand symbols: the samples that passed
    // over the symbols that passed, off only by the timing jitter at either end.
    double ClockErrorPpm() const;

private:
    double m_nominal, m_period;
    CPolyphaseFilter m_filter;
    double m_next;  // the next strobe, in samples of x
    float m_lastI = 0, m_lastQ = 0;
    double m_power = 0;  // running mean |y|^2 at the strobes, to normalise the detector
    double m_kp, m_ki;
    std::size_t m_strobes = 0;  // since Reset
    double m_meanStep = 0;      // over the strobes since the loop settled
    double m_steady = 0;        // strobes since the symbol last changed
    double m_longestSteady = 0; // the longest such stretch of late, decaying
};
