// The trellis for x86-64 with AVX2 (compiled with -mavx2 -mbmi, run only where the CPU has
// them): 64 states of 16-bit metrics in four registers, one step per loop turn. (Not the
// classic 8-bit metrics: every path must make the reference's decisions on any int8 soft
// values, and two candidates' metrics can differ by more than 8 bits hold.)
#include <immintrin.h>

#include "decoder/portable_kernels.h"
#include "decoder/x86/traceback_x86.h"

namespace {

// The even and the odd words of the 32 in (a, b): even = words 0, 2, ..., 30, odd = 1, ..., 31.
// One lane crossing, the last of three steps on the trellis' critical path.
inline void Deinterleave(__m256i a, __m256i b, __m256i& even, __m256i& odd) {
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                           13, 2, 3, 6, 7, 10, 11, 14, 15);
    // per lane: the four even words, then the four odd words
    a = _mm256_shuffle_epi8(a, split);
    b = _mm256_shuffle_epi8(b, split);
    // [evens of a.lane0, evens of b.lane0 | evens of a.lane1, evens of b.lane1], in order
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

void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    const __m256i flip0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kBranchConstants.flip));
    const __m256i flip1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kBranchConstants.flip + 32));
    const __m256i ones0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kBranchConstants.ones));
    const __m256i ones1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kBranchConstants.ones + 16));
    const __m256i bytesOfOne = _mm256_set1_epi8(1);
    __m256i m[4];
    for (int k = 0; k < 4; ++k) m[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(metrics + 16 * k));
    for (std::size_t t = 0; t < steps; ++t) {
        if (t % kRenormalizeSteps == 0) {
            const __m256i offset = _mm256_broadcastw_epi16(_mm256_castsi256_si128(m[0]));
            for (int k = 0; k < 4; ++k) m[k] = _mm256_sub_epi16(m[k], offset);
        }
        std::int16_t pair;
        __builtin_memcpy(&pair, soft + 2 * t, 2);
        const __m256i xy = _mm256_set1_epi16(pair);
        const __m256i branch0 = _mm256_add_epi16(_mm256_maddubs_epi16(bytesOfOne, _mm256_xor_si256(xy, flip0)), ones0);
        const __m256i branch1 = _mm256_add_epi16(_mm256_maddubs_epi16(bytesOfOne, _mm256_xor_si256(xy, flip1)), ones1);
        __m256i e0, o0, e1, o1;  // predecessors 2j and 2j + 1 of butterflies 0..15, 16..31
        Deinterleave(m[0], m[1], e0, o0);
        Deinterleave(m[2], m[3], e1, o1);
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
        decisions[t] = InStateOrder(static_cast<std::uint64_t>(hi) << 32 | lo);
    }
    for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(metrics + 16 * k), m[k]);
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
