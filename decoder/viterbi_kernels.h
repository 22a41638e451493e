// The trellis kernels behind CViterbiDecoder, one set per code path. Internal to decoder/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/code_path.h"

struct ViterbiKernels {
    // Runs `steps` input bits through the trellis. metrics: the 64 path metrics in state
    // order, which the kernel may offset all alike (only differences matter) to keep them in
    // range; soft: the depunctured X and Y values of each bit; decisions: one word per bit,
    // bit s set when state s kept its odd predecessor.
    void (*advance)(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps,
                    std::uint64_t* decisions);
};

const ViterbiKernels& ViterbiKernelsFor(CodePath path);

namespace portable_viterbi {
void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions);
}

// The per-CPU kernel sets, present when the build targets x86-64.
const ViterbiKernels& Avx2ViterbiKernels();
const ViterbiKernels& Avx512ViterbiKernels();

// Metric range. Branch metrics lie in [-256, 256]; any state is reached from the best one in
// six bits, so metrics never spread by more than 6 * 512. Offsetting them every
// kRenormalizeSteps bits by the metric of state 0 keeps every value well inside int16.
inline constexpr std::size_t kRenormalizeSteps = 64;
// States other than 0 at the start: below anything a real path can reach in six bits.
inline constexpr std::int16_t kUnreachedMetric = -8192;

// Branch metric sign pattern: for the transition from state 2j with input 0, bit 1 is the
// expected X bit and bit 0 the expected Y bit (state bit 5 is the newest input bit: G1 = 171
// taps state bits 5, 4, 3, 0 and G2 = 133 bits 4, 3, 1, 0). The three other transitions of
// butterfly j (from 2j + 1, or into state j + 32) flip both bits or none: both generators
// tap the input and the bit six places earlier.
struct ButterflyTable {
    std::uint8_t bits[32];
};
// Internal linkage: per-CPU files include this header.
static constexpr ButterflyTable MakeButterflyTable() {
    ButterflyTable t{};
    for (int j = 0; j < 32; ++j) {
        const int p = 2 * j;
        t.bits[j] = static_cast<std::uint8_t>(__builtin_parity(p & 0x39) << 1 | __builtin_parity(p & 0x1B));
    }
    return t;
}
inline constexpr ButterflyTable kButterfly = MakeButterflyTable();
