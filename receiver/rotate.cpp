#include "receiver/rotate.h"

#include <algorithm>
#include <cmath>

void Rotate(const float* in, float* out, std::size_t n, double phase, double step) {
    const float si = static_cast<float>(std::cos(step)), sq = static_cast<float>(std::sin(step));
    for (std::size_t done = 0; done < n;) {
        const std::size_t take = std::min(n - done, kRotateBlock);
        const double angle = phase + static_cast<double>(done) * step;
        float ri = static_cast<float>(std::cos(angle)), rq = static_cast<float>(std::sin(angle));
        for (std::size_t k = done; k < done + take; ++k) {
            const float xi = in[2 * k], xq = in[2 * k + 1];
            out[2 * k] = xi * ri - xq * rq;
            out[2 * k + 1] = xi * rq + xq * ri;
            const float ti = ri * si - rq * sq;
            rq = ri * sq + rq * si;
            ri = ti;
        }
        done += take;
    }
}
