// Shaping kernels for x86-64 with AVX2 (compiled with -mavx2 -mbmi, run only
// where the CPU has them). Eight floats (four complex samples) a step.
#include "modem/symbol_block.h"
#include "modem/x86/shape_loop.h"

namespace {

inline __m256 Sum8(const Rows& r, int f) {
    const __m256 a = _mm256_add_ps(_mm256_loadu_ps(r.i[0] + f), _mm256_loadu_ps(r.q[0] + f));
    const __m256 b = _mm256_add_ps(_mm256_loadu_ps(r.i[1] + f), _mm256_loadu_ps(r.q[1] + f));
    const __m256 c = _mm256_add_ps(_mm256_loadu_ps(r.i[2] + f), _mm256_loadu_ps(r.q[2] + f));
    return _mm256_add_ps(_mm256_add_ps(a, b), c);
}
inline __m128 Sum4(const Rows& r, int f) {
    const __m128 a = _mm_add_ps(_mm_loadu_ps(r.i[0] + f), _mm_loadu_ps(r.q[0] + f));
    const __m128 b = _mm_add_ps(_mm_loadu_ps(r.i[1] + f), _mm_loadu_ps(r.q[1] + f));
    const __m128 c = _mm_add_ps(_mm_loadu_ps(r.i[2] + f), _mm_loadu_ps(r.q[2] + f));
    return _mm_add_ps(_mm_add_ps(a, b), c);
}
inline float Sum1(const Rows& r, int f) {
    return (r.i[0][f] + r.i[1][f] + r.i[2][f]) + (r.q[0][f] + r.q[1][f] + r.q[2][f]);
}

// Stores of 8, 4 and 1 floats in each format; the integer ones round to nearest even and
// saturate.
struct Cf32 {
    using Out = float;
    static void Put8(float* o, __m256 v) { _mm256_storeu_ps(o, v); }
    static void Put4(float* o, __m128 v) { _mm_storeu_ps(o, v); }
    static void Put1(float* o, float v) { *o = v; }
};
struct Cs16 {
    using Out = std::int16_t;
    static void Put8(std::int16_t* o, __m256 v) {
        const __m256i w = _mm256_cvtps_epi32(v);
        const __m128i p = _mm_packs_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), p);
    }
    static void Put4(std::int16_t* o, __m128 v) {
        const __m128i w = _mm_cvtps_epi32(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packs_epi32(w, w));
    }
    static void Put1(std::int16_t* o, float v) {
        const __m128i w = _mm_cvtps_epi32(_mm_set_ss(v));
        *o = static_cast<std::int16_t>(_mm_cvtsi128_si32(_mm_packs_epi32(w, w)));
    }
};
struct Cs8 {
    using Out = std::int8_t;
    static void Put8(std::int8_t* o, __m256 v) {
        const __m256i w = _mm256_cvtps_epi32(v);
        const __m128i p = _mm_packs_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packs_epi16(p, p));
    }
    static void Put4(std::int8_t* o, __m128 v) {
        const __m128i w = _mm_cvtps_epi32(v);
        const __m128i p = _mm_packs_epi16(_mm_packs_epi32(w, w), _mm_setzero_si128());
        const int bytes = _mm_cvtsi128_si32(p);
        __builtin_memcpy(o, &bytes, 4);
    }
    static void Put1(std::int8_t* o, float v) {
        const __m128i w = _mm_cvtps_epi32(_mm_set_ss(v));
        const __m128i p = _mm_packs_epi16(_mm_packs_epi32(w, w), _mm_setzero_si128());
        *o = static_cast<std::int8_t>(_mm_cvtsi128_si32(p));
    }
};

template <typename Store>
struct Writer {
    using Out = typename Store::Out;
    static void Period(const Rows& r, int row, Out* out) {
        int f = 0;
        for (; f + 8 <= row; f += 8) Store::Put8(out + f, Sum8(r, f));
        if (f + 4 <= row) {
            Store::Put4(out + f, Sum4(r, f));
            f += 4;
        }
        for (; f < row; ++f) Store::Put1(out + f, Sum1(r, f));
    }
};

}  // namespace

const ModemKernels& Avx2ModemKernels() {
    static const ModemKernels kernels = {ShapeAny<Writer<Cf32>>, ShapeAny<Writer<Cs16>>, ShapeAny<Writer<Cs8>>,
                                         ShapeSymbolBlock, ShapeSymbolBlockMirrored2};
    return kernels;
}
