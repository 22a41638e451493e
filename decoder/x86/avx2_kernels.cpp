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

// Per butterfly j, its class (expected X bit << 1 | Y bit) as a PSHUFB index into a step's four
// branch metrics, which a dword holds in class order: x + y, x - y, -x + y, -x - y.
struct ClassIndex {
    alignas(32) std::uint8_t of[32];
};
constexpr ClassIndex MakeClassIndex() {
    ClassIndex c{};
    for (int j = 0; j < 32; ++j) c.of[j] = kButterfly.bits[j];
    return c;
}
constexpr ClassIndex kClassIndex = MakeClassIndex();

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

inline __m256i Branch(std::uint32_t quad, __m256i classIndex) {
    return _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(quad)), classIndex);
}

// The trellis proper, two steps a turn. The critical path of a step is PACKUSWB, VPERMQ, the
// add and the max; the offset that keeps the metrics in int8 is taken out of the second
// step's branch metrics: state 0's metric as the turn began, known a step ahead.
void Advance8(__m256i& lo, __m256i& hi, const std::uint32_t* quads, std::size_t steps, std::uint64_t* decisions) {
    const __m256i classIndex = _mm256_load_si256(reinterpret_cast<const __m256i*>(kClassIndex.of));
    const __m256i zero = _mm256_setzero_si256();
    __m256i l = lo, h = hi;
    std::size_t t = 0;
    for (; t + 2 <= steps; t += 2) {
        const __m256i offset = _mm256_broadcastb_epi8(_mm256_castsi256_si128(l));
        const __m256i first = Branch(quads[t], classIndex), second = Branch(quads[t + 1], classIndex);
        decisions[t] = Step(l, h, first, _mm256_sub_epi8(zero, first));
        decisions[t + 1] = Step(l, h, _mm256_sub_epi8(second, offset), _mm256_sub_epi8(_mm256_sub_epi8(zero, second), offset));
    }
    if (t < steps) {
        const __m256i branch = Branch(quads[t], classIndex);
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
