// Exact arithmetic on non-negative rationals, for the retimer's timeline: 27 MHz ticks times
// packet counts over symbol rates outgrow 64 bits, and a rounding that drifted would move
// packets and PCRs on long streams. Internal to ts/.
#pragma once

#include <cstdint>

namespace ts_exact {

using u128 = unsigned __int128;
using i128 = __int128;

inline u128 Gcd(u128 a, u128 b) {
    while (b != 0) {
        // Once both fit in 64 bits the processor divides: a 128-bit remainder is a library call.
        if ((a >> 64) == 0 && (b >> 64) == 0) {
            auto x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(b);
            while (y != 0) {
                const std::uint64_t r = x % y;
                x = y;
                y = r;
            }
            return x;
        }
        const u128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// num / den, den > 0, kept reduced.
struct Ratio {
    u128 num = 0;
    u128 den = 1;
};

inline Ratio Reduced(u128 num, u128 den) {
    const u128 g = Gcd(num, den);
    return g > 1 ? Ratio{num / g, den / g} : Ratio{num, den};
}

inline Ratio Whole(u128 n) { return Ratio{n, 1}; }

inline Ratio Sum(const Ratio& a, const Ratio& b) {
    const u128 g = Gcd(a.den, b.den);
    const u128 da = a.den / g, db = b.den / g;
    return Reduced(a.num * db + b.num * da, da * b.den);
}

inline Ratio Times(const Ratio& a, u128 k) {
    const u128 g = Gcd(k, a.den);
    return Reduced(a.num * (k / g), a.den / g);
}

// a / b, b > 0.
inline Ratio Quotient(const Ratio& a, const Ratio& b) {
    const u128 g1 = Gcd(a.num, b.num), g2 = Gcd(a.den, b.den);
    return Reduced((a.num / g1) * (b.den / g2), (a.den / g2) * (b.num / g1));
}

// a/b <= c/d for b, d > 0, without forming a product: compares the continued fractions.
inline bool LessOrEqual(u128 a, u128 b, u128 c, u128 d) {
    for (;;) {
        const u128 qa = a / b, qc = c / d;
        if (qa != qc) return qa < qc;
        const u128 ra = a % b, rc = c % d;
        if (ra == 0) return true;
        if (rc == 0) return false;
        // ra/b <= rc/d exactly when d/rc <= b/ra.
        const u128 oldB = b;
        a = d, b = rc, c = oldB, d = ra;
    }
}

// round(a - b) = floor(a - b + 1/2), halves up, taking whole parts apart first so that no
// product outgrows 128 bits.
inline std::int64_t RoundedDifference(const Ratio& a, const Ratio& b) {
    const u128 wa = a.num / a.den, fa = a.num % a.den;
    const u128 wb = b.num / b.den, fb = b.num % b.den;
    // fa/a.den - fb/b.den over a.den x b.den lies in (-1, 1).
    const u128 p = fa * b.den, q = fb * a.den, h = a.den * b.den;
    int carry = 0;
    if (2 * p >= 2 * q + h)
        carry = 1;
    else if (2 * q > 2 * p + h)
        carry = -1;
    return static_cast<std::int64_t>(static_cast<i128>(wa) - static_cast<i128>(wb) + carry);
}

}  // namespace ts_exact
