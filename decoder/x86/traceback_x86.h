// Traceback for x86-64, shared by the per-CPU kernel sets (base instructions only; internal
// linkage in each file that includes it). BT puts the decision bit of state h mod 64 in the
// carry and ADC shifts it in: two instructions of one cycle each per step.
#pragma once

#include "decoder/kernels.h"

namespace traceback_x86 {

static inline void Back(std::uint64_t& h, std::uint64_t decision) {
    __asm__("bt %[h], %[d]\n\tadc %[h], %[h]" : [h] "+r"(h) : [d] "r"(decision) : "cc");
}

// One survivor followed step by step: each step waits for the one before.
static inline void Serial(const std::uint64_t* decisions, std::size_t steps, unsigned state, std::size_t bytes,
                   std::uint8_t* out) {
    std::uint64_t h = state;
    std::size_t t = steps;
    while (t > 8 * bytes) Back(h, decisions[--t]);
    while (t > 0) {
        for (int i = 0; i < 8; ++i) Back(h, decisions[--t]);
        out[t / 8] = kByteReversal.of[(h >> 6) & 0xFF];
    }
}

constexpr std::size_t kChains = 4;
constexpr std::size_t kMaxBytes = 2048;  // longer tracebacks go step by step
constexpr std::size_t kMinBytes = 64;    // shorter ones too: too little to share out

}  // namespace traceback_x86

// The single survivor is a chain of dependent steps, so the bytes are shared out among four
// followers running side by side. Only the last starts from the given state; each other one
// starts from state 0 some way past its own bytes, and survivors from different states
// mostly merge within a few dozen steps. Then, from the last follower back to the first,
// the true state where a follower's bytes end (its successor's first) is followed again
// until it meets the state the follower had there, and the bytes up to that point are
// rewritten: the output is the one survivor's, exactly.
static void TraceBackX86(const std::uint64_t* decisions, std::size_t steps, unsigned state, std::size_t bytes,
                         std::uint8_t* out) {
    using namespace traceback_x86;
    if (bytes < kMinBytes || bytes > kMaxBytes) return Serial(decisions, steps, state, bytes, out);
    // Follower c writes bytes first[c] to first[c + 1] - 1; the last gets the remainder.
    const std::size_t share = bytes / kChains;
    std::size_t first[kChains + 1];
    for (std::size_t c = 0; c < kChains; ++c) first[c] = c * share;
    first[kChains] = bytes;
    // Every follower takes as many steps as the last: it starts that far past its first byte.
    const std::size_t length = steps - 8 * first[kChains - 1];
    std::uint8_t states[kMaxBytes];  // states[k]: the follower's state at step 8k
    const std::uint64_t* d0 = decisions + 8 * first[0];
    const std::uint64_t* d1 = decisions + 8 * first[1];
    const std::uint64_t* d2 = decisions + 8 * first[2];
    const std::uint64_t* d3 = decisions + 8 * first[3];
    static_assert(kChains == 4, "one register per follower below");
    std::uint64_t h0 = 0, h1 = 0, h2 = 0, h3 = state;
    std::size_t r = length;  // follower c is at step 8 first[c] + r
    while (r % 8 != 0) {
        --r;
        Back(h0, d0[r]);
        Back(h1, d1[r]);
        Back(h2, d2[r]);
        Back(h3, d3[r]);
    }
    // Follower c's byte at step 8 first[c] + r, once past its start-up steps.
    auto emit = [&](std::size_t c, std::uint64_t hc) {
        const std::size_t k = first[c] + r / 8;
        if (k < first[c + 1]) {
            out[k] = kByteReversal.of[(hc >> 6) & 0xFF];
            states[k] = static_cast<std::uint8_t>(hc & 63);
        }
    };
    while (r > 0) {
        for (int i = 0; i < 8; ++i) {
            --r;
            Back(h0, d0[r]);
            Back(h1, d1[r]);
            Back(h2, d2[r]);
            Back(h3, d3[r]);
        }
        emit(0, h0);
        emit(1, h1);
        emit(2, h2);
        emit(3, h3);
    }
    for (std::size_t c = kChains - 1; c-- > 0;) {
        std::uint64_t fix = states[first[c + 1]];
        for (std::size_t k = first[c + 1]; k-- > first[c];) {
            for (int i = 0; i < 8; ++i) Back(fix, decisions[8 * k + 7 - i]);
            out[k] = kByteReversal.of[(fix >> 6) & 0xFF];
            if ((fix & 63) == states[k]) break;
            states[k] = static_cast<std::uint8_t>(fix & 63);
        }
    }
}
