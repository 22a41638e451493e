// The trellis for x86-64 with AVX2 (compiled with -mavx2 -mbmi, run only where the CPU has
// them): 64 states of 16-bit metrics in four registers, two steps per loop turn. (Not the
// classic 8-bit metrics: every path must make the reference's decisions on any int8 soft
// values, and two candidates' metrics can differ by more than 8 bits hold.)
#include <immintrin.h>

#include "decoder/portable_kernels.h"
#include "decoder/x86/traceback_x86.h"

namespace {

// Metrics live in one of two orders. "State order": register k word w holds state 16k + w.
// "Swapped order": the middle two of each register's four groups of four states exchanged
// (words 4..7 hold states 8..11, words 8..11 hold states 4..7), which is what a step gives
// when it keeps its shuffles inside the 128-bit lanes. A step from state order ends in
// swapped order with no lane crossing; the next step gathers its predecessors with one
// lane crossing (VPERMD) and ends in state order again. The crossing's latency is the
// longest link of the trellis' critical path, so it now comes every other step.

// Per lane: the four even words, then the four odd words.
inline __m256i SplitLanes(__m256i v) {
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                           13, 2, 3, 6, 7, 10, 11, 14, 15);
    return _mm256_shuffle_epi8(v, split);
}

// The even and the odd states among the 32 in (a, b), in lanes of butterflies
// 0-3, 8-11 | 4-7, 12-15 (from state order) or 0..15 (from swapped order, `inOrder`).
template <bool inOrder>
inline void Deinterleave(__m256i a, __m256i b, __m256i& even, __m256i& odd) {
    a = SplitLanes(a);
    b = SplitLanes(b);
    even = _mm256_unpacklo_epi64(a, b);
    odd = _mm256_unpackhi_epi64(a, b);
    if (inOrder) {
        // From swapped order the pairs of butterflies sit as 0-1, 4-5, 8-9, 12-13 | 2-3, 6-7, ...
        const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        even = _mm256_permutevar8x32_epi32(even, pairs);
        odd = _mm256_permutevar8x32_epi32(odd, pairs);
    }
}

// A step from state order that stays in state order (a last odd step): one lane crossing.
inline void DeinterleaveInOrder(__m256i a, __m256i b, __m256i& even, __m256i& odd) {
    a = SplitLanes(a);
    b = SplitLanes(b);
    even = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    odd = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
}

// One decision bit per state from the compare results of 32 states, with bytes 1 and 2
// exchanged (PACKSWB works per 128-bit lane); InStateOrder puts them back, on the scalar
// side, away from the shuffle unit that the trellis keeps busy.
inline std::uint32_t DecisionBits(__m256i first16, __m256i next16) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(first16, next16)));
}
inline std::uint64_t InStateOrder(std::uint64_t d) {
    return (d & 0xFF0000FFFF0000FFull) | ((d << 8) & 0x00FF000000FF0000ull) | ((d >> 8) & 0x0000FF000000FF00ull);
}
// The same from swapped order, where each 16 bits also come with their middle nibbles exchanged.
inline std::uint64_t InStateOrderFromSwapped(std::uint64_t d) {
    d = InStateOrder(d);
    const std::uint64_t t = (d ^ (d >> 4)) & 0x00F000F000F000F0ull;
    return d ^ t ^ (t << 4);
}

// The four branch metrics of each of `steps` bits by butterfly class (expected X, Y bits:
// x + y, x - y, -x + y, -x - y), one qword per bit, worked out four bits per register: the
// two signed bytes of a bit are added by PMADDUBSW against bytes of 1 once the bytes to
// negate are complemented, and `ones` adds back the 1 the complement lacks.
void BranchQuads(const std::int8_t* soft, std::size_t steps, std::uint64_t* quads) {
    const __m256i flip = _mm256_set1_epi64x(static_cast<long long>(0xFFFF00FFFF000000ull));
    const __m256i ones = _mm256_set1_epi64x(0x0002000100010000ll);
    const __m256i bytesOfOne = _mm256_set1_epi8(1);
    // Bit k's pair to every word of qword k: bits 0, 1 in the low lane, 2, 3 in the high one
    // (and 4 to 7 from the upper eight bytes).
    const __m256i spreadLow = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5,
                                               6, 7, 6, 7, 6, 7, 6, 7);
    const __m256i spreadHigh = _mm256_add_epi8(spreadLow, _mm256_set1_epi8(8));
    alignas(16) std::int8_t tail[16] = {};
    for (std::size_t t = 0; t < steps; t += 8) {
        const std::int8_t* from = soft + 2 * t;
        if (steps - t < 8) {  // no reading past the caller's values
            __builtin_memcpy(tail, from, 2 * (steps - t));
            from = tail;
        }
        const __m256i pairs = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        const __m256i low = _mm256_xor_si256(_mm256_shuffle_epi8(pairs, spreadLow), flip);
        const __m256i high = _mm256_xor_si256(_mm256_shuffle_epi8(pairs, spreadHigh), flip);
        _mm256_store_si256(reinterpret_cast<__m256i*>(quads + t),
                           _mm256_add_epi16(_mm256_maddubs_epi16(bytesOfOne, low), ones));
        _mm256_store_si256(reinterpret_cast<__m256i*>(quads + t + 4),
                           _mm256_add_epi16(_mm256_maddubs_epi16(bytesOfOne, high), ones));
    }
}

// PSHUFB indices that put each butterfly's branch metric, by its class, into its lane from a
// qword of the four (broadcast to every qword): butterflies in order, and in the lanes a step
// from state order leaves them (0-3, 8-11 | 4-7, 12-15 and the same plus 16).
struct ClassIndex {
    alignas(32) std::uint8_t inOrder[2][32];
    alignas(32) std::uint8_t swapped[2][32];
};
constexpr int SwappedButterfly(int lane) { return (lane & ~12) | (lane & 4) << 1 | (lane & 8) >> 1; }
constexpr ClassIndex MakeClassIndex() {
    ClassIndex x{};
    for (int half = 0; half < 2; ++half)
        for (int lane = 0; lane < 16; ++lane)
            for (int byte = 0; byte < 2; ++byte) {
                x.inOrder[half][2 * lane + byte] =
                    static_cast<std::uint8_t>(2 * kButterfly.bits[16 * half + lane] + byte);
                x.swapped[half][2 * lane + byte] =
                    static_cast<std::uint8_t>(2 * kButterfly.bits[16 * half + SwappedButterfly(lane)] + byte);
            }
    return x;
}
constexpr ClassIndex kClassIndex = MakeClassIndex();

inline __m256i Load(const std::uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

enum class Order { kStateToSwapped, kSwappedToState, kStateToState };

struct Trellis {
    __m256i m[4];

    template <Order order>
    inline void Step(std::uint64_t quad, std::uint64_t* decision) {
        const bool fromState = order != Order::kSwappedToState;
        const std::uint8_t(&byClass)[2][32] = order == Order::kStateToSwapped ? kClassIndex.swapped : kClassIndex.inOrder;
        const __m256i four = _mm256_set1_epi64x(static_cast<long long>(quad));
        const __m256i branch0 = _mm256_shuffle_epi8(four, Load(byClass[0]));
        const __m256i branch1 = _mm256_shuffle_epi8(four, Load(byClass[1]));
        __m256i e0, o0, e1, o1;  // predecessors 2j and 2j + 1 of butterflies 0..15, 16..31
        if (order == Order::kStateToState) {
            DeinterleaveInOrder(m[0], m[1], e0, o0);
            DeinterleaveInOrder(m[2], m[3], e1, o1);
        } else {
            Deinterleave<!fromState>(m[0], m[1], e0, o0);
            Deinterleave<!fromState>(m[2], m[3], e1, o1);
        }
        const __m256i a0 = _mm256_add_epi16(e0, branch0), a1 = _mm256_sub_epi16(o0, branch0);
        const __m256i b0 = _mm256_add_epi16(e1, branch1), b1 = _mm256_sub_epi16(o1, branch1);
        const __m256i c0 = _mm256_sub_epi16(e0, branch0), c1 = _mm256_add_epi16(o0, branch0);
        const __m256i d0 = _mm256_sub_epi16(e1, branch1), d1 = _mm256_add_epi16(o1, branch1);
        const std::uint32_t lo = DecisionBits(_mm256_cmpgt_epi16(a1, a0), _mm256_cmpgt_epi16(b1, b0));
        const std::uint32_t hi = DecisionBits(_mm256_cmpgt_epi16(c1, c0), _mm256_cmpgt_epi16(d1, d0));
        m[0] = _mm256_max_epi16(a0, a1);
        m[1] = _mm256_max_epi16(b0, b1);
        m[2] = _mm256_max_epi16(c0, c1);
        m[3] = _mm256_max_epi16(d0, d1);
        const std::uint64_t bits = static_cast<std::uint64_t>(hi) << 32 | lo;
        *decision = order == Order::kStateToSwapped ? InStateOrderFromSwapped(bits) : InStateOrder(bits);
    }
};

// The branch metrics of a block of steps are worked out ahead, off the trellis' critical
// path; each step then only spreads its four over the lanes by class.
void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    Trellis trellis;
    for (int k = 0; k < 4; ++k) trellis.m[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(metrics + 16 * k));
    alignas(32) std::uint64_t quads[kRenormalizeSteps];
    for (std::size_t done = 0; done < steps; done += kRenormalizeSteps) {
        const std::size_t n = steps - done < kRenormalizeSteps ? steps - done : kRenormalizeSteps;
        const __m256i offset = _mm256_broadcastw_epi16(_mm256_castsi256_si128(trellis.m[0]));
        for (int k = 0; k < 4; ++k) trellis.m[k] = _mm256_sub_epi16(trellis.m[k], offset);
        BranchQuads(soft + 2 * done, n, quads);
        std::uint64_t* out = decisions + done;
        std::size_t t = 0;
        for (; t + 2 <= n; t += 2) {
            trellis.Step<Order::kStateToSwapped>(quads[t], out + t);
            trellis.Step<Order::kSwappedToState>(quads[t + 1], out + t + 1);
        }
        if (t < n) trellis.Step<Order::kStateToState>(quads[t], out + t);
    }
    for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(metrics + 16 * k), trellis.m[k]);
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
