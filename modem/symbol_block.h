// The inner loop of CSymbolModulator at an integer rate, shared by every code path's kernel
// file: each file builds its own copy (internal linkage) with its own instruction set, and
// the same order of operations (the per-CPU files are built without fused multiply-adds), so
// that all paths give the same floats.
#pragma once

#include <cstddef>

namespace {

// kSymbolBlock symbol periods of sps samples each. rows: [sps][24] taps, the tap on symbol
// base - 11 + j at j; i, q: the window from symbol base - 11 (kSymbolBlock + 23 values);
// out: kSymbolBlock x sps complex samples in time order, I then Q, in filter units. Each
// tap meets kSymbolBlock symbols in a row: independent sums the compiler keeps in vectors.
constexpr std::size_t kSymbolBlock = 16;
constexpr int kSymbolTaps = 24;

// The kSymbolBlock sums as vectors of the compiler's, as wide as the instruction set this
// file is built for (the compiler splits a wider one badly), added to tap after tap: the same
// order in every lane on every path.
#if defined(__AVX512F__)
constexpr std::size_t kSymbolLanes = 16;
#elif defined(__AVX__)
constexpr std::size_t kSymbolLanes = 8;
#else
constexpr std::size_t kSymbolLanes = 4;
#endif
typedef float SymbolLanes __attribute__((vector_size(kSymbolLanes * sizeof(float))));
constexpr std::size_t kSymbolVectors = kSymbolBlock / kSymbolLanes;

inline void ShapeComponent(const float* taps, const float* x, float* sums) {
    SymbolLanes acc[kSymbolVectors] = {};
    for (int j = 0; j < kSymbolTaps; ++j)
        for (std::size_t v = 0; v < kSymbolVectors; ++v) {
            SymbolLanes a;
            __builtin_memcpy(&a, x + j + v * kSymbolLanes, sizeof a);
            acc[v] += taps[j] * a;
        }
    __builtin_memcpy(sums, acc, sizeof acc);
}

inline void ShapeSymbolBlock(const float* rows, int sps, const float* i, const float* q, float* out) {
    for (int p = 0; p < sps; ++p) {
        float ai[kSymbolBlock], aq[kSymbolBlock];
        ShapeComponent(rows + p * kSymbolTaps, i, ai);
        ShapeComponent(rows + p * kSymbolTaps, q, aq);
        for (std::size_t l = 0; l < kSymbolBlock; ++l) {
            out[2 * (l * sps + p)] = ai[l];
            out[2 * (l * sps + p) + 1] = aq[l];
        }
    }
}

}  // namespace
