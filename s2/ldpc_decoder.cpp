#include "s2/ldpc_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "s2/ldpc_kernels.h"
#include "s2/ldpc_tables.h"

namespace {
// One LLR unit in quanta, and the channel's values held to a fifth of the posteriors'
// range. Min-sum at 8 bits fails both ways: a posterior pinned at the limit while a check
// pulls the other way comes back much too small (frames failed with values a third larger
// than these), and at one quantum an LLR unit the offset is too coarse. These hold from
// 0.7 to 1.3 times the right scale, the spread of a measured noise.
constexpr float kQuantaPerLlr = 2.0f;
constexpr int kChannelLimit = 24;

constexpr std::size_t kRowBytes = kS2LdpcLanes / 8;  // 45
constexpr std::size_t kReadPadding = 16;              // a read of 64 bits past a row's end

// 64 bits from bit `offset` on, bit i in byte i / 8, bit i % 8.
std::uint64_t BitsAt(const std::uint8_t* bytes, std::size_t offset) {
    const std::uint8_t* p = bytes + offset / 8;
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
    const unsigned sh = offset % 8;
    return sh == 0 ? v : (v >> sh) | (static_cast<std::uint64_t>(p[8]) << (64 - sh));
}
}  // namespace

void S2QuantizeLlrs(const float* llr, std::size_t n, std::int8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const float v = std::clamp(llr[i] * kQuantaPerLlr, -static_cast<float>(kChannelLimit),
                                   static_cast<float>(kChannelLimit));
        out[i] = static_cast<std::int8_t>(std::lrint(v));
    }
}

CS2LdpcDecoder::CS2LdpcDecoder(S2FrameSize size, S2CodeRate rate) {
    const S2LdpcTable& table = S2LdpcTableFor(size, rate);
    const S2CodeRateInfo& info = S2RateInfo(rate);
    m_n = size == S2FrameSize::Normal ? kS2NormalFrameBits : kS2ShortFrameBits;
    m_kldpc = size == S2FrameSize::Normal ? info.normalKldpc : info.shortKldpc;
    m_q = (m_n - m_kldpc) / kS2LdpcLanes;
    m_groups = m_kldpc / kS2LdpcLanes;

    std::vector<std::vector<Edge>> layers(static_cast<std::size_t>(m_q));
    std::size_t next = 0;
    int group = 0;
    for (const auto& run : table.runs)
        for (int row = 0; row < run.rows; ++row, ++group)
            for (int k = 0; k < run.degree; ++k) {
                const int x = table.addresses[next++];
                auto& layer = layers[static_cast<std::size_t>(x % m_q)];
                const bool repeat = !layer.empty() && layer.back().group == group;
                layer.push_back({static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(x / m_q), repeat});
            }
    m_layerStart.push_back(0);
    for (const auto& layer : layers) {
        m_edges.insert(m_edges.end(), layer.begin(), layer.end());
        m_layerStart.push_back(static_cast<std::uint32_t>(m_edges.size()));
        m_maxDegree = std::max(m_maxDegree, static_cast<int>(layer.size()) + 2);
    }
    m_info.resize(static_cast<std::size_t>(m_kldpc));
    m_parity.resize(static_cast<std::size_t>(m_n - m_kldpc));
    m_messages.resize((m_edges.size() + 2 * static_cast<std::size_t>(m_q)) * kS2LdpcRow);
    m_rows.resize(static_cast<std::size_t>(m_maxDegree) * kS2LdpcRow);
    m_before.resize(m_rows.size());
    m_infoBits.assign(static_cast<std::size_t>(m_groups) * 2 * kRowBytes + kReadPadding, 0);
    m_parityBits.assign(static_cast<std::size_t>(m_q) * kRowBytes + kReadPadding, 0);
    m_lastRowBits.assign(1 + kRowBytes + kReadPadding, 0);
}

void CS2LdpcDecoder::Gather(int layer) {
    std::int8_t* row = m_rows.data();
    for (std::uint32_t e = m_layerStart[layer]; e < m_layerStart[layer + 1]; ++e, row += kS2LdpcRow) {
        // Lane s takes bit (s - shift) mod 360 of the group.
        const std::int8_t* bits = &m_info[static_cast<std::size_t>(m_edges[e].group) * kS2LdpcLanes];
        const int shift = m_edges[e].shift;
        std::memcpy(row + shift, bits, static_cast<std::size_t>(kS2LdpcLanes - shift));
        std::memcpy(row, bits + kS2LdpcLanes - shift, static_cast<std::size_t>(shift));
        if (m_edges[e].repeat) std::memcpy(&m_before[static_cast<std::size_t>(row - m_rows.data())], row, kS2LdpcLanes);
    }
    std::memcpy(row, &m_parity[static_cast<std::size_t>(layer) * kS2LdpcLanes], kS2LdpcLanes);
    row += kS2LdpcRow;
    if (layer > 0) {
        std::memcpy(row, &m_parity[static_cast<std::size_t>(layer - 1) * kS2LdpcLanes], kS2LdpcLanes);
    } else {
        // Check s of layer 0 takes parity bit q s - 1, lane s - 1 of the last row; check 0 has
        // none: a sure 0 stands in, which never decides a minimum's sign.
        row[0] = kS2LdpcMax;
        std::memcpy(row + 1, &m_parity[static_cast<std::size_t>(m_q - 1) * kS2LdpcLanes], kS2LdpcLanes - 1);
    }
}

void CS2LdpcDecoder::Scatter(int layer) {
    const std::int8_t* row = m_rows.data();
    for (std::uint32_t e = m_layerStart[layer]; e < m_layerStart[layer + 1]; ++e, row += kS2LdpcRow) {
        std::int8_t* bits = &m_info[static_cast<std::size_t>(m_edges[e].group) * kS2LdpcLanes];
        const int shift = m_edges[e].shift;
        if (m_edges[e].repeat) {
            // Bit b was lane b + shift; the earlier edge's write already holds its own change.
            const std::int8_t* before = &m_before[static_cast<std::size_t>(row - m_rows.data())];
            for (int b = 0; b < kS2LdpcLanes; ++b) {
                const int lane = (b + shift) % kS2LdpcLanes;
                const int v = bits[b] + row[lane] - before[lane];
                bits[b] = static_cast<std::int8_t>(std::clamp(v, -int{kS2LdpcMax}, int{kS2LdpcMax}));
            }
            continue;
        }
        std::memcpy(bits, row + shift, static_cast<std::size_t>(kS2LdpcLanes - shift));
        std::memcpy(bits + kS2LdpcLanes - shift, row, static_cast<std::size_t>(shift));
    }
    std::memcpy(&m_parity[static_cast<std::size_t>(layer) * kS2LdpcLanes], row, kS2LdpcLanes);
    row += kS2LdpcRow;
    if (layer > 0) {
        std::memcpy(&m_parity[static_cast<std::size_t>(layer - 1) * kS2LdpcLanes], row, kS2LdpcLanes);
    } else {
        std::memcpy(&m_parity[static_cast<std::size_t>(m_q - 1) * kS2LdpcLanes], row + 1, kS2LdpcLanes - 1);
    }
}

bool CS2LdpcDecoder::AllChecksSatisfied(const S2LdpcKernels& kernels) {
    // The decisions as bits, then each layer's 360 checks 64 at a time: a check is cheap
    // next to an iteration, so it runs after every one.
    for (int g = 0; g < m_groups; ++g) {
        std::uint8_t* bits = &m_infoBits[static_cast<std::size_t>(g) * 2 * kRowBytes];
        kernels.packSigns(&m_info[static_cast<std::size_t>(g) * kS2LdpcLanes], kS2LdpcLanes, bits);
        std::memcpy(bits + kRowBytes, bits, kRowBytes);
    }
    kernels.packSigns(m_parity.data(), m_parity.size(), m_parityBits.data());
    std::memcpy(&m_lastRowBits[1], &m_parityBits[static_cast<std::size_t>(m_q - 1) * kRowBytes], kRowBytes);
    constexpr int kWords = (kS2LdpcLanes + 63) / 64;
    constexpr std::uint64_t kLastWordLanes = (std::uint64_t{1} << (kS2LdpcLanes % 64)) - 1;
    for (int layer = 0; layer < m_q; ++layer) {
        std::uint64_t checks[kWords] = {};
        for (std::uint32_t e = m_layerStart[layer]; e < m_layerStart[layer + 1]; ++e) {
            // Lane s takes bit (s - shift) mod 360: bit 360 - shift + s of the doubled group.
            const std::uint8_t* bits = &m_infoBits[static_cast<std::size_t>(m_edges[e].group) * 2 * kRowBytes];
            const std::size_t offset = static_cast<std::size_t>(kS2LdpcLanes - m_edges[e].shift);
            for (int w = 0; w < kWords; ++w) checks[w] ^= BitsAt(bits, offset + 64 * static_cast<std::size_t>(w));
        }
        const std::uint8_t* own = &m_parityBits[static_cast<std::size_t>(layer) * kRowBytes];
        // Layer 0's lane s takes the last row's lane s - 1, after the zero byte in front.
        const std::uint8_t* before = layer > 0 ? own - kRowBytes : m_lastRowBits.data();
        const std::size_t beforeOffset = layer > 0 ? 0 : 7;
        std::uint64_t any = 0;
        for (int w = 0; w < kWords; ++w) {
            const std::size_t at = 64 * static_cast<std::size_t>(w);
            std::uint64_t v = checks[w] ^ BitsAt(own, at) ^ BitsAt(before, beforeOffset + at);
            if (w == kWords - 1) v &= kLastWordLanes;
            any |= v;
        }
        if (any != 0) return false;
    }
    return true;
}

S2LdpcResult CS2LdpcDecoder::Decode(const std::int8_t* llr, int maxIterations, std::uint8_t* info) {
    return Decode(llr, maxIterations, info, ActiveCodePath());
}

S2LdpcResult CS2LdpcDecoder::Decode(const std::int8_t* llr, int maxIterations, std::uint8_t* info, CodePath path) {
    const S2LdpcKernels& kernels = S2LdpcKernelsFor(path);
    std::memcpy(m_info.data(), llr, m_info.size());
    // Parity bit i = r + q s goes to row r, lane s.
    const std::int8_t* parity = llr + m_kldpc;
    for (int i = 0; i < m_n - m_kldpc; ++i)
        m_parity[static_cast<std::size_t>(i % m_q) * kS2LdpcLanes + static_cast<std::size_t>(i / m_q)] = parity[i];
    std::fill(m_messages.begin(), m_messages.end(), std::int8_t{0});
    // Lanes past 360 stay sure 0s: whatever a kernel does there touches nothing real.
    std::fill(m_rows.begin(), m_rows.end(), kS2LdpcMax);

    S2LdpcResult result;
    result.converged = AllChecksSatisfied(kernels);
    while (!result.converged && result.iterations < maxIterations) {
        std::int8_t* messages = m_messages.data();
        for (int layer = 0; layer < m_q; ++layer) {
            const int degree = static_cast<int>(m_layerStart[layer + 1] - m_layerStart[layer]) + 2;
            Gather(layer);
            kernels.updateLayer(m_rows.data(), messages, degree);
            // Layer 0's lane 0 has no parity bit before it: its message stays 0 so that the
            // sure 0 standing in stays sure.
            if (layer == 0) messages[static_cast<std::size_t>(degree - 1) * kS2LdpcRow] = 0;
            Scatter(layer);
            messages += static_cast<std::size_t>(degree) * kS2LdpcRow;
        }
        ++result.iterations;
        result.converged = AllChecksSatisfied(kernels);
    }
    std::memset(info, 0, static_cast<std::size_t>(m_kldpc) / 8);
    for (int i = 0; i < m_kldpc; ++i)
        if (m_info[static_cast<std::size_t>(i)] < 0) info[i >> 3] |= static_cast<std::uint8_t>(0x80u >> (i & 7));
    return result;
}
