// Where in the sampled band signals are: averaged power spectra of the raw samples, and a
// signal's shape looked for at every frequency. A DVB-S signal is a plateau about Rs wide
// over the noise with its half-power points Rs apart; a CW spur is one or two bins, which
// medians pass over, and a strong neighbour raises only the shoulder on its side, so the
// lower shoulder is taken as the floor. Each signal found gives its centre (midway between
// its half-power points) and its width there (its symbol rate), coarse, for the line
// search and the timing loop to refine.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

struct SpectrumPeak {
    double centre = 0;  // cycles per sample
    double width = 0;   // between the half-power points, cycles per sample
    double riseDb = 0;  // the plateau over the floor
};

class CSpectrumSearch {
public:
    // How far the plateau must rise over the floor: noise alone, smoothed over the dozens of
    // bins a median takes, stays within a few tenths of a dB.
    static constexpr double kDetectDb = 1.5;

    // narrowest: the narrowest signal looked for, in cycles per sample (the transform gives
    // it a few dozen bins); transforms: how many spectra are averaged per search.
    CSpectrumSearch(double narrowest, std::size_t transforms);

    // One sample; true when it completes a search (then read Peaks).
    bool Add(float i, float q);
    void Restart();
    std::size_t Size() const { return m_size; }

    // Signals of about width (cycles per sample) found in the last search, strongest first;
    // width 0: of any width from the narrowest the transform resolves up to half the band.
    std::vector<SpectrumPeak> Find(double width) const;
    // Narrow lines in the last search (CW carriers, spurs, DC) standing riseDb or more over
    // what lies around them, strongest first: frequencies in cycles per sample, within
    // +-0.5, between bins.
    std::vector<double> Lines(double riseDb) const;
    // The averaged density, bin k at k / Size() cycles per sample (wrapping).
    const std::vector<double>& Power() const { return m_power; }

private:
    std::size_t m_size;
    std::size_t m_transforms;
    std::vector<double> m_window;
    std::vector<std::complex<double>> m_block;
    std::vector<double> m_sum, m_power;
    std::size_t m_filled = 0, m_done = 0;
};
