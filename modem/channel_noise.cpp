#include "modem/channel_noise.h"

#include <bit>
#include <cmath>

double NoiseSigma(double ebN0Db, double usefulBitsPerSymbol, double samplesPerSymbol, double symbolAmplitude) {
    const double esN0 = std::pow(10.0, ebN0Db / 10) * usefulBitsPerSymbol;
    return symbolAmplitude * std::sqrt(samplesPerSymbol / esN0);
}

CNoiseChannel::CNoiseChannel(SampleFormat format, double sigma, std::uint64_t seed)
    : m_format(format), m_sigma(sigma), m_state(seed) {}

// Box-Muller on splitmix64: the same numbers from every compiler and library.
double CNoiseChannel::Gaussian() {
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    const auto next = [this] {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;  // (0, 1)
    };
    const double r = std::sqrt(-2 * std::log(next()));
    const double a = 2 * 3.14159265358979323846 * next();
    m_spare = r * std::sin(a);
    m_hasSpare = true;
    return r * std::cos(a);
}

void CNoiseChannel::Apply(std::uint8_t* bytes, std::size_t n) {
    const auto saturate = [this](double v, double limit) {
        const double r = std::nearbyint(v);
        if (r > limit || r < -limit - 1) {
            ++m_clipped;
            return r > 0 ? limit : -limit - 1;
        }
        return r;
    };
    switch (m_format) {
    case SampleFormat::kCf32:
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            std::uint32_t bits = std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 |
                                 std::uint32_t{bytes[i + 2]} << 16 | std::uint32_t{bytes[i + 3]} << 24;
            const float v = static_cast<float>(std::bit_cast<float>(bits) + m_sigma * Gaussian());
            bits = std::bit_cast<std::uint32_t>(v);
            for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
        }
        break;
    case SampleFormat::kCs16:
        for (std::size_t i = 0; i + 2 <= n; i += 2) {
            const auto x = static_cast<std::int16_t>(std::uint16_t{bytes[i]} | std::uint16_t{bytes[i + 1]} << 8);
            const auto v =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(saturate(x + m_sigma * Gaussian(), 32767)));
            bytes[i] = static_cast<std::uint8_t>(v);
            bytes[i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
    case SampleFormat::kCs8:
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<std::int8_t>(bytes[i]);
            bytes[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(saturate(x + m_sigma * Gaussian(), 127)));
        }
        break;
    }
}
