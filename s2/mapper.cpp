#include "s2/mapper.h"

#include <cmath>
#include <stdexcept>

namespace {
constexpr double kPi = 3.14159265358979323846;

std::complex<double> Polar(double r, double turnsOfPi) { return std::polar(r, turnsOfPi * kPi); }

const S2ModcodInfo& ModcodOf(S2Constellation c, S2CodeRate rate) {
    const S2ModcodInfo* m = FindS2Modcod(c, rate);
    if (m == nullptr) throw std::invalid_argument("no such MODCOD");
    return *m;
}
}  // namespace

std::vector<std::complex<double>> S2ConstellationPoints(S2Constellation c, S2CodeRate rate) {
    const S2ModcodInfo& m = ModcodOf(c, rate);
    switch (c) {
        case S2Constellation::Qpsk:
            return {Polar(1, 0.25), Polar(1, -0.25), Polar(1, 0.75), Polar(1, -0.75)};
        case S2Constellation::Psk8:
            // Gray-coded around the circle: 001 at 0, 000 at pi/4, 100, 110, 010, 011, 111, 101.
            return {Polar(1, 0.25), Polar(1, 0.0), Polar(1, 1.0),  Polar(1, 1.25),
                    Polar(1, 0.5),  Polar(1, 1.75), Polar(1, 0.75), Polar(1, 1.5)};
        case S2Constellation::Apsk16: {
            const double r1 = std::sqrt(4.0 / (1.0 + 3.0 * m.gamma1 * m.gamma1)), r2 = m.gamma1 * r1;
            return {Polar(r2, 1.0 / 4),  Polar(r2, -1.0 / 4),  Polar(r2, 3.0 / 4),  Polar(r2, -3.0 / 4),
                    Polar(r2, 1.0 / 12), Polar(r2, -1.0 / 12), Polar(r2, 11.0 / 12), Polar(r2, -11.0 / 12),
                    Polar(r2, 5.0 / 12), Polar(r2, -5.0 / 12), Polar(r2, 7.0 / 12), Polar(r2, -7.0 / 12),
                    Polar(r1, 1.0 / 4),  Polar(r1, -1.0 / 4),  Polar(r1, 3.0 / 4),  Polar(r1, -3.0 / 4)};
        }
        case S2Constellation::Apsk32: {
            const double r1 = std::sqrt(8.0 / (1.0 + 3.0 * m.gamma1 * m.gamma1 + 4.0 * m.gamma2 * m.gamma2));
            const double r2 = m.gamma1 * r1, r3 = m.gamma2 * r1;
            return {Polar(r2, 1.0 / 4),   Polar(r2, 5.0 / 12),  Polar(r2, -1.0 / 4),  Polar(r2, -5.0 / 12),
                    Polar(r2, 3.0 / 4),   Polar(r2, 7.0 / 12),  Polar(r2, -3.0 / 4),  Polar(r2, -7.0 / 12),
                    Polar(r3, 1.0 / 8),   Polar(r3, 3.0 / 8),   Polar(r3, -1.0 / 4),  Polar(r3, -1.0 / 2),
                    Polar(r3, 3.0 / 4),   Polar(r3, 1.0 / 2),   Polar(r3, -7.0 / 8),  Polar(r3, -5.0 / 8),
                    Polar(r2, 1.0 / 12),  Polar(r1, 1.0 / 4),   Polar(r2, -1.0 / 12), Polar(r1, -1.0 / 4),
                    Polar(r2, 11.0 / 12), Polar(r1, 3.0 / 4),   Polar(r2, -11.0 / 12), Polar(r1, -3.0 / 4),
                    Polar(r3, 0.0),       Polar(r3, 1.0 / 4),   Polar(r3, -1.0 / 8),  Polar(r3, -3.0 / 8),
                    Polar(r3, 7.0 / 8),   Polar(r3, 5.0 / 8),   Polar(r3, 1.0),       Polar(r3, -3.0 / 4)};
        }
    }
    throw std::invalid_argument("unknown constellation");
}

CS2Mapper::CS2Mapper(const S2FrameParams& params)
    : m_bitsPerSymbol(params.bitsPerSymbol),
      m_symbols(static_cast<std::size_t>(params.nldpc / params.bitsPerSymbol)),
      m_reversed(params.constellation == S2Constellation::Psk8 && params.rate == S2CodeRate::R3_5) {
    for (const auto& p : S2ConstellationPoints(params.constellation, params.rate))
        m_points.emplace_back(static_cast<float>(p.real()), static_cast<float>(p.imag()));
}

void CS2Mapper::Map(const std::uint8_t* frame, std::complex<float>* out) const {
    const auto bit = [frame](std::size_t i) { return (frame[i >> 3] >> (7 - (i & 7))) & 1u; };
    if (m_bitsPerSymbol == 2) {
        for (std::size_t s = 0; s < m_symbols; ++s) {
            const unsigned v = (frame[s >> 2] >> (6 - 2 * (s & 3))) & 3u;
            out[s] = m_points[v];
        }
        return;
    }
    const std::size_t rows = m_symbols;
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned v = 0;
        for (int c = 0; c < m_bitsPerSymbol; ++c) {
            const std::size_t column = m_reversed ? static_cast<std::size_t>(m_bitsPerSymbol - 1 - c) : static_cast<std::size_t>(c);
            v = (v << 1) | bit(column * rows + r);
        }
        out[r] = m_points[v];
    }
}
