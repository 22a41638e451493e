// Proportional and integral gains of a second-order loop (damping 0.707) from its noise
// bandwidth times the update period and the detector's gain.
#pragma once

struct LoopGains {
    double proportional, integral;
};

constexpr LoopGains SecondOrderGains(double bandwidth, double detectorGain) {
    const double zeta = 0.7071;
    const double theta = bandwidth / (zeta + 1 / (4 * zeta));
    const double d = 1 + 2 * zeta * theta + theta * theta;
    return {4 * zeta * theta / d / detectorGain, 4 * theta * theta / d / detectorGain};
}
