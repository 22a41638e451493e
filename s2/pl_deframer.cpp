/*
 * Reads a PLFRAME's header by soft correlation and strips the body back to its slot symbols.
 * S2ReadPlHeader turns the 90 header symbols into soft bits, scores the SOF and every scrambled
 * PLS codeword, and keeps the best codeword's MODCOD, size and pilot flags; S2FrameParamsOf turns
 * those into frame sizes. CS2PlDeframer works out the scrambling turns once for the longest body,
 * so one deframer serves frames of every MODCOD. Deframe then unturns the slots into data and adds
 * the header and pilot symbols into the known sums.
 */
#include "s2/pl_deframer.h"

#include <array>
#include <stdexcept>

#include "s2/pl_framer.h"
#include "s2/pl_scrambling.h"

namespace {
constexpr float kHalfSqrt2 = 0.70710678118654752f;

// The soft value of header symbol j's bit, positive for 0: pi/2-BPSK puts even symbols on
// the diagonal and odd ones on the anti-diagonal.
float HeaderSoftBit(int j, std::complex<float> r) {
    // Example: the point (1, 1)/sqrt2 gives +1 as an even symbol and 0 as an odd one.
    return (j & 1) ? (r.imag() - r.real()) * kHalfSqrt2 : (r.real() + r.imag()) * kHalfSqrt2;
}

// The 128 scrambled PLS codewords, indexed by MODCOD << 2 | short << 1 | pilots.
const std::array<std::uint64_t, 128>& PlsCodewords() {
    // Built once, on the first call, not for each header.
    static const std::array<std::uint64_t, 128> codes = [] {
        std::array<std::uint64_t, 128> c{};
        for (unsigned b = 0; b < 128; ++b)
            c[b] = S2PlsCode(static_cast<std::uint8_t>(b >> 2), (b & 2) != 0, (b & 1) != 0);
        return c;
    }();
    return codes;
}

// The longest PLFRAME after its header: QPSK in a normal frame with pilots.
std::size_t LongestFrameBody() {
    // QPSK has the most symbols for a frame's bits and pilots only add, so a normal QPSK frame
    // with pilots is the longest, 33282 - 90 = 33192 symbols of body; the rate does not change the
    // count.
    const S2FrameParams p = MakeS2FrameParams(S2FrameSize::Normal, S2Constellation::Qpsk, S2CodeRate::R1_4, true);
    return static_cast<std::size_t>(p.frameSymbols - kS2PlHeaderSymbols);
}
}  // namespace

S2PlHeaderInfo S2ReadPlHeader(const std::complex<float>* header) {
    S2PlHeaderInfo info;
    float soft[kS2PlHeaderSymbols];
    float magnitude = 0;
    for (int j = 0; j < kS2PlHeaderSymbols; ++j) {
        soft[j] = HeaderSoftBit(j, header[j]);
        magnitude += soft[j] < 0 ? -soft[j] : soft[j];
    }
    // With all-zero symbols there is nothing to scale by: the header comes back not valid, with
    // both matches 0.
    if (magnitude <= 0) return info;
    float sof = 0;
    // A 1 bit flips the soft value's sign, so each agreeing SOF symbol adds its magnitude.
    for (int j = 0; j < 26; ++j) sof += ((kS2Sof >> (25 - j)) & 1) ? -soft[j] : soft[j];
    float best = -1e30f;
    unsigned bestIndex = 0;
    const auto& codes = PlsCodewords();
    for (unsigned b = 0; b < 128; ++b) {
        float c = 0;
        // The same over the 64 symbols after the SOF, codeword bits MSB first; the strict > keeps
        // the lowest index on a tie.
        for (int j = 0; j < 64; ++j) c += ((codes[b] >> (63 - j)) & 1) ? -soft[26 + j] : soft[26 + j];
        if (c > best) {
            best = c;
            bestIndex = b;
        }
    }
    // Each match against the symbols' own mean magnitude: 1 when every sign agrees.
    const float mean = magnitude / kS2PlHeaderSymbols;
    // -1 when every sign disagrees; valid comes from the codeword alone, not from either match.
    info.sofMatch = sof / (26 * mean);
    info.plsMatch = best / (64 * mean);
    info.modcod = static_cast<std::uint8_t>(bestIndex >> 2);
    info.shortFrame = (bestIndex & 2) != 0;
    info.pilots = (bestIndex & 1) != 0;
    // MODCOD 0 is a dummy frame of 36 slots whatever the size and pilot bits say.
    if (info.modcod == 0) {
        info.valid = info.dummy = true;
        info.frameSymbols = kS2DummyFrameSymbols;
        return info;
    }
    // 29 to 31 are reserved: not valid, frameSymbols 0.
    if (info.modcod > 28) return info;
    const S2ModcodInfo& m = kS2Modcods[info.modcod - 1];
    // A short frame at 9/10 does not exist: not valid.
    if (info.shortFrame && S2RateInfo(m.rate).shortKbch == 0) return info;
    info.valid = true;
    // The MODCOD and size were checked just above, so this does not throw.
    info.frameSymbols = S2FrameParamsOf(info).frameSymbols;
    return info;
}

S2FrameParams S2FrameParamsOf(const S2PlHeaderInfo& header) {
    if (header.modcod < 1 || header.modcod > 28) throw std::invalid_argument("not a MODCOD of DVB-S2");
    const S2ModcodInfo& m = kS2Modcods[header.modcod - 1];
    return MakeS2FrameParams(header.shortFrame ? S2FrameSize::Short : S2FrameSize::Normal, m.constellation, m.rate,
                             header.pilots);
}

// Turns for the longest body serve every shorter frame, whose symbols take the first of them.
CS2PlDeframer::CS2PlDeframer(std::uint32_t goldCode) : m_turns(S2PlScramblingTurns(goldCode, LongestFrameBody())) {}

void CS2PlDeframer::Deframe(const std::complex<float>* frame, const S2PlHeaderInfo& header,
                            const S2FrameParams& params, std::complex<float>* data, S2KnownSymbolSums& known) const {
    std::complex<float> expected[kS2PlHeaderSymbols];
    S2PlHeader(header.modcod, header.shortFrame, header.pilots, expected);
    for (int j = 0; j < kS2PlHeaderSymbols; ++j) {
        // The header symbols against their known values, for the channel's gain and noise.
        known.correlation += std::complex<double>(frame[j] * std::conj(expected[j]));
        known.energy += std::norm(frame[j]);
    }
    known.count += kS2PlHeaderSymbols;

    // Symbol i after the header was turned by Rn(i) quarter turns: turned back by -Rn(i).
    const auto unturn = [](std::complex<float> v, unsigned r) {
        switch (r & 3) {
            case 0: return v;
            case 1: return std::complex<float>(v.imag(), -v.real());
            case 2: return -v;
            default: return std::complex<float>(-v.imag(), v.real());
        }
    };
    const std::complex<float>* in = frame + kS2PlHeaderSymbols;
    const std::complex<float> pilot(kHalfSqrt2, kHalfSqrt2);
    // at counts body symbols with the pilots, so it indexes m_turns across the pilot blocks too.
    std::size_t at = 0;
    for (int slot = 0; slot < params.slots; ++slot) {
        for (int k = 0; k < kS2SlotSymbols; ++k, ++at) *data++ = unturn(in[at], m_turns[at]);
        // A pilot block after slots 16, 32, ... but not after the last slot: the count
        // MakeS2FrameParams gives.
        if (params.pilots && (slot + 1) % kS2SlotsPerPilotBlock == 0 && slot + 1 < params.slots) {
            for (int k = 0; k < kS2PilotBlockSymbols; ++k, ++at) {
                const std::complex<float> r = unturn(in[at], m_turns[at]);
                // Pilots unturned are the point (1, 1)/sqrt2; only their sums are kept, none go to
                // data.
                known.correlation += std::complex<double>(r * std::conj(pilot));
                known.energy += std::norm(r);
            }
            known.count += kS2PilotBlockSymbols;
        }
    }
}
