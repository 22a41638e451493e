// The trellis for x86-64 with AVX2 (compiled with -mavx2 -mbmi, run only where the CPU has
// them): 64 states of 16-bit metrics in four registers, four steps per loop turn. (Not the
// classic 8-bit metrics: every path must make the reference's decisions on any int8 soft
// values, and two candidates' metrics can differ by more than 8 bits hold.)
#include <immintrin.h>

#include "decoder/portable_kernels.h"
#include "decoder/x86/traceback_x86.h"

namespace {

// Register k always holds states 16k to 16k + 15; the order of its 16 words changes from step
// to step. A step gathers the predecessors 2j, 2j + 1 of its butterflies into lanes of two
// registers: inside the 128-bit lanes (PSHUFB, PUNPCK) that works while the two predecessors
// sit in the same half, i.e. while the half is chosen by a state bit other than bit 0. Each
// such step moves the half's bit one place down: from state order (half by bit 3) three steps
// stay inside the lanes, leaving the even states in the low halves and the odd ones in the
// high halves, and a fourth gathers with VPERM2I128 alone and ends in state order again. The
// lane crossings were the longest links of the critical path; one in four steps has one now.
//
// Word q of a register (bits q3 q2 q1 q0, q3 the half) holds, in layout k, the state whose
// bits are: layout 0 (state order) s = q; 1: s2 s3 s1 s0; 2: s1 s3 s2 s0; 3: s0 s3 s2 s1
// (from q3 down). Bit q2 is always s3: in a step's lanes the low qword of each half takes
// butterflies of the first register of the pair, the high qword those of the second.
constexpr int StateAt(int layout, int q) {
    const int q3 = q >> 3 & 1, q2 = q >> 2 & 1, q1 = q >> 1 & 1, q0 = q & 1;
    switch (layout) {
        case 1: return q2 << 3 | q3 << 2 | q1 << 1 | q0;
        case 2: return q2 << 3 | q1 << 2 | q3 << 1 | q0;
        case 3: return q2 << 3 | q1 << 2 | q0 << 1 | q3;
        default: return q;
    }
}
constexpr int WordOf(int layout, int state) {
    for (int q = 0; q < 16; ++q)
        if (StateAt(layout, q) == state) return q;
    return -1;
}

struct LayoutConstants {
    // gather[k - 1]: PSHUFB from layout k - 1 to the lanes of layout k, per half: the even
    // predecessors of its low eight butterflies, then the odd ones (PUNPCKLQDQ/HQDQ of the
    // pair then line up the even and the odd of each butterfly).
    alignas(32) std::uint8_t gather[3][32];
    // byClass[k][r]: PSHUFB from a qword of the four branch metrics to the lanes of
    // butterflies 16r.. in layout k.
    alignas(32) std::uint8_t byClass[4][2][32];
};
constexpr LayoutConstants MakeLayoutConstants() {
    LayoutConstants c{};
    for (int k = 1; k < 4; ++k)
        for (int half = 0; half < 2; ++half)
            for (int odd = 0; odd < 2; ++odd)
                for (int i = 0; i < 4; ++i) {
                    const int j = StateAt(k, 8 * half + i);  // a butterfly of the pair's first register
                    const int from = WordOf(k - 1, 2 * j + odd);
                    for (int byte = 0; byte < 2; ++byte)
                        c.gather[k - 1][16 * half + 2 * (4 * odd + i) + byte] =
                            static_cast<std::uint8_t>(2 * (from % 8) + byte);
                }
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 2; ++r)
            for (int q = 0; q < 16; ++q)
                for (int byte = 0; byte < 2; ++byte)
                    c.byClass[k][r][2 * q + byte] =
                        static_cast<std::uint8_t>(2 * kButterfly.bits[16 * r + StateAt(k, q)] + byte);
    return c;
}
constexpr LayoutConstants kLayout = MakeLayoutConstants();

// Every gathered predecessor is in the half its butterfly's lane is in.
constexpr bool GathersStayInTheirHalf() {
    for (int k = 1; k < 4; ++k)
        for (int q = 0; q < 16; ++q)
            for (int odd = 0; odd < 2; ++odd)
                if (WordOf(k - 1, (2 * StateAt(k, q) + odd) % 16) / 8 != q / 8) return false;
    return true;
}
static_assert(GathersStayInTheirHalf(), "a layout needs a lane crossing");

inline __m256i Load(const std::uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// One decision bit per state from the compare results of 32 states, words in register order:
// PACKSWB works per 128-bit lane, so bytes 1 and 2 come exchanged.
inline std::uint32_t DecisionBits(__m256i first16, __m256i next16) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(first16, next16)));
}
// Exchanges bits hi and lo of the bit index within each 16 bits.
constexpr std::uint64_t SwapMask(int hi, int lo) {
    std::uint64_t mask = 0;
    for (int b = 0; b < 64; ++b)
        if ((b >> hi & 1) == 0 && (b >> lo & 1) == 1) mask |= std::uint64_t{1} << b;
    return mask;
}
template <int hi, int lo>
inline std::uint64_t SwapIndexBits(std::uint64_t d) {
    constexpr int shift = (1 << hi) - (1 << lo);
    constexpr std::uint64_t mask = SwapMask(hi, lo);
    const std::uint64_t t = (d ^ (d >> shift)) & mask;
    return d ^ t ^ (t << shift);
}
// The decision word in state order, on the scalar side, away from the busy shuffle units.
template <int layout>
inline std::uint64_t InStateOrder(std::uint64_t d) {
    d = (d & 0xFF0000FFFF0000FFull) | ((d << 8) & 0x00FF000000FF0000ull) | ((d >> 8) & 0x0000FF000000FF00ull);
    if (layout >= 1) d = SwapIndexBits<3, 2>(d);
    if (layout >= 2) d = SwapIndexBits<2, 1>(d);
    if (layout >= 3) d = SwapIndexBits<1, 0>(d);
    return d;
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

struct Trellis {
    __m256i m[4];

    // A step into layout `to` (1..3 from the layout before; 0 from layout 3 or, with
    // `fromStateOrder`, a lone step from state order).
    template <int to, bool fromStateOrder = false>
    inline void Step(std::uint64_t quad, std::uint64_t* decision) {
        const __m256i four = _mm256_set1_epi64x(static_cast<long long>(quad));
        const __m256i branch0 = _mm256_shuffle_epi8(four, Load(kLayout.byClass[to][0]));
        const __m256i branch1 = _mm256_shuffle_epi8(four, Load(kLayout.byClass[to][1]));
        __m256i e0, o0, e1, o1;  // predecessors 2j and 2j + 1 of butterflies 0..15, 16..31
        if (to > 0) {
            const __m256i gather = Load(kLayout.gather[to - 1]);
            Gather(m[0], m[1], gather, e0, o0);
            Gather(m[2], m[3], gather, e1, o1);
        } else if (fromStateOrder) {
            const __m256i gather = Load(kLayout.gather[0]);
            Gather(m[0], m[1], gather, e0, o0);
            Gather(m[2], m[3], gather, e1, o1);
            // lanes of layout 1 to butterflies in order: its qwords 1 and 2 exchanged
            e0 = _mm256_permute4x64_epi64(e0, 0xD8), o0 = _mm256_permute4x64_epi64(o0, 0xD8);
            e1 = _mm256_permute4x64_epi64(e1, 0xD8), o1 = _mm256_permute4x64_epi64(o1, 0xD8);
        } else {  // layout 3: even states in the low halves, odd in the high ones
            e0 = _mm256_permute2x128_si256(m[0], m[1], 0x20), o0 = _mm256_permute2x128_si256(m[0], m[1], 0x31);
            e1 = _mm256_permute2x128_si256(m[2], m[3], 0x20), o1 = _mm256_permute2x128_si256(m[2], m[3], 0x31);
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
        *decision = InStateOrder<to>(static_cast<std::uint64_t>(hi) << 32 | lo);
    }

    static inline void Gather(__m256i a, __m256i b, __m256i gather, __m256i& even, __m256i& odd) {
        a = _mm256_shuffle_epi8(a, gather);
        b = _mm256_shuffle_epi8(b, gather);
        even = _mm256_unpacklo_epi64(a, b);
        odd = _mm256_unpackhi_epi64(a, b);
    }
};

// The branch metrics of a block of steps are worked out ahead, off the trellis' critical
// path; each step then only spreads its four over the lanes by class. Blocks start in state
// order (the offset is state 0's metric, in word 0 in every layout).
void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    static_assert(kRenormalizeSteps % 4 == 0, "blocks end in state order");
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
        for (; t + 4 <= n; t += 4) {
            trellis.Step<1>(quads[t], out + t);
            trellis.Step<2>(quads[t + 1], out + t + 1);
            trellis.Step<3>(quads[t + 2], out + t + 2);
            trellis.Step<0>(quads[t + 3], out + t + 3);
        }
        for (; t < n; ++t) trellis.Step<0, true>(quads[t], out + t);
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
