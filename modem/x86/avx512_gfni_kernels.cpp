// Shaping kernels for x86-64 with AVX-512 (F, BW, VL) and BMI2 (compiled with the
// AVX-512 flags, run only where the CPU has them). Sixteen floats (eight complex samples)
// a step, the remainder of a symbol period under a mask: any sps without a scalar tail.
#include "modem/symbol_block.h"
#include "modem/x86/shape_loop.h"

namespace {

inline __m512 Sum16(const Rows& r, int f, __mmask16 m) {
    const __m512 a = _mm512_add_ps(_mm512_maskz_loadu_ps(m, r.i[0] + f), _mm512_maskz_loadu_ps(m, r.q[0] + f));
    const __m512 b = _mm512_add_ps(_mm512_maskz_loadu_ps(m, r.i[1] + f), _mm512_maskz_loadu_ps(m, r.q[1] + f));
    const __m512 c = _mm512_add_ps(_mm512_maskz_loadu_ps(m, r.i[2] + f), _mm512_maskz_loadu_ps(m, r.q[2] + f));
    return _mm512_add_ps(_mm512_add_ps(a, b), c);
}
inline __m256 Sum8(const Rows& r, int f, __mmask8 m) {
    const __m256 a = _mm256_add_ps(_mm256_maskz_loadu_ps(m, r.i[0] + f), _mm256_maskz_loadu_ps(m, r.q[0] + f));
    const __m256 b = _mm256_add_ps(_mm256_maskz_loadu_ps(m, r.i[1] + f), _mm256_maskz_loadu_ps(m, r.q[1] + f));
    const __m256 c = _mm256_add_ps(_mm256_maskz_loadu_ps(m, r.i[2] + f), _mm256_maskz_loadu_ps(m, r.q[2] + f));
    return _mm256_add_ps(_mm256_add_ps(a, b), c);
}

// Four floats (two samples: a symbol period at 2 samples per symbol) unmasked: masked loads
// of so few floats cost more than they save.
inline __m128 Sum4(const Rows& r, int f) {
    const __m128 a = _mm_add_ps(_mm_loadu_ps(r.i[0] + f), _mm_loadu_ps(r.q[0] + f));
    const __m128 b = _mm_add_ps(_mm_loadu_ps(r.i[1] + f), _mm_loadu_ps(r.q[1] + f));
    const __m128 c = _mm_add_ps(_mm_loadu_ps(r.i[2] + f), _mm_loadu_ps(r.q[2] + f));
    return _mm_add_ps(_mm_add_ps(a, b), c);
}

// Masked stores of 16 and 8 floats in each format, and plain ones of 4; the integer ones round to nearest even
// and saturate. (The zero-masking forms with a full mask: GCC 12 warns on the plain ones.)
struct Cf32 {
    using Out = float;
    static void Put16(float* o, __m512 v, __mmask16 m) { _mm512_mask_storeu_ps(o, m, v); }
    static void Put8(float* o, __m256 v, __mmask8 m) { _mm256_mask_storeu_ps(o, m, v); }
    static void Put4(float* o, __m128 v) { _mm_storeu_ps(o, v); }
};
struct Cs16 {
    using Out = std::int16_t;
    static void Put16(std::int16_t* o, __m512 v, __mmask16 m) {
        _mm256_mask_storeu_epi16(o, m, _mm512_maskz_cvtsepi32_epi16(0xFFFF, _mm512_maskz_cvtps_epi32(0xFFFF, v)));
    }
    static void Put8(std::int16_t* o, __m256 v, __mmask8 m) {
        _mm_mask_storeu_epi16(o, m, _mm256_maskz_cvtsepi32_epi16(0xFF, _mm256_maskz_cvtps_epi32(0xFF, v)));
    }
    static void Put4(std::int16_t* o, __m128 v) {
        const __m128i w = _mm_cvtps_epi32(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packs_epi32(w, w));
    }
};
struct Cs8 {
    using Out = std::int8_t;
    static void Put16(std::int8_t* o, __m512 v, __mmask16 m) {
        _mm_mask_storeu_epi8(o, m, _mm512_maskz_cvtsepi32_epi8(0xFFFF, _mm512_maskz_cvtps_epi32(0xFFFF, v)));
    }
    static void Put8(std::int8_t* o, __m256 v, __mmask8 m) {
        _mm_mask_storeu_epi8(o, m, _mm256_maskz_cvtsepi32_epi8(0xFF, _mm256_maskz_cvtps_epi32(0xFF, v)));
    }
    static void Put4(std::int8_t* o, __m128 v) {
        const __m128i w = _mm_cvtps_epi32(v);
        const __m128i p = _mm_packs_epi16(_mm_packs_epi32(w, w), _mm_setzero_si128());
        const int bytes = _mm_cvtsi128_si32(p);
        __builtin_memcpy(o, &bytes, 4);
    }
};

template <typename Store>
struct Writer {
    using Out = typename Store::Out;
    static void Period(const Rows& r, int row, Out* out) {
        if (row == 4) return Store::Put4(out, Sum4(r, 0));
        const int whole = row & ~15, rest = row & 15;
        for (int f = 0; f < whole; f += 16) Store::Put16(out + f, Sum16(r, f, 0xFFFF), 0xFFFF);
        if (rest > 8) {
            const auto tail = static_cast<__mmask16>((1u << rest) - 1);
            Store::Put16(out + whole, Sum16(r, whole, tail), tail);
        } else if (rest > 0) {
            const auto tail = static_cast<__mmask8>((1u << rest) - 1);
            Store::Put8(out + whole, Sum8(r, whole, tail), tail);
        }
    }
};

}  // namespace

const ModemKernels& Avx512GfniModemKernels() {
    static const ModemKernels kernels = {ShapeAny<Writer<Cf32>>, ShapeAny<Writer<Cs16>>, ShapeAny<Writer<Cs8>>,
                                         ShapeSymbolBlock, ShapeSymbolBlockMirrored2};
    return kernels;
}
