// The trellis kernels behind CViterbiDecoder, one set per code path, and the constants
// they share. Internal to decoder/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/kernel_tables.h"

enum class CodePath : int;

// One puncturing period seen from the channel: `slots` code bits X1 Y1 X2 Y2 ..., of which
// `kept` were sent. map[k] is the index among the sent values of slot k, -1 for a punctured
// slot; chunkMask marks the sent slots of chunkPeriods whole periods (as many as fit in 64).
struct PunctureShape {
    unsigned slots, kept;
    signed char map[16];
    unsigned chunkPeriods;
    std::uint64_t chunkMask;
};

struct DecoderKernels {
    // Runs `steps` input bits through the trellis. metrics: the 64 path metrics in state
    // order, which the kernel may offset all alike (only differences matter) to keep them in
    // range; soft: the depunctured X and Y values of each bit; decisions: one word per bit,
    // bit s set when state s kept its odd predecessor.
    void (*advance)(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions);
    // Puts the values of `periods` whole periods into their slots, 0 in the punctured ones.
    void (*depuncture)(const std::int8_t* in, std::size_t periods, const PunctureShape& shape, std::int8_t* out);
    // Follows the survivor of `state` from the end of decisions[0..steps) to the start and
    // writes the input bits of the first 8 * bytes steps, MSB first.
    void (*traceBack)(const std::uint64_t* decisions, std::size_t steps, unsigned state, std::size_t bytes,
                      std::uint8_t* out);
};

// The table for a path; the portable one where this CPU cannot run the path.
const DecoderKernels& DecoderKernelsFor(CodePath path);

VARDELIN_DECLARE_KERNEL_TABLES(Decoder)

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

// Traceback as a running word h whose low six bits are the state: going back one step shifts
// the decision bit in, h = 2h + d[t] bit (h mod 64). Bit 6 + i of h at step 8k then holds
// the input bit of step 8k + i, so byte k is those eight bits reversed.
struct ByteReversal {
    std::uint8_t of[256];
};
static constexpr ByteReversal MakeByteReversal() {
    ByteReversal r{};
    for (int b = 0; b < 256; ++b) {
        int v = 0;
        for (int i = 0; i < 8; ++i) v |= ((b >> i) & 1) << (7 - i);
        r.of[b] = static_cast<std::uint8_t>(v);
    }
    return r;
}
// Internal linkage: per-CPU objects keep their own copy rather than share a weak symbol.
constexpr ByteReversal kByteReversal = MakeByteReversal();

// Branch metrics of the 32 butterflies from one step's (X, Y) soft pair broadcast to every
// 16-bit lane, for the AVX2 kernel: lane j complements the bytes of the code bits it
// expects to be 1, PMADDUBSW against bytes of 1 adds the two signed bytes, and `ones` puts
// back the +1 that turns each complement into a negation.
struct BranchConstants {
    alignas(64) std::uint8_t flip[64];
    alignas(64) std::int16_t ones[32];
};
static constexpr BranchConstants MakeBranchConstants() {
    BranchConstants c{};
    for (int j = 0; j < 32; ++j) {
        const int x = kButterfly.bits[j] >> 1, y = kButterfly.bits[j] & 1;
        c.flip[2 * j] = x ? 0xFF : 0;
        c.flip[2 * j + 1] = y ? 0xFF : 0;
        c.ones[j] = static_cast<std::int16_t>(x + y);
    }
    return c;
}
constexpr BranchConstants kBranchConstants = MakeBranchConstants();
