// The symbol rate found blindly: where signals are and how fast they are sent, from the
// samples alone. CSpectrumSearch gives each signal's centre and the width between its
// half-power points, which for a raised-cosine spectrum is the symbol rate whatever the
// roll-off, but only to a few bins. The rate is then read off a line: a signal shaped by a
// raised-cosine filter has a power |x|^2 that rises and falls once a symbol (the roll-off's
// excess band beats with itself across the two edges), so the spectrum of |x|^2 holds a line
// at exactly the symbol rate, the sample clock's error included. The signal is moved to the
// centre, filtered to its own band (a neighbour's line would be another rate) and brought to
// a few samples per symbol first, so that one transform of modest size resolves the line to
// a few hundredths of a percent.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

struct SignalGuess {
    double centre = 0;      // cycles per sample, within +-0.5
    double rate = 0;        // symbols per sample
    double riseDb = 0;      // its plateau over the floor
};

class CRateSearch {
public:
    // How far the line must stand above the median of the spectrum of |x|^2 around it:
    // noise alone, averaged over a few transforms, reaches about a third of this.
    static constexpr double kDetectRatio = 12;
    // How far from the half-power width the line is looked for, as a fraction of it.
    static constexpr double kReach = 0.2;

    // slowest: the slowest rate looked for, in symbols per sample.
    explicit CRateSearch(double slowest);

    // Every signal in the n samples (I and Q interleaved, any level) whose rate shows as a
    // line, strongest first; rates above half a symbol per sample are not looked for.
    std::vector<SignalGuess> Find(const float* iq, std::size_t n) const;
    // The rate of the signal at centre (cycles per sample) whose half-power width is about
    // roughRate (symbols per sample); nothing when no line stands out. lines: CW lines in the
    // band (cycles per sample) notched first: one inside the signal beats with it into a
    // floor that buries the rate's line.
    std::optional<double> Refine(const float* iq, std::size_t n, double centre, double roughRate,
                                 const std::vector<double>& lines = {}) const;

private:
    double m_slowest;
};
