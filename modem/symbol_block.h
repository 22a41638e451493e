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
constexpr std::size_t kSymbolBlock = 32;
constexpr int kSymbolTaps = 24;

// The sums as vectors of the compiler's, as wide as the instruction set this file is built
// for (the compiler splits a wider one badly), added to tap after tap: the same order in
// every lane on every path.
#if defined(__AVX512F__)
constexpr std::size_t kSymbolLanes = 16;
#elif defined(__AVX__)
constexpr std::size_t kSymbolLanes = 8;
#else
constexpr std::size_t kSymbolLanes = 4;
#endif
typedef float SymbolLanes __attribute__((vector_size(kSymbolLanes * sizeof(float))));
constexpr std::size_t kSymbolVectors = kSymbolBlock / kSymbolLanes;
// Vectors of symbols summed side by side: with I and Q and two phases, eight sums in flight,
// enough that the adds, each waiting on the one before in its sum, keep the units busy.
constexpr std::size_t kGroupVectors = 2;
static_assert(kSymbolVectors % kGroupVectors == 0);

// Phases p .. p + kPhases - 1 of the kGroupVectors vectors of symbols from vector v0: the
// window's values read once for all of them.
template <int kPhases>
inline void ShapeGroup(const float* rows, int sps, int p, const float* i, const float* q, std::size_t v0, float* out) {
    SymbolLanes ai[kPhases][kGroupVectors] = {}, aq[kPhases][kGroupVectors] = {};
    for (int j = 0; j < kSymbolTaps; ++j) {
        float t[kPhases];
        for (int k = 0; k < kPhases; ++k) t[k] = rows[(p + k) * kSymbolTaps + j];
        for (std::size_t g = 0; g < kGroupVectors; ++g) {
            SymbolLanes xi, xq;
            __builtin_memcpy(&xi, i + j + (v0 + g) * kSymbolLanes, sizeof xi);
            __builtin_memcpy(&xq, q + j + (v0 + g) * kSymbolLanes, sizeof xq);
            for (int k = 0; k < kPhases; ++k) {
                ai[k][g] += t[k] * xi;
                aq[k][g] += t[k] * xq;
            }
        }
    }
    for (int k = 0; k < kPhases; ++k)
        for (std::size_t g = 0; g < kGroupVectors; ++g)
            for (std::size_t l = 0; l < kSymbolLanes; ++l) {
                const std::size_t symbol = (v0 + g) * kSymbolLanes + l;
                out[2 * (symbol * static_cast<std::size_t>(sps) + static_cast<std::size_t>(p + k))] = ai[k][g][l];
                out[2 * (symbol * static_cast<std::size_t>(sps) + static_cast<std::size_t>(p + k)) + 1] = aq[k][g][l];
            }
}

inline void ShapeSymbolBlock(const float* rows, int sps, const float* i, const float* q, float* out) {
    for (std::size_t v0 = 0; v0 < kSymbolVectors; v0 += kGroupVectors) {
        int p = 0;
        for (; p + 2 <= sps; p += 2) ShapeGroup<2>(rows, sps, p, i, q, v0, out);
        if (p < sps) ShapeGroup<1>(rows, sps, p, i, q, v0, out);
    }
}

// Two samples per symbol where each phase's taps mirror: phase 0, at the symbol's own time,
// has 23 taps mirrored about tap 11 (tap 23 is zero: its time lies outside the span), and
// phase 1, half a period on, 24 taps mirrored about 11.5. The symbols under a tap and its
// mirror are added first, then multiplied once: a quarter fewer operations. The order is
// fixed here, the same on every path.
constexpr int kMirroredPairs = kSymbolTaps / 2;  // 12

inline bool MirroredRows2(const float* rows) {
    const float* r0 = rows;
    const float* r1 = rows + kSymbolTaps;
    if (r0[kSymbolTaps - 1] != 0.0f) return false;
    for (int j = 0; j < kMirroredPairs; ++j)
        if (r0[j] != r0[kSymbolTaps - 2 - j] || r1[j] != r1[kSymbolTaps - 1 - j]) return false;
    return true;
}

// One sample of phase p (0 or 1) in the same order, for the samples outside whole blocks.
inline float MirroredSample2(const float* rows, int p, const float* x) {
    const float* r = rows + p * kSymbolTaps;
    float a = p == 0 ? r[kMirroredPairs - 1] * x[kMirroredPairs - 1] : 0.0f;
    // Tap j's mirror: 22 - j in phase 0, 23 - j in phase 1.
    for (int j = 0; j < kMirroredPairs - 1 + p; ++j) a += r[j] * (x[j] + x[kSymbolTaps - 2 + p - j]);
    return a;
}

inline void ShapeSymbolBlockMirrored2(const float* rows, const float* i, const float* q, float* out) {
    const float* r0 = rows;
    const float* r1 = rows + kSymbolTaps;
    for (std::size_t v0 = 0; v0 < kSymbolVectors; v0 += kGroupVectors) {
        SymbolLanes a0i[kGroupVectors], a0q[kGroupVectors], a1i[kGroupVectors] = {}, a1q[kGroupVectors] = {};
        const auto load = [&](const float* x, int j, std::size_t g) {
            SymbolLanes v;
            __builtin_memcpy(&v, x + j + (v0 + g) * kSymbolLanes, sizeof v);
            return v;
        };
        for (std::size_t g = 0; g < kGroupVectors; ++g) {
            a0i[g] = r0[kMirroredPairs - 1] * load(i, kMirroredPairs - 1, g);
            a0q[g] = r0[kMirroredPairs - 1] * load(q, kMirroredPairs - 1, g);
        }
        for (int j = 0; j < kMirroredPairs; ++j)
            for (std::size_t g = 0; g < kGroupVectors; ++g) {
                const SymbolLanes xi = load(i, j, g), xq = load(q, j, g);
                a1i[g] += r1[j] * (xi + load(i, kSymbolTaps - 1 - j, g));
                a1q[g] += r1[j] * (xq + load(q, kSymbolTaps - 1 - j, g));
                if (j < kMirroredPairs - 1) {
                    a0i[g] += r0[j] * (xi + load(i, kSymbolTaps - 2 - j, g));
                    a0q[g] += r0[j] * (xq + load(q, kSymbolTaps - 2 - j, g));
                }
            }
        for (std::size_t g = 0; g < kGroupVectors; ++g)
            for (std::size_t l = 0; l < kSymbolLanes; ++l) {
                float* o = out + 4 * ((v0 + g) * kSymbolLanes + l);
                o[0] = a0i[g][l];
                o[1] = a0q[g][l];
                o[2] = a1i[g][l];
                o[3] = a1q[g][l];
            }
    }
}

}  // namespace
