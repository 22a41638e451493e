// Fine carrier-frequency acquisition, once CSpectrumSearch has put a signal near the
// centre. QPSK raised to the fourth power loses its data (every symbol becomes -1) and
// keeps a line at four times the carrier offset; averaged power spectra of the fourth
// power over a few thousand symbols find it well below the Es/N0 the standard's links run
// at. An LNB's phase noise, four times as large in the fourth power, spreads the line over
// kHz: it is also looked for summed over wider and wider groups of bins. The samples come
// mixed to the coarse centre and low-pass filtered at a few samples per symbol; the line
// is looked for within kReachRs of it.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

class CFrequencySearch {
public:
    static constexpr std::size_t kFftSize = 4096;
    static constexpr std::size_t kSymbols = 8192;  // symbols per search
    // How far above the mean of the searched band the peak must stand: noise alone stays
    // below about half this after the averaging.
    static constexpr double kDetectRatio = 8;
    // How far from the coarse centre the carrier is looked for, in symbol rates.
    static constexpr double kReachRs = 0.08;

    // samplesPerSymbol: of the samples Add receives (at least 2).
    explicit CFrequencySearch(double samplesPerSymbol);

    // One filtered sample; true when it completes a search (then read Found, OffsetRs).
    bool Add(float i, float q);
    void Restart();

    // A line that led nowhere (tracking at that offset never locked): later searches pass
    // over it. Clipping in a radio's 8-bit converter, and its own spurs, put lines in the
    // fourth power (at 0 for clipping) that can outshine a weak signal's. The last few are
    // kept until Forget.
    void Avoid(double offsetRs);
    void Forget() { m_avoided.clear(); }

    bool Found() const { return m_found; }
    double OffsetRs() const { return m_offset; }  // carrier offset in symbol rates
    double PeakRatio() const { return m_ratio; }

private:
    void Transform();
    void Decide();

    double m_sps;
    std::size_t m_transforms;  // per search
    std::vector<double> m_window;
    std::vector<std::complex<double>> m_block;
    std::vector<double> m_power;    // summed |FFT|^2 of the fourth power
    std::vector<double> m_avoided;  // offsets in symbol rates
    std::size_t m_filled = 0, m_done = 0;
    bool m_found = false;
    double m_offset = 0, m_ratio = 0;
};
