// The portable trellis: one butterfly at a time, in plain C++.
#include <algorithm>

#include "viterbi_kernels.h"

namespace portable_viterbi {

void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    std::int16_t next[64];
    for (std::size_t t = 0; t < steps; ++t) {
        if (t % kRenormalizeSteps == 0) {
            const int offset = metrics[0];
            for (int s = 0; s < 64; ++s) metrics[s] = static_cast<std::int16_t>(metrics[s] - offset);
        }
        const int x = soft[2 * t], y = soft[2 * t + 1];
        const int branch[4] = {x + y, x - y, -x + y, -x - y};  // by expected bits X, Y
        std::uint64_t d = 0;
        for (int j = 0; j < 32; ++j) {
            const int b = branch[kButterfly.bits[j]];
            const int even = metrics[2 * j], odd = metrics[2 * j + 1];
            // into state j (input 0) and state j + 32 (input 1)
            const int a0 = even + b, a1 = odd - b;
            const int c0 = even - b, c1 = odd + b;
            next[j] = static_cast<std::int16_t>(std::max(a0, a1));
            next[j + 32] = static_cast<std::int16_t>(std::max(c0, c1));
            d |= std::uint64_t{a1 > a0} << j | std::uint64_t{c1 > c0} << (j + 32);
        }
        decisions[t] = d;
        std::copy(next, next + 64, metrics);
    }
}

}  // namespace portable_viterbi
