#include "tests/reference/channel_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>

namespace reference {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSincReach = 24;  // samples on either side of the interpolation point

// The band-limited signal between its samples: sum of x[n] sinc(t - n) under a Blackman
// window. The transmitted signal fills at most 0.675 / 2 of the band at 2 samples per
// symbol, well inside the window's passband.
std::complex<double> Interpolate(const std::vector<std::complex<double>>& x, double t) {
    const auto centre = static_cast<long>(std::floor(t));
    const double mu = t - static_cast<double>(centre);
    if (mu == 0) return centre < static_cast<long>(x.size()) ? x[static_cast<std::size_t>(centre)] : 0.0;
    const double sinMu = std::sin(kPi * mu);  // sin(pi u) = +-sin(pi mu) at every tap
    // The window's cos(pi u / reach) by turning a unit vector a step of pi / reach per tap.
    const double step = kPi / kSincReach, stepCos = std::cos(step), stepSin = std::sin(step);
    double wc = std::cos(kPi * (mu + kSincReach - 1) / kSincReach),
           ws = std::sin(kPi * (mu + kSincReach - 1) / kSincReach);
    std::complex<double> sum = 0;
    for (long n = centre - kSincReach + 1; n <= centre + kSincReach; ++n) {
        const double u = t - static_cast<double>(n);
        const double w = 0.42 + 0.5 * wc + 0.08 * (2 * wc * wc - 1);
        const double c = wc * stepCos + ws * stepSin;  // angle less one step
        ws = ws * stepCos - wc * stepSin;
        wc = c;
        if (n < 0 || n >= static_cast<long>(x.size())) continue;
        const double sinc = ((centre - n) % 2 == 0 ? sinMu : -sinMu) / (kPi * u);
        sum += x[static_cast<std::size_t>(n)] * sinc * w;
    }
    return sum;
}

}  // namespace

double MaskLevel(const PhaseNoiseMask& mask, double f) {
    if (mask.empty()) return -std::numeric_limits<double>::infinity();
    if (f <= mask.front().first) return mask.front().second;
    for (std::size_t k = 1; k < mask.size(); ++k) {
        if (f > mask[k].first) continue;
        const double a = std::log10(mask[k - 1].first), b = std::log10(mask[k].first);
        const double u = (std::log10(f) - a) / (b - a);
        return mask[k - 1].second + u * (mask[k].second - mask[k - 1].second);
    }
    return mask.back().second;
}

void Fft(std::vector<std::complex<double>>& x, int sign) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Each twiddle from its own angle: no error accumulates along a long transform.
                const std::complex<double> w = std::polar(1.0, sign * 2 * kPi * static_cast<double>(k) / static_cast<double>(len));
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

std::vector<double> PhaseNoise(const PhaseNoiseMask& mask, double sampleRate, std::size_t n, std::uint64_t seed) {
    std::size_t size = 2;
    while (size < n) size <<= 1;
    std::vector<std::complex<double>> unit(size);  // complex Gaussian, E|g|^2 = 1
    AddNoise(unit, std::sqrt(0.5), seed);
    std::vector<std::complex<double>> bins(size);
    const double binHz = sampleRate / static_cast<double>(size);
    // x[m] = sum X[k] e^{...} / size has variance sum E|X[k]|^2 / size^2: each bin carries
    // L(f) binHz size^2 for a variance of the integral of L over both sides.
    for (std::size_t k = 1; k < size / 2; ++k) {
        const double level = std::pow(10.0, MaskLevel(mask, static_cast<double>(k) * binHz) / 10);
        const std::complex<double> v = unit[k] * std::sqrt(level * binHz) * static_cast<double>(size);
        bins[k] = v;
        bins[size - k] = std::conj(v);
    }
    Fft(bins, +1);
    std::vector<double> phase(n);
    for (std::size_t m = 0; m < n; ++m) phase[m] = bins[m].real() / static_cast<double>(size);
    return phase;
}

void AddNeighbour(std::vector<std::complex<double>>& samples, const std::vector<std::complex<double>>& other,
                  double offsetRs, double samplesPerSymbol, double levelDb) {
    double ours = 0, theirs = 0;
    for (const auto& s : samples) ours += std::norm(s);
    for (const auto& s : other) theirs += std::norm(s);
    if (theirs == 0 || samples.empty()) return;
    ours /= static_cast<double>(samples.size());
    theirs /= static_cast<double>(other.size());
    const double gain = std::sqrt(ours / theirs * std::pow(10.0, levelDb / 10));
    for (std::size_t m = 0; m < std::min(samples.size(), other.size()); ++m)
        samples[m] += other[m] * gain * std::polar(1.0, 2 * kPi * offsetRs * static_cast<double>(m) / samplesPerSymbol);
}

double EsN0FromEbN0(double ebN0Db, double codeRate) { return ebN0Db + 10 * std::log10(2 * codeRate * 188.0 / 204.0); }

std::vector<std::complex<double>> ApplyChannel(const std::vector<std::complex<double>>& clean,
                                               const ChannelConditions& settings) {
    const double rate = 1 + settings.clockPpm * 1e-6;  // recorded samples per clean sample
    const double length = (static_cast<double>(clean.size()) - settings.delay) * rate;
    std::vector<std::complex<double>> out(length > 0 ? static_cast<std::size_t>(length) : 0);
    std::vector<double> noise;
    if (!settings.phaseNoise.empty() && settings.symbolRateHz > 0)
        noise = PhaseNoise(settings.phaseNoise, settings.symbolRateHz * settings.samplesPerSymbol * rate, out.size(),
                           settings.phaseNoiseSeed);
    double power = 0;
    for (const auto& s : clean) power += std::norm(s);
    const double spur = std::isfinite(settings.spurDbc) && !clean.empty()
                            ? std::sqrt(power / static_cast<double>(clean.size()) * std::pow(10.0, settings.spurDbc / 10))
                            : 0.0;
    for (std::size_t m = 0; m < out.size(); ++m) {
        const double t = settings.delay + static_cast<double>(m) / rate;  // in clean samples
        std::complex<double> y = Interpolate(clean, t);
        // The offset in transmitter time: t clean samples are t / sps symbol periods; a
        // drift turns the phase by the integral of the moving frequency.
        const double symbols = t / settings.samplesPerSymbol;
        double phase = 2 * kPi * (settings.offsetRs * symbols + 0.5 * settings.driftRs * symbols * symbols) + settings.phase;
        if (!noise.empty()) phase += noise[m];
        y *= std::polar(1.0, phase);
        if (spur != 0) y += std::polar(spur, 2 * kPi * settings.spurOffsetRs * symbols);
        out[m] = settings.invert ? std::complex<double>(y.imag(), y.real()) : y;
    }
    if (std::isfinite(settings.ebN0Db)) {
        const double esN0 = std::pow(10.0, settings.ebN0Db / 10) * settings.usefulBitsPerSymbol;
        AddNoise(out, std::sqrt(settings.symbolAmplitude * settings.symbolAmplitude * settings.samplesPerSymbol / esN0),
                 settings.seed);
    }
    return out;
}

void AddNoise(std::vector<std::complex<double>>& samples, double sigma, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto uniform = [&] { return (static_cast<double>(rng() >> 11) + 0.5) / 9007199254740992.0; };  // (0, 1)
    for (auto& s : samples) {
        const double r = sigma * std::sqrt(-2 * std::log(uniform())), a = 2 * kPi * uniform();
        s += std::complex<double>(r * std::cos(a), r * std::sin(a));
    }
}

std::vector<std::uint8_t> Quantise(const std::vector<std::complex<double>>& samples, Quantised format, double level) {
    std::vector<std::uint8_t> out;
    auto step = [&](double v, double scale, double lo, double hi) {
        return std::clamp(std::floor(v / level * scale + 0.5), lo, hi);
    };
    for (const auto& s : samples) {
        for (double v : {s.real(), s.imag()}) {
            switch (format) {
            case Quantised::kCu8:
                // Steps lie at k - 127.5 for k = 0 ... 255.
                out.push_back(static_cast<std::uint8_t>(std::clamp(std::floor(v / level * 127.5 + 128), 0.0, 255.0)));
                break;
            case Quantised::kCs8:
                out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(step(v, 127, -128, 127))));
                break;
            case Quantised::kCs16: {
                const auto q = static_cast<std::uint16_t>(static_cast<std::int16_t>(step(v, 32767, -32768, 32767)));
                out.insert(out.end(),
                           {static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q >> 8)});  // little-endian
                break;
            }
            case Quantised::kCf32: {
                const auto f = std::bit_cast<std::uint32_t>(static_cast<float>(v / level));
                for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(f >> (8 * k)));  // little-endian
                break;
            }
            }
        }
    }
    return out;
}

}  // namespace reference
