// The LDPC layer update for x86-64 with AVX2: 32 lanes of 8-bit values a register, the
// portable arithmetic step for step (saturating adds held to +-127, the smallest two
// magnitudes and the row of the smallest, the sign product).
#include <immintrin.h>

#include "s2/ldpc_kernels.h"

namespace {

// A row is kS2LdpcRow lanes, handled 32 to a register.
constexpr int kVectors = kS2LdpcRow / 32;

// rows holds one kS2LdpcRow-byte row per edge e of the layer; v picks the 32-lane slice.
inline __m256i Load(const std::int8_t* rows, int e, int v) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + e * kS2LdpcRow) + v);
}
inline void Store(std::int8_t* rows, int e, int v, __m256i x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + e * kS2LdpcRow) + v, x);
}

// Offset min-sum in two passes per slice: the first finds each lane's two smallest extrinsic
// magnitudes, the edge of the smallest and the parity of the signs; the second writes the new
// messages and posteriors.
void UpdateLayer(std::int8_t* rows, std::int8_t* messages, int degree) {
    const __m256i floor = _mm256_set1_epi8(-kS2LdpcMax);
    const __m256i offset = _mm256_set1_epi8(kS2LdpcOffset);
    const __m256i one = _mm256_set1_epi8(1);
    for (int v = 0; v < kVectors; ++v) {
        __m256i min1 = _mm256_set1_epi8(kS2LdpcMinStart), min2 = min1, at = _mm256_setzero_si256(),
                sign = _mm256_setzero_si256();
        for (int e = 0; e < degree; ++e) {
            const __m256i posterior = Load(rows, e, v);
            // The clamp at -kS2LdpcMax keeps q off -128, whose absolute value does not fit in a
            // byte.
            const __m256i q = _mm256_max_epi8(_mm256_subs_epi8(posterior, Load(messages, e, v)), floor);
            const __m256i m = _mm256_abs_epi8(q);
            sign = _mm256_xor_si256(sign, q);
            // The compare is strict, so on a tie the earlier edge keeps the minimum.
            at = _mm256_blendv_epi8(at, _mm256_set1_epi8(static_cast<char>(e)), _mm256_cmpgt_epi8(min1, m));
            // This runs before min1 moves: with min1 = 5 and m = 3, min2 becomes min(min2, 5) and
            // then min1 becomes 3.
            min2 = _mm256_min_epi8(min2, _mm256_max_epi8(min1, m));
            min1 = _mm256_min_epi8(min1, m);
        }
        // Magnitudes are 0 .. 127, so unsigned saturation floors the offset result at 0.
        min1 = _mm256_subs_epu8(min1, offset);
        min2 = _mm256_subs_epu8(min2, offset);
        for (int e = 0; e < degree; ++e) {
            const __m256i posterior = Load(rows, e, v);
            // This is the same q as in pass one, because edge e's row and message are stored only
            // after it.
            const __m256i q = _mm256_max_epi8(_mm256_subs_epi8(posterior, Load(messages, e, v)), floor);
            // The edge that held the smallest gets the second smallest; every other edge gets the
            // smallest.
            const __m256i m = _mm256_blendv_epi8(min1, min2, _mm256_cmpeq_epi8(at, _mm256_set1_epi8(static_cast<char>(e))));
            // Negated where the other rows' signs multiply to minus: never zero, so SIGN keeps or negates.
            const __m256i r = _mm256_sign_epi8(m, _mm256_or_si256(_mm256_xor_si256(sign, q), one));
            Store(messages, e, v, r);
            // The new posterior is the extrinsic value plus the fresh message, saturated and
            // clamped as before.
            const __m256i updated = _mm256_max_epi8(_mm256_adds_epi8(q, r), floor);
            Store(rows, e, v, updated);
        }
    }
}

void PackSigns(const std::int8_t* values, std::size_t count, std::uint8_t* bits) {
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i))));
        // Little-endian: bit j of byte k holds the sign of value 8k + j.
        for (int k = 0; k < 4; ++k) bits[i / 8 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(mask >> (8 * k));
    }
    for (; i < count; i += 8)
        bits[i / 8] = static_cast<std::uint8_t>(_mm_movemask_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + i))));
}

}  // namespace

const S2LdpcKernels& Avx2S2LdpcKernels() {
    // Built once, on the first call.
    static const S2LdpcKernels kernels{UpdateLayer, PackSigns};
    return kernels;
}
