#include "decoder/deinterleaver.h"

namespace {
constexpr std::size_t kBranches = kInterleaverBranches;
// Stream positions by which branch k's bytes come late: M x (I - 1 - k) of its own turns.
constexpr std::size_t LagOf(std::size_t k) { return kBranches * kInterleaverDepth * (kBranches - 1 - k); }
static_assert(LagOf(0) == kInterleaverDelay && CDeinterleaver::kRing > kInterleaverDelay);
}  // namespace

CDeinterleaver::CDeinterleaver() : m_ring(kRing, 0) {}

std::size_t CDeinterleaver::Deinterleave(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    constexpr std::size_t kMask = kRing - 1;
    std::uint8_t* ring = m_ring.data();
    std::size_t written = 0;
    std::size_t i = 0;
    std::size_t pos = m_position;
    // One byte at a time while the first bytes are dropped or until a turn of the branches starts.
    while (i < n && (pos < kInterleaverDelay || m_branch != 0)) {
        ring[pos & kMask] = in[i++];
        const std::uint8_t b = ring[(pos - LagOf(m_branch)) & kMask];
        if (pos >= kInterleaverDelay) out[written++] = b;
        ++pos;
        m_branch = m_branch + 1 == kBranches ? 0 : m_branch + 1;
    }
    // Whole turns: each branch's lag is a constant here, so the loop is twelve plain moves.
    for (; i + kBranches <= n; i += kBranches, pos += kBranches, written += kBranches) {
        for (std::size_t k = 0; k < kBranches; ++k) {
            ring[(pos + k) & kMask] = in[i + k];
            out[written + k] = ring[(pos + k - LagOf(k)) & kMask];
        }
    }
    for (; i < n; ++i, ++pos) {
        ring[pos & kMask] = in[i];
        out[written++] = ring[(pos - LagOf(m_branch)) & kMask];
        m_branch = m_branch + 1 == kBranches ? 0 : m_branch + 1;
    }
    m_position = pos;
    return written;
}
