#include "s2/bch_decoder.h"

#include <algorithm>
#include <stdexcept>

CS2BchDecoder::CS2BchDecoder(S2FrameSize size, int t) : m_encoder(size, t), m_t(t) {
    const std::uint32_t g1 = S2BchPolynomials(size)[0];
    m_m = size == S2FrameSize::Normal ? 16 : 14;
    m_order = (1u << m_m) - 1;
    m_exp.resize(2 * static_cast<std::size_t>(m_order));
    m_log.assign(static_cast<std::size_t>(m_order) + 1, 0);
    std::uint32_t v = 1;
    for (std::uint32_t i = 0; i < m_order; ++i) {
        m_exp[i] = m_exp[i + m_order] = v;
        m_log[v] = i;
        v <<= 1;
        if (v >> m_m) v ^= g1;
    }
    if (v != 1) throw std::logic_error("g1 is not primitive");
}

std::uint32_t CS2BchDecoder::Multiply(std::uint32_t a, std::uint32_t b) const {
    if (a == 0 || b == 0) return 0;
    return m_exp[m_log[a] + m_log[b]];
}

int CS2BchDecoder::Decode(std::uint8_t* word, std::size_t kbchBytes) const {
    // The remainder of the word by g(x): the parity the message asks for plus the parity
    // received. S_i = r(alpha^i) = remainder(alpha^i) as g(alpha^i) = 0 for i <= 2t.
    const int parityBits = m_encoder.ParityBits();
    const std::size_t parityBytes = static_cast<std::size_t>(parityBits) / 8;
    std::uint8_t remainder[24];
    m_encoder.Encode(word, kbchBytes, remainder);
    bool clean = true;
    for (std::size_t i = 0; i < parityBytes; ++i) {
        remainder[i] ^= word[kbchBytes + i];
        clean &= remainder[i] == 0;
    }
    if (clean) return 0;

    // Bit b of the remainder (first the MSB of byte 0) is the coefficient of x^(parityBits - 1 - b).
    const int twoT = 2 * m_t;
    std::vector<std::uint32_t> syndrome(static_cast<std::size_t>(twoT) + 1, 0);
    for (int b = 0; b < parityBits; ++b) {
        if (!((remainder[b >> 3] >> (7 - (b & 7))) & 1)) continue;
        const std::uint64_t degree = static_cast<std::uint64_t>(parityBits - 1 - b);
        for (int i = 1; i <= twoT; ++i) syndrome[static_cast<std::size_t>(i)] ^= m_exp[(degree * static_cast<std::uint64_t>(i)) % m_order];
    }

    // Berlekamp-Massey: the shortest error locator Lambda(x) = prod (1 - X_l x).
    std::vector<std::uint32_t> lambda(static_cast<std::size_t>(twoT) + 1, 0), previous = lambda, next;
    lambda[0] = previous[0] = 1;
    int length = 0, sinceChange = 1;
    std::uint32_t previousDiscrepancy = 1;
    for (int n = 0; n < twoT; ++n) {
        std::uint32_t d = syndrome[static_cast<std::size_t>(n) + 1];
        for (int i = 1; i <= length; ++i)
            d ^= Multiply(lambda[static_cast<std::size_t>(i)], syndrome[static_cast<std::size_t>(n - i) + 1]);
        if (d == 0) {
            ++sinceChange;
            continue;
        }
        const std::uint32_t factor = m_exp[m_log[d] + m_order - m_log[previousDiscrepancy]];
        next = lambda;
        for (std::size_t i = 0; i + static_cast<std::size_t>(sinceChange) < lambda.size(); ++i)
            next[i + static_cast<std::size_t>(sinceChange)] ^= Multiply(factor, previous[i]);
        if (2 * length <= n) {
            previous = lambda;
            length = n + 1 - length;
            previousDiscrepancy = d;
            sinceChange = 1;
        } else {
            ++sinceChange;
        }
        lambda.swap(next);
    }
    if (length > m_t) return kUncorrectable;

    // Chien search over the word's own positions: degree p is in error when
    // Lambda(alpha^-p) = 0. term[i] holds lambda_i alpha^(-i p) as p counts up.
    const int nbch = static_cast<int>(kbchBytes * 8) + parityBits;
    std::vector<int> positions;
    std::vector<std::uint32_t> term(lambda.begin(), lambda.begin() + length + 1);
    std::vector<std::uint32_t> step(static_cast<std::size_t>(length) + 1);
    for (int i = 0; i <= length; ++i) step[static_cast<std::size_t>(i)] = m_exp[(m_order - static_cast<std::uint32_t>(i) % m_order) % m_order];
    for (int p = 0; p < nbch && static_cast<int>(positions.size()) < length; ++p) {
        std::uint32_t sum = 0;
        for (int i = 0; i <= length; ++i) sum ^= term[static_cast<std::size_t>(i)];
        if (sum == 0) positions.push_back(p);
        for (int i = 1; i <= length; ++i) term[static_cast<std::size_t>(i)] = Multiply(term[static_cast<std::size_t>(i)], step[static_cast<std::size_t>(i)]);
    }
    // Fewer roots inside the word than the locator's degree: errors beyond what t covers.
    if (static_cast<int>(positions.size()) != length) return kUncorrectable;
    for (int p : positions) {
        const int b = nbch - 1 - p;
        word[b >> 3] ^= static_cast<std::uint8_t>(0x80u >> (b & 7));
    }
    return length;
}
