// The LDPC layer update for x86-64 with AVX-512 (BW): 64 lanes of 8-bit values a
// register, the portable arithmetic step for step, with mask registers for the selections.
#include <immintrin.h>

#include "s2/ldpc_kernels.h"

namespace {

// A row is kS2LdpcRow lanes, handled 64 to a register.
constexpr int kVectors = kS2LdpcRow / 64;

inline __m512i Load(const std::int8_t* rows, int e, int v) {
    return _mm512_loadu_si512(reinterpret_cast<const __m512i*>(rows + e * kS2LdpcRow) + v);
}
inline void Store(std::int8_t* rows, int e, int v, __m512i x) {
    _mm512_storeu_si512(reinterpret_cast<__m512i*>(rows + e * kS2LdpcRow) + v, x);
}

// Offset min-sum in two passes per 64-lane slice: the smallest two magnitudes, the edge of the
// smallest and the sign parity first, then the new messages and posteriors.
void UpdateLayer(std::int8_t* rows, std::int8_t* messages, int degree) {
    const __m512i floor = _mm512_set1_epi8(-kS2LdpcMax);
    const __m512i offset = _mm512_set1_epi8(kS2LdpcOffset);
    const __m512i zero = _mm512_setzero_si512();
    for (int v = 0; v < kVectors; ++v) {
        __m512i min1 = _mm512_set1_epi8(kS2LdpcMinStart), min2 = min1, at = zero, sign = zero;
        for (int e = 0; e < degree; ++e) {
            const __m512i posterior = Load(rows, e, v);
            // The clamp at -kS2LdpcMax keeps q off -128, whose absolute value does not fit in a
            // byte.
            const __m512i q = _mm512_max_epi8(_mm512_subs_epi8(posterior, Load(messages, e, v)), floor);
            const __m512i m = _mm512_abs_epi8(q);
            sign = _mm512_xor_si512(sign, q);
            // Takes e only where min1 > m, so on a tie the earlier edge keeps the minimum.
            at = _mm512_mask_blend_epi8(_mm512_cmpgt_epi8_mask(min1, m), at, _mm512_set1_epi8(static_cast<char>(e)));
            min2 = _mm512_min_epi8(min2, _mm512_max_epi8(min1, m));
            min1 = _mm512_min_epi8(min1, m);
        }
        // Magnitudes are 0 .. 127, so unsigned saturation floors the offset result at 0.
        min1 = _mm512_subs_epu8(min1, offset);
        min2 = _mm512_subs_epu8(min2, offset);
        for (int e = 0; e < degree; ++e) {
            const __m512i posterior = Load(rows, e, v);
            const __m512i q = _mm512_max_epi8(_mm512_subs_epi8(posterior, Load(messages, e, v)), floor);
            const __m512i m =
                _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(at, _mm512_set1_epi8(static_cast<char>(e))), min1, min2);
            // The sign bit of sign ^ q is the other edges' sign product, because this edge's own
            // sign cancels out.
            const __mmask64 negative = _mm512_movepi8_mask(_mm512_xor_si512(sign, q));
            // Negative lanes get 0 - m and the rest keep m; m is never negative.
            const __m512i r = _mm512_mask_sub_epi8(m, negative, zero, m);
            Store(messages, e, v, r);
            const __m512i updated = _mm512_max_epi8(_mm512_adds_epi8(q, r), floor);
            Store(rows, e, v, updated);
        }
    }
}

void PackSigns(const std::int8_t* values, std::size_t count, std::uint8_t* bits) {
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __mmask64 mask = _mm512_movepi8_mask(_mm512_loadu_si512(values + i));
        // The whole 64-bit mask is stored, so byte k covers values 8k .. 8k + 7.
        _mm_storeu_si64(bits + i / 8, _mm_cvtsi64_si128(static_cast<long long>(mask)));
    }
    for (; i < count; i += 8)
        bits[i / 8] = static_cast<std::uint8_t>(_mm_movemask_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + i))));
}

}  // namespace

const S2LdpcKernels& Avx512GfniS2LdpcKernels() {
    static const S2LdpcKernels kernels{UpdateLayer, PackSigns};
    return kernels;
}
