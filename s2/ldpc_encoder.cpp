#include "s2/ldpc_encoder.h"


#include "s2/ldpc_tables.h"

CS2LdpcEncoder::CS2LdpcEncoder(S2FrameSize size, S2CodeRate rate) {
    const S2LdpcTable& table = S2LdpcTableFor(size, rate);
    const S2CodeRateInfo& info = S2RateInfo(rate);
    const int n = size == S2FrameSize::Normal ? kS2NormalFrameBits : kS2ShortFrameBits;
    m_kldpc = size == S2FrameSize::Normal ? info.normalKldpc : info.shortKldpc;
    m_parityBits = n - m_kldpc;
    m_q = m_parityBits / kS2LdpcGroup;
    std::size_t next = 0;
    for (const auto& run : table.runs)
        for (int r = 0; r < run.rows; ++r) {
            for (int k = 0; k < run.degree; ++k) {
                const int x = table.addresses[next++];
                m_targets.push_back({static_cast<std::uint16_t>(x % m_q), static_cast<std::uint16_t>(x / m_q)});
            }
            m_rowEnds.push_back(static_cast<std::uint16_t>(m_targets.size()));
        }
}

namespace {
std::uint64_t LoadBig(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | (i < bytes ? p[i] : 0u);
    return v;
}
}  // namespace

void CS2LdpcEncoder::Encode(const std::uint8_t* info, std::uint8_t* parity) const {
    constexpr int kGroupBytes = kS2LdpcGroup / 8;  // 45
    std::vector<std::uint64_t> acc(static_cast<std::size_t>(m_q) * kWords, 0);
    std::size_t t = 0;
    const std::size_t groups = m_rowEnds.size();
    for (std::size_t g = 0; g < groups; ++g) {
        // The group's 360 bits twice over (720 bits), so that a turn is a read at an offset.
        std::uint64_t doubled[2 * kWords + 1] = {};
        const std::uint8_t* bytes = info + g * kGroupBytes;
        for (int w = 0; w < kWords; ++w) doubled[w] = LoadBig(bytes + 8 * w, w < kWords - 1 ? 8 : kGroupBytes - 8 * w);
        // Bit 360 + k is bit k: 360 = 5 words + 40 bits.
        for (int w = 0; w < kWords; ++w) {
            doubled[5 + w] |= doubled[w] >> 40;
            doubled[6 + w] |= doubled[w] << 24;
        }
        for (; t < m_rowEnds[g]; ++t) {
            // Accumulator s takes bit s - shift: read from offset 360 - shift.
            const int offset = kS2LdpcGroup - m_targets[t].shift;
            const int w0 = offset / 64, sh = offset % 64;
            std::uint64_t* row = &acc[static_cast<std::size_t>(m_targets[t].row) * kWords];
            if (sh == 0) {
                for (int w = 0; w < kWords; ++w) row[w] ^= doubled[w0 + w];
            } else {
                for (int w = 0; w < kWords; ++w) row[w] ^= (doubled[w0 + w] << sh) | (doubled[w0 + w + 1] >> (64 - sh));
            }
        }
    }
    // Parity bit i = s q + j is accumulator row j, bit s, plus parity bit i - 1: gather the
    // accumulators in parity order 64 bits at a time, then sum each word's prefix, carrying
    // the last bit of the word before.
    std::uint64_t word = 0, carry = 0;
    int bits = 0;
    std::size_t out = 0;
    const auto flush = [&](int n) {
        word ^= word >> 1;
        word ^= word >> 2;
        word ^= word >> 4;
        word ^= word >> 8;
        word ^= word >> 16;
        word ^= word >> 32;
        if (carry) word = ~word;
        carry = (word >> (64 - n)) & 1;
        for (int b = 0; b < n / 8; ++b) parity[out++] = static_cast<std::uint8_t>(word >> (56 - 8 * b));
        word = 0;
        bits = 0;
    };
    for (int s = 0; s < kS2LdpcGroup; ++s) {
        const int w = s / 64, shift = 63 - s % 64;
        const std::uint64_t* column = &acc[static_cast<std::size_t>(w)];
        for (int j = 0; j < m_q; ++j) {
            word |= ((column[static_cast<std::size_t>(j) * kWords] >> shift) & 1) << (63 - bits);
            if (++bits == 64) flush(64);
        }
    }
    if (bits != 0) flush(bits);
}
