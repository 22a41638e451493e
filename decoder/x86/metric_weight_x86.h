// MetricWeight (decoder/soft.h) on sixteen soft values at once, for the per-CPU kernel sets
// (AVX2 at least; internal linkage in each file that includes it). PMULHRSW rounds exactly
// as MetricWeight does: (v * scale + 2^14) >> 15.
#pragma once

#include <immintrin.h>

#include "decoder/soft.h"

static inline __m128i MetricWeights16(__m128i soft) {
    const __m256i wide = _mm256_mulhrs_epi16(_mm256_cvtepi8_epi16(soft), _mm256_set1_epi16(kMetricScale));
    const __m128i w = _mm_packs_epi16(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return _mm_max_epi8(_mm_min_epi8(w, _mm_set1_epi8(kMetricLimit)), _mm_set1_epi8(-kMetricLimit));
}
