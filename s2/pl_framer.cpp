/*
 * Builds PLFRAMEs: a 90-symbol pi/2-BPSK header made from the SOF and the PLS code, then the data
 * slots with pilot blocks between, everything after the header turned by the gold code's
 * quarter-turn sequence. The constructor prepares every table once: both headers, the turns for
 * the longer of a frame and a dummy frame, and each point pre-turned four ways. Frame and
 * FrameValues both run through FrameSlots, whose single running symbol index is also the
 * scrambling index.
 */
#include "s2/pl_framer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "s2/mapper.h"
#include "s2/pl_scrambling.h"

// Lets m_turned hold a point's two floats as one 64-bit word that memcpy copies back out.
static_assert(sizeof(std::complex<float>) == sizeof(std::uint64_t), "a point is copied as one word");

namespace {
constexpr float kHalfSqrt2 = 0.70710678118654752f;
// The first-order Reed-Muller (32,6) code's generator rows, for b1 (MODCOD's MSB) to b6.
constexpr std::uint32_t kPlsRows[6] = {0x55555555, 0x33333333, 0x0F0F0F0F, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};

// Header symbol j (0 .. 89) of bit y: pi/2-BPSK, even positions on the diagonal, odd ones
// on the anti-diagonal.
std::complex<float> HeaderSymbol(int j, unsigned y) {
    // Bit 0 gives +1/sqrt2 and bit 1 its negation; odd positions add a quarter turn, so bit 0 is
    // (0.707, 0.707) at j = 0 and (-0.707, 0.707) at j = 1.
    const float a = y ? -kHalfSqrt2 : kHalfSqrt2;
    return (j & 1) ? std::complex<float>(-a, a) : std::complex<float>(a, a);
}
}  // namespace

std::uint64_t S2PlsCode(std::uint8_t modcod, bool shortFrame, bool pilots) {
    // b is b1 .. b7 with MODCOD's MSB at bit 6 and pilots at bit 0; MODCOD bits above the fifth
    // are dropped.
    const unsigned b = (static_cast<unsigned>(modcod & 0x1F) << 2) | (shortFrame ? 2u : 0u) | (pilots ? 1u : 0u);
    std::uint32_t y = 0;
    // k = 0 reads bit 6 and k = 5 reads bit 1 (short frame), so the pilots bit never enters the
    // (32,6) word.
    for (int k = 0; k < 6; ++k)
        if ((b >> (6 - k)) & 1) y ^= kPlsRows[k];
    // Each bit of the (32,6) word twice, the second inverted when b7 (pilots) is set.
    std::uint64_t code = 0;
    for (int i = 31; i >= 0; --i) {
        const std::uint64_t bit = (y >> i) & 1;
        // Each pair is (bit, bit) with pilots off and (bit, !bit) with them on; y's MSB ends in
        // code's top two bits.
        code = (code << 2) | (bit << 1) | (bit ^ (b & 1));
    }
    // For MODCOD 0, a normal frame and no pilots, code is 0, so the result is the scrambling word
    // itself.
    return code ^ kS2PlsScrambling;
}

void S2PlHeader(std::uint8_t modcod, bool shortFrame, bool pilots, std::complex<float>* out) {
    const std::uint64_t pls = S2PlsCode(modcod, shortFrame, pilots);
    // out must hold 90 symbols; j keeps counting from 26 in the PLS part, so the pi/2 alternation
    // does not restart after the SOF.
    for (int j = 0; j < 26; ++j) out[j] = HeaderSymbol(j, (kS2Sof >> (25 - j)) & 1);
    for (int j = 0; j < 64; ++j) out[26 + j] = HeaderSymbol(26 + j, static_cast<unsigned>(pls >> (63 - j)) & 1);
}

CS2PlFramer::CS2PlFramer(const S2FrameParams& params, std::uint32_t goldCode) : m_params(params) {
    S2PlHeader(params.modcod, params.frameSize == S2FrameSize::Short, params.pilots, m_header);
    S2PlHeader(0, false, false, m_dummyHeader);

    // Both a frame and the dummy frame index m_turns from 0 after their header, so the turns cover
    // the longer one.
    const std::size_t length = std::max<std::size_t>(static_cast<std::size_t>(params.frameSymbols), kS2DummyFrameSymbols) -
                               kS2PlHeaderSymbols;
    m_turns = S2PlScramblingTurns(goldCode, length);

    // One entry per 6-bit value; entries that are neither a constellation point nor kPilotValue
    // stay zero.
    std::vector<std::complex<float>> points(std::size_t{1} << kValueBits);
    const auto constellation = S2ConstellationPoints(params.constellation, params.rate);
    for (std::size_t v = 0; v < constellation.size(); ++v)
        points[v] = {static_cast<float>(constellation[v].real()), static_cast<float>(constellation[v].imag())};
    points[kPilotValue] = {kHalfSqrt2, kHalfSqrt2};
    // A quarter turn is (re, im) -> (-im, re): exact in floats.
    m_turned.resize(4 * points.size());
    // The index is turn << 6 | value: the pilot under one turn, (-0.707, 0.707), sits at 64 + 32 =
    // 96.
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t v = 0; v < points.size(); ++v) {
            std::complex<float> p = points[v];
            // t counterclockwise quarter turns, a multiplication by j^t.
            for (std::size_t k = 0; k < t; ++k) p = {-p.imag(), p.real()};
            std::memcpy(&m_turned[t << kValueBits | v], &p, sizeof p);
        }
}

void CS2PlFramer::Scramble(const std::complex<float>* in, std::complex<float>* out, std::size_t n,
                           std::size_t first) const {
    // A multiplication by cos + j sin of each symbol's quarter turn, parts 0 and +-1 (exact
    // in floats): no branch on the sequence, which is random.
    static constexpr float kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
    // Needs first + n <= m_turns.size(); each turn is 0 .. 3, as 2 z + z of two bits.
    const std::uint8_t* turn = m_turns.data() + first;
    for (std::size_t i = 0; i < n; ++i) {
        const float re = in[i].real(), im = in[i].imag(), c = kCos[turn[i]], sn = kSin[turn[i]];
        out[i] = {c * re - sn * im, c * im + sn * re};
    }
}

void CS2PlFramer::ScrambleValues(const std::uint8_t* values, std::complex<float>* out, std::size_t n,
                                 std::size_t first) const {
    // Each value must be below 1 << kValueBits to stay inside its turn's 64 entries.
    const std::uint8_t* turn = m_turns.data() + first;
    const std::uint64_t* turned = m_turned.data();
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(static_cast<void*>(out + i), &turned[static_cast<std::size_t>(turn[i]) << kValueBits | values[i]],
                    sizeof *out);
}

void CS2PlFramer::ScramblePilots(std::complex<float>* out, std::size_t n, std::size_t first) const {
    const std::uint8_t* turn = m_turns.data() + first;
    const std::uint64_t* turned = m_turned.data();
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(static_cast<void*>(out + i), &turned[static_cast<std::size_t>(turn[i]) << kValueBits | kPilotValue],
                    sizeof *out);
}

template <typename Slot>
void CS2PlFramer::FrameSlots(std::complex<float>* out, Slot data) const {
    std::copy(m_header, m_header + kS2PlHeaderSymbols, out);
    // The next slot goes at this index, and it also selects the Rn(i) that the slot takes, so
    // pilot blocks advance the scrambling as data does.
    std::size_t at = 0;  // symbols after the header
    for (int slot = 0; slot < m_params.slots; ++slot) {
        data(static_cast<std::size_t>(slot), out + kS2PlHeaderSymbols + at, at);
        at += kS2SlotSymbols;
        // A pilot block follows each kS2SlotsPerPilotBlock-th slot but never the last, so a frame
        // ends on data.
        if (m_params.pilots && (slot + 1) % kS2SlotsPerPilotBlock == 0 && slot + 1 < m_params.slots) {
            ScramblePilots(out + kS2PlHeaderSymbols + at, kS2PilotBlockSymbols, at);
            at += kS2PilotBlockSymbols;
        }
    }
}

void CS2PlFramer::Frame(const std::complex<float>* data, std::complex<float>* out) const {
    FrameSlots(out, [&](std::size_t slot, std::complex<float>* to, std::size_t at) {
        Scramble(data + slot * kS2SlotSymbols, to, kS2SlotSymbols, at);
    });
}

void CS2PlFramer::FrameValues(const std::uint8_t* values, std::complex<float>* out) const {
    FrameSlots(out, [&](std::size_t slot, std::complex<float>* to, std::size_t at) {
        ScrambleValues(values + slot * kS2SlotSymbols, to, kS2SlotSymbols, at);
    });
}

void CS2PlFramer::DummyFrame(std::complex<float>* out) const {
    std::copy(m_dummyHeader, m_dummyHeader + kS2PlHeaderSymbols, out);
    // After the header every symbol is the pilot point, scrambled from Rn(0).
    ScramblePilots(out + kS2PlHeaderSymbols, kS2DummyFrameSymbols - kS2PlHeaderSymbols, 0);
}
