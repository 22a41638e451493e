// The trellis for x86-64 with AVX2 (compiled with -mavx2 -mbmi, run only where the CPU has
// them): 64 states of 8-bit metrics in two registers, as the classic SIMD Viterbi decoders
// keep them; MetricWeight's few levels make that exact (kernels.h).
#include <immintrin.h>

#include <algorithm>

#include "decoder/portable_kernels.h"
#include "decoder/x86/metric_weight_x86.h"
#include "decoder/x86/traceback_x86.h"

namespace {

// Steps whose branch metrics are worked out ahead, on the stack.
constexpr std::size_t kAheadSteps = 256;

// PSHUFB indices into a step's four branch metrics, which a dword holds in class order
// (class: the expected X bit << 1 | the Y bit): x + y, x - y, -x + y, -x - y. Class 3 - c is
// class c negated.
struct BranchIndex {
    alignas(32) std::uint8_t step[32];        // butterfly j: lane j
    alignas(32) std::uint8_t middle[2][32];   // middle state 2i (+ 1): lane i, signed by its input bit
};
constexpr BranchIndex MakeBranchIndex() {
    BranchIndex x{};
    for (int i = 0; i < 32; ++i) {
        x.step[i] = kButterfly.bits[i];
        for (int odd = 0; odd < 2; ++odd)
            x.middle[odd][i] = static_cast<std::uint8_t>(kButterfly.bits[(2 * i + odd) % 32] ^ (i >= 16 ? 3 : 0));
    }
    return x;
}
constexpr BranchIndex kBranchIndex = MakeBranchIndex();

// The four branch metrics of each of `steps` bits, one dword a bit, from their soft pairs.
void BranchQuads(const std::int8_t* soft, std::size_t steps, std::uint32_t* quads) {
    // lane 0 spreads steps 0..3 of the eight, lane 1 steps 4..7: each value four times
    const __m256i spreadX = _mm256_setr_epi8(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6, 8, 8, 8, 8, 10, 10, 10,
                                             10, 12, 12, 12, 12, 14, 14, 14, 14);
    const __m256i spreadY = _mm256_add_epi8(spreadX, _mm256_set1_epi8(1));
    const __m256i signX = _mm256_set1_epi32(static_cast<int>(0xFFFF0101u));  // +x, +x, -x, -x
    const __m256i signY = _mm256_set1_epi32(static_cast<int>(0xFF01FF01u));  // +y, -y, +y, -y
    for (std::size_t t = 0; t < steps; t += 8) {
        __m128i pairs;
        if (steps - t >= 8) {
            pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(soft + 2 * t));
        } else {  // the last few: no read past the input
            alignas(16) std::int8_t tail[16] = {};
            std::copy(soft + 2 * t, soft + 2 * steps, tail);
            pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
        }
        const __m256i w = _mm256_broadcastsi128_si256(MetricWeights16(pairs));
        const __m256i x = _mm256_sign_epi8(_mm256_shuffle_epi8(w, spreadX), signX);
        const __m256i y = _mm256_sign_epi8(_mm256_shuffle_epi8(w, spreadY), signY);
        _mm256_store_si256(reinterpret_cast<__m256i*>(quads + t), _mm256_add_epi8(x, y));
    }
}

// Predecessors 2j and 2j + 1 of states j and j + 32 (lo holds states 0..31, hi 32..63), in
// state order: PACKUSWB gathers the even (odd) bytes per 128-bit lane, VPERMQ puts the lanes'
// halves in order.
inline void Predecessors(__m256i lo, __m256i hi, __m256i& even, __m256i& odd) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    even = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_and_si256(lo, lowBytes), _mm256_and_si256(hi, lowBytes)), 0xD8);
    odd = _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)), 0xD8);
}

// One step: `plus` is added to the paths that expect the butterfly's class, `minus` to the
// others (the branch metric and its negation, both less any offset).
inline std::uint64_t Step(__m256i& lo, __m256i& hi, __m256i plus, __m256i minus) {
    __m256i even, odd;
    Predecessors(lo, hi, even, odd);
    const __m256i a0 = _mm256_add_epi8(even, plus), a1 = _mm256_add_epi8(odd, minus);
    const __m256i c0 = _mm256_add_epi8(even, minus), c1 = _mm256_add_epi8(odd, plus);
    lo = _mm256_max_epi8(a0, a1);
    hi = _mm256_max_epi8(c0, c1);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(a1, a0))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(c1, c0))))
               << 32;
}

inline __m256i Branch(std::uint32_t quad, __m256i index) {
    return _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(quad)), index);
}

inline __m256i Load(const std::uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// The trellis proper, two steps a turn, as radix-4 butterflies whose middle states come out
// split into even and odd, the very pairs the second step's butterflies take: the second
// step needs no shuffle. Middle state 2i (2i + 1) comes from states 4i and 4i + 1 (4i + 2,
// 4i + 3) mod 64: PSHUFB groups each lane's states by their number mod 4, VPERMD and a blend
// gather each group from the four lanes. The critical path of a turn is PSHUFB, VPERMD, the
// blend and two adds and maxes. The offset that keeps the metrics in int8 is taken out of the
// second step's branch metrics: state 0's metric as the turn began.
void Advance8(__m256i& lo, __m256i& hi, const std::uint32_t* quads, std::size_t steps, std::uint64_t* decisions) {
    const __m256i stepIndex = Load(kBranchIndex.step);
    const __m256i evenIndex = Load(kBranchIndex.middle[0]), oddIndex = Load(kBranchIndex.middle[1]);
    const __m256i byRemainder = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                                 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m256i gather[4];  // group k of lane 0 and lane 1, twice over
    for (int k = 0; k < 4; ++k) gather[k] = _mm256_setr_epi32(k, 4 + k, k, 4 + k, k, 4 + k, k, 4 + k);
    const __m256i zero = _mm256_setzero_si256();
    __m256i l = lo, h = hi;
    std::size_t t = 0;
    for (; t + 2 <= steps; t += 2) {
        const __m256i offset = _mm256_broadcastb_epi8(_mm256_castsi256_si128(l));
        const __m256i lg = _mm256_shuffle_epi8(l, byRemainder), hg = _mm256_shuffle_epi8(h, byRemainder);
        __m256i from[4];  // from[k] lane i: state (4i + k) mod 64
        for (int k = 0; k < 4; ++k)
            from[k] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lg, gather[k]),
                                         _mm256_permutevar8x32_epi32(hg, gather[k]), 0xCC);
        const __m256i be = Branch(quads[t], evenIndex), bo = Branch(quads[t], oddIndex);
        const __m256i ea = _mm256_add_epi8(from[0], be), eb = _mm256_sub_epi8(from[1], be);
        const __m256i oa = _mm256_add_epi8(from[2], bo), ob = _mm256_sub_epi8(from[3], bo);
        const __m256i even = _mm256_max_epi8(ea, eb), odd = _mm256_max_epi8(oa, ob);
        // The middle decisions, even and odd states interleaved back into state order.
        const __m256i chooseEven = _mm256_cmpgt_epi8(eb, ea), chooseOdd = _mm256_cmpgt_epi8(ob, oa);
        const std::uint64_t first = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(chooseEven, chooseOdd)));
        const std::uint64_t second = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(chooseEven, chooseOdd)));
        decisions[t] = (first & 0xFFFF) | (second & 0xFFFF) << 16 | (first & 0xFFFF0000) << 16 | (second & 0xFFFF0000) << 32;

        const __m256i branch = Branch(quads[t + 1], stepIndex);
        const __m256i plus = _mm256_sub_epi8(branch, offset), minus = _mm256_sub_epi8(_mm256_sub_epi8(zero, branch), offset);
        const __m256i a0 = _mm256_add_epi8(even, plus), a1 = _mm256_add_epi8(odd, minus);
        const __m256i c0 = _mm256_add_epi8(even, minus), c1 = _mm256_add_epi8(odd, plus);
        l = _mm256_max_epi8(a0, a1);
        h = _mm256_max_epi8(c0, c1);
        decisions[t + 1] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(a1, a0))) |
                           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(c1, c0)))) << 32;
    }
    if (t < steps) {
        const __m256i branch = Branch(quads[t], stepIndex);
        decisions[t] = Step(l, h, branch, _mm256_sub_epi8(zero, branch));
    }
    lo = l;
    hi = h;
}

void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    alignas(32) std::int8_t m8[64];
    for (int s = 0; s < 64; ++s) m8[s] = static_cast<std::int8_t>(metrics[s] - metrics[0]);
    __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(m8));
    __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(m8 + 32));
    alignas(32) std::uint32_t quads[kAheadSteps];
    for (std::size_t done = 0; done < steps; done += kAheadSteps) {
        const std::size_t n = std::min(steps - done, kAheadSteps);
        BranchQuads(soft + 2 * done, n, quads);
        Advance8(lo, hi, quads, n, decisions + done);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(m8), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(m8 + 32), hi);
    for (int s = 0; s < 64; ++s) metrics[s] = static_cast<std::int16_t>(m8[s] - m8[0]);
}

// Whole chunks of periods (as many as fit in 64 slots) by PSHUFB, sixteen slots at a time,
// while a whole chunk more follows (the last loads and stores reach into it); the rest, and
// rate 1/2, by the portable kernel.
void Depuncture(const std::int8_t* in, std::size_t periods, const PunctureShape& shape, std::int8_t* out) {
    const unsigned slots = shape.chunkPeriods * shape.slots, kept = shape.chunkPeriods * shape.kept;
    if (shape.kept == shape.slots || kept < 16 || periods < 2 * shape.chunkPeriods)
        return decoder_portable::Depuncture(in, periods, shape, out);
    alignas(16) std::uint8_t index[4][16];
    unsigned from[4];
    unsigned sent = 0;
    for (unsigned piece = 0; piece < 4; ++piece) {
        from[piece] = sent;
        for (unsigned b = 0; b < 16; ++b) {
            const unsigned slot = 16 * piece + b;
            const bool isSent = slot < slots && shape.map[slot % shape.slots] >= 0;
            index[piece][b] = isSent ? static_cast<std::uint8_t>(sent++ - from[piece]) : 0x80;
        }
    }
    __m128i shuffle[4];
    for (int piece = 0; piece < 4; ++piece) shuffle[piece] = _mm_load_si128(reinterpret_cast<const __m128i*>(index[piece]));
    std::size_t done = 0;
    for (; done + 2 * shape.chunkPeriods <= periods; done += shape.chunkPeriods, in += kept, out += slots)
        for (int piece = 0; piece < 4; ++piece) {
            const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from[piece]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * piece), _mm_shuffle_epi8(values, shuffle[piece]));
        }
    decoder_portable::Depuncture(in, periods - done, shape, out);
}

}  // namespace

const DecoderKernels& Avx2DecoderKernels() {
    static const DecoderKernels kKernels = {Advance, Depuncture, TraceBackX86};
    return kKernels;
}
