#include "receiver/phase_smoother.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Below any window's sum of symbols at unit power, above rounding's leftovers: a window that
// holds nothing (the start, silence) turns nothing.
constexpr double kEmpty = 1e-20;

}  // namespace

void CPhaseSmoother::Reset() {
    std::fill(std::begin(m_in), std::end(m_in), 0.0f);
    std::fill(std::begin(m_out), std::end(m_out), 0.0f);
    std::fill(std::begin(m_fourth), std::end(m_fourth), 0.0);
    std::fill(std::begin(m_decided), std::end(m_decided), 0.0);
    // The loop's own frame to start from: the quarter turn it holds is kept.
    m_lastI = 1;
    m_lastQ = 0;
    m_partI = m_partQ = 0;
    m_symbols = 0;
    m_reach = kMaxReach;
    m_followSlips = false;
}

void CPhaseSmoother::SetReach(std::size_t blocks) { m_reach = std::clamp<std::size_t>(blocks, 1, kMaxReach); }

void CPhaseSmoother::FollowSlips(bool follow) { m_followSlips = follow; }

void CPhaseSmoother::EndBlock() {
    constexpr std::size_t kBlocks = kBlockRing - 1, kSymbols = kSymbolRing - 1;
    const std::uint64_t block = m_symbols / kBlock - 1;
    m_fourth[2 * (block & kBlocks)] = m_partI;
    m_fourth[2 * (block & kBlocks) + 1] = m_partQ;
    m_partI = m_partQ = 0;
    const auto reach = static_cast<std::uint64_t>(m_reach);

    // Stage 1, kMaxReach blocks back: the fourth power's phase over the window, a quarter of
    // it taken nearest a reference (whose fourth power is its square squared).
    const std::uint64_t first = block - kMaxReach;
    double si = 0, sq = 0;
    for (std::uint64_t b = first - reach; b != first + reach + 1; ++b) {
        si += m_fourth[2 * (b & kBlocks)];
        sq += m_fourth[2 * (b & kBlocks) + 1];
    }
    // The quarter taken nearest the second stage's last phase where the signal allows: that
    // one lags by a few blocks but scatters far less than the first stage's own, and it
    // carries the phase on through the loop's slips. Where the fourth power is too noisy for
    // that (its phase walks off by quarter turns on a clean carrier), nearest the loop's own.
    double pi = m_followSlips ? m_lastI : 1, pq = m_followSlips ? m_lastQ : 0;
    const double p2i = pi * pi - pq * pq, p2q = 2 * pi * pq;
    const double p4i = p2i * p2i - p2q * p2q, p4q = 2 * p2i * p2q;
    // A QPSK point's fourth power is -1: the sum's opposite turns by four times the phase.
    const double ci = -(si * p4i + sq * p4q), cq = -(sq * p4i - si * p4q);
    const double c2 = ci * ci + cq * cq;
    if (c2 > kEmpty) {
        // A quarter of its angle (within an eighth of a turn) by halving it twice, each half
        // the direction of the unit phasor plus 1: no trigonometry, which would cost more
        // than all the rest of the block.
        const double length = std::sqrt(c2);
        double hi = ci + length, hq = cq;  // half the angle, (length +) c
        double h2 = hi * hi + hq * hq;
        if (h2 <= kEmpty * length * length) hi = 0, hq = 1, h2 = 1;  // half a turn: a quarter either way
        const double inverse = 1 / std::sqrt(h2);
        const double qi = hi * inverse + 1, qq = hq * inverse;  // a quarter of the angle, unnormalised
        const double scale = 1 / std::sqrt(qi * qi + qq * qq);
        const double ti = qi * scale, tq = qq * scale;
        const double ni = pi * ti - pq * tq;
        pq = pi * tq + pq * ti;
        pi = ni;
    }
    // Its symbols decided in that phase; each times its decision's conjugate is its phase.
    double di = 0, dq = 0;
    for (std::uint64_t s = first * kBlock; s != (first + 1) * kBlock; ++s) {
        const double zi = m_in[2 * (s & kSymbols)], zq = m_in[2 * (s & kSymbols) + 1];
        const double ri = zi * pi + zq * pq, rq = zq * pi - zi * pq;
        // From the sign bits, as comparisons would branch at random; +0 for -0.
        const double ai = std::copysign(1.0, ri + 0.0), aq = std::copysign(1.0, rq + 0.0);
        di += zi * ai + zq * aq;
        dq += zq * ai - zi * aq;
    }
    m_decided[2 * (first & kBlocks)] = di;
    m_decided[2 * (first & kBlocks) + 1] = dq;

    // Stage 2, kMaxReach blocks further back: the decisions' phase over the window turns
    // that block's symbols back.
    const std::uint64_t second = first - kMaxReach;
    double ui = 0, uq = 0;
    for (std::uint64_t b = second - reach; b != second + reach + 1; ++b) {
        ui += m_decided[2 * (b & kBlocks)];
        uq += m_decided[2 * (b & kBlocks) + 1];
    }
    const double length2 = ui * ui + uq * uq;
    if (length2 > kEmpty) {
        const double inverse = 1 / std::sqrt(length2);
        m_lastI = ui * inverse;
        m_lastQ = uq * inverse;
    }
    // Not following, the loop's phase stands: on a clean carrier its memory is far longer
    // than the window's, and the window's noise would cost more than it takes out.
    const double ti = m_followSlips ? m_lastI : 1, tq = m_followSlips ? m_lastQ : 0;
    for (std::uint64_t s = second * kBlock; s != (second + 1) * kBlock; ++s) {
        const std::size_t at = s & kSymbols;
        const double zi = m_in[2 * at], zq = m_in[2 * at + 1];
        m_out[2 * at] = static_cast<float>(zi * ti + zq * tq);
        m_out[2 * at + 1] = static_cast<float>(zq * ti - zi * tq);
    }
}

void CPhaseSmoother::Flush(float* out) const {
    // Those already turned back by their own window, the rest by the last one known.
    const std::uint64_t ready = (m_symbols / kBlock >= 2 * kMaxReach + 1)
                                    ? (m_symbols / kBlock - 2 * kMaxReach) * kBlock
                                    : 0;
    for (std::size_t k = 0; k < kDelay; ++k) {
        const std::uint64_t s = m_symbols - kDelay + k;  // wraps below 0: a symbol never given
        const std::size_t at = s & (kSymbolRing - 1);
        if (s >= m_symbols) {
            out[2 * k] = out[2 * k + 1] = 0;
        } else if (s < ready) {
            out[2 * k] = m_out[2 * at];
            out[2 * k + 1] = m_out[2 * at + 1];
        } else {
            const double zi = m_in[2 * at], zq = m_in[2 * at + 1];
            const double ti = m_followSlips ? m_lastI : 1, tq = m_followSlips ? m_lastQ : 0;
            out[2 * k] = static_cast<float>(zi * ti + zq * tq);
            out[2 * k + 1] = static_cast<float>(zq * ti - zi * tq);
        }
    }
}
