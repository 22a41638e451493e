#include "s2/demapper.h"

#include <algorithm>
#include <limits>

#include "s2/mapper.h"

CS2Demapper::CS2Demapper(const S2FrameParams& params)
    : m_bitsPerSymbol(params.bitsPerSymbol),
      m_symbols(static_cast<std::size_t>(params.nldpc / params.bitsPerSymbol)),
      m_reversed(params.constellation == S2Constellation::Psk8 && params.rate == S2CodeRate::R3_5) {
    for (const auto& p : S2ConstellationPoints(params.constellation, params.rate))
        m_points.emplace_back(static_cast<float>(p.real()), static_cast<float>(p.imag()));
}

void CS2Demapper::Demap(const std::complex<float>* symbols, float noiseVariance, float* llr) const {
    const float scale = 1.0f / noiseVariance;
    if (m_bitsPerSymbol == 2) {
        // QPSK: the first bit is the sign of I, the second of Q; the points at +-1/sqrt2 make
        // the max-log ratio 2 sqrt2 x / N0, exact.
        const float k = 2.8284271247461903f * scale;
        for (std::size_t r = 0; r < m_symbols; ++r) {
            llr[2 * r] = k * symbols[r].real();
            llr[2 * r + 1] = k * symbols[r].imag();
        }
        return;
    }
    // Row r's bit k (first bit the most significant) is frame bit column(k) x rows + r.
    const int m = m_bitsPerSymbol;
    const std::size_t rows = m_symbols, points = m_points.size();
    constexpr float kFar = std::numeric_limits<float>::max();
    for (std::size_t r = 0; r < rows; ++r) {
        float nearest[2][5];
        std::fill(&nearest[0][0], &nearest[0][0] + 10, kFar);
        for (std::size_t p = 0; p < points; ++p) {
            const float d = std::norm(symbols[r] - m_points[p]);
            for (int k = 0; k < m; ++k) {
                float& n = nearest[(p >> (m - 1 - k)) & 1][k];
                n = std::min(n, d);
            }
        }
        for (int k = 0; k < m; ++k) {
            const std::size_t column = static_cast<std::size_t>(m_reversed ? m - 1 - k : k);
            llr[column * rows + r] = (nearest[1][k] - nearest[0][k]) * scale;
        }
    }
}
