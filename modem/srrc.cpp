#include "modem/srrc.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Gauss-Legendre nodes and weights on [-1, 1]: the roll-off band's integrand is smooth
// (a cosine of f times cos(2 pi f t)), so 64 nodes integrate it to rounding error.
struct Quadrature {
    static constexpr int kNodes = 64;
    std::array<double, kNodes> x{}, w{};
    Quadrature() {
        for (int i = 0; i < kNodes; ++i) {
            double z = std::cos(kPi * (i + 0.75) / (kNodes + 0.5));
            double dp = 0;
            for (int iter = 0; iter < 100; ++iter) {
                double p0 = 1, p1 = 0;
                for (int j = 1; j <= kNodes; ++j) {
                    const double p2 = p1;
                    p1 = p0;
                    p0 = ((2.0 * j - 1) * z * p1 - (j - 1.0) * p2) / j;
                }
                dp = kNodes * (z * p0 - p1) / (z * z - 1);
                const double step = p0 / dp;
                z -= step;
                if (std::fabs(step) < 1e-16) break;
            }
            x[i] = z;
            w[i] = 2 / ((1 - z * z) * dp * dp);
        }
    }
};

const Quadrature& Nodes() {
    static const Quadrature q;
    return q;
}

}  // namespace

double SrrcResponse(double f, double alpha) {
    const double fN = 0.5;
    const double a = std::fabs(f);
    if (a <= fN * (1 - alpha)) return 1;
    if (a >= fN * (1 + alpha)) return 0;
    return std::sqrt(0.5 + 0.5 * std::sin(kPi / (2 * fN) * (fN - a) / alpha));
}

double SrrcImpulse(double t, double alpha) {
    // h(t) = 2 * integral over f >= 0 of H(f) cos(2 pi f t): the flat band in closed
    // form, the roll-off band by quadrature.
    const double lo = 0.5 * (1 - alpha), hi = 0.5 * (1 + alpha);
    double flat = std::fabs(t) < 1e-300 ? lo : std::sin(2 * kPi * lo * t) / (2 * kPi * t);
    double band = 0;
    const Quadrature& q = Nodes();
    const double mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
    for (int i = 0; i < Quadrature::kNodes; ++i) {
        const double f = mid + half * q.x[i];
        band += q.w[i] * SrrcResponse(f, alpha) * std::cos(2 * kPi * f * t);
    }
    return 2 * (flat + half * band);
}

std::vector<double> SrrcTaps(int sps, double alpha, int span) {
    const int centre = SrrcTapsCentre(sps, span);
    std::vector<double> taps(static_cast<std::size_t>(span) * sps - 1);
    for (int i = 0; i < static_cast<int>(taps.size()); ++i)
        taps[i] = SrrcImpulse(static_cast<double>(i - centre) / sps, alpha);
    return taps;
}
