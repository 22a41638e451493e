#include "s2/ldpc_encoder.h"

#include <algorithm>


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
// A 64 x 64 bit matrix, row r in a[r], column 0 in the MSB, transposed in place.
void Transpose64(std::uint64_t* a) {
    std::uint64_t m = 0x00000000FFFFFFFFull;
    for (int j = 32; j != 0; j >>= 1, m ^= m << j)
        for (int k = 0; k < 64; k = (k + j + 1) & ~j) {
            const std::uint64_t t = (a[k] ^ (a[k + j] >> j)) & m;
            a[k] ^= t;
            a[k + j] ^= t << j;
        }
}

// Parity bits appended in order, each replaced by the sum of itself and all before it;
// written as bytes, first bit in the MSB.
class CParityWriter {
public:
    explicit CParityWriter(std::uint8_t* out) : m_out(out) {}
    // The top n bits of v, the rest zero.
    void Put(std::uint64_t v, int n) {
        m_buffer |= v >> m_count;
        int total = m_count + n;
        if (total >= 64) {
            Emit(m_buffer, 64);
            m_buffer = m_count == 0 ? 0 : v << (64 - m_count);
            total -= 64;
        }
        m_count = total;
    }
    void Finish() {
        if (m_count != 0) Emit(m_buffer, m_count);
    }

private:
    void Emit(std::uint64_t word, int n) {
        word ^= word >> 1;
        word ^= word >> 2;
        word ^= word >> 4;
        word ^= word >> 8;
        word ^= word >> 16;
        word ^= word >> 32;
        if (m_carry) word = ~word;
        m_carry = (word >> (64 - n)) & 1;
        for (int b = 0; b < n / 8; ++b) *m_out++ = static_cast<std::uint8_t>(word >> (56 - 8 * b));
    }

    std::uint8_t* m_out;
    std::uint64_t m_buffer = 0, m_carry = 0;
    int m_count = 0;
};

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
    // Parity bit i = s q + j is accumulator row j, bit s, plus parity bit i - 1. Rows 64 at a
    // time and bits 64 at a time form a 64 x 64 bit matrix; transposed, word c holds bit s =
    // 64 w + c of those rows, consecutive parity bits. The sum runs a word at a time, by
    // prefix, carrying the last bit of the word before.
    CParityWriter writer(parity);
    const int blocks = (m_q + 63) / 64;
    std::uint64_t tiles[kWords][4][64];  // [s word][row block][c]; q <= 135 needs 3 blocks
    for (int w = 0; w < kWords; ++w)
        for (int b = 0; b < blocks; ++b) {
            std::uint64_t* tile = tiles[w][b];
            for (int r = 0; r < 64; ++r) {
                const int j = 64 * b + r;
                tile[r] = j < m_q ? acc[static_cast<std::size_t>(j) * kWords + static_cast<std::size_t>(w)] : 0;
            }
            Transpose64(tile);
        }
    for (int s = 0; s < kS2LdpcGroup; ++s)
        for (int b = 0; b < blocks; ++b) {
            const int rows = std::min(64, m_q - 64 * b);
            writer.Put(tiles[s / 64][b][s % 64], rows);
        }
    writer.Finish();
}
