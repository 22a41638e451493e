// The convolutional code and I/Q packing with BMI2: X and Y of 64 input bits at once,
// bit interleaving by PDEP and puncturing by PEXT. Internal to the x86 kernel files,
// each of which compiles its own copy with its own instruction set.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstring>

#include "conv_encoder.h"
#include "kernels.h"

namespace {
namespace bmi2 {

constexpr std::uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;   // where X bits go: I, the high bit of a pair
constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;  // Y bits: Q

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void StoreBigEndian64(std::uint64_t v, std::uint8_t* p) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline std::size_t EncodeSlowly(ConvState& s, std::uint8_t b, RateCode rate, std::uint8_t* out) {
    const EncodedBits e = EncodeByteOn(s, b, rate);
    return AppendIqPairs(s, e.i, e.q, e.count, out);
}

// Rate 1/2 with nothing pending: 8 input bytes give 64 X and 64 Y bits, 16 output bytes.
inline std::size_t EncodeHalfRate(ConvState& s, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::size_t i = 0, written = 0;
    while (i < n && (s.p != 0 || s.iqPairs != 0)) written += EncodeSlowly(s, in[i++], kRate1_2, out + written);
    std::uint64_t prev = s.r;  // earlier bits, newest in bit 0
    for (; i + 8 <= n; i += 8, written += 16) {
        const std::uint64_t w = LoadBigEndian64(in + i);
        const std::uint64_t w1 = (w >> 1) | (prev << 63), w2 = (w >> 2) | (prev << 62);
        const std::uint64_t w3 = (w >> 3) | (prev << 61), w5 = (w >> 5) | (prev << 59);
        const std::uint64_t w6 = (w >> 6) | (prev << 58);
        const std::uint64_t x = w ^ w1 ^ w2 ^ w3 ^ w6;  // G1 = 171
        const std::uint64_t y = w ^ w2 ^ w3 ^ w5 ^ w6;  // G2 = 133
        StoreBigEndian64(_pdep_u64(x >> 32, kOddBits) | _pdep_u64(y >> 32, kEvenBits), out + written);
        StoreBigEndian64(_pdep_u64(x & 0xFFFFFFFFu, kOddBits) | _pdep_u64(y & 0xFFFFFFFFu, kEvenBits),
                         out + written + 8);
        prev = w;
    }
    s.r = static_cast<std::uint32_t>(prev);
    for (; i < n; ++i) written += EncodeSlowly(s, in[i], kRate1_2, out + written);
    return written;
}

// A punctured rate as the code bits it keeps of one period, X1 Y1 X2 Y2 ... in time order.
struct Puncturing {
    std::uint32_t period = 0;     // input bits per period
    std::uint32_t keptBits = 0;   // code bits kept per period (two per symbol)
    std::array<std::uint64_t, 11> keep{};  // keep[n]: n whole periods, the earliest at bit 63
};

inline Puncturing MakePuncturing(const char* pattern) {
    Puncturing t;
    const std::size_t len = std::strlen(pattern);
    t.period = static_cast<std::uint32_t>(len / 2);
    for (std::size_t c = 0; c < len; ++c) t.keptBits += pattern[c] == '1';
    for (std::size_t n = 0; n < t.keep.size() && 2 * t.period * n <= 64; ++n)
        for (std::size_t b = 0; b < 2 * t.period * n; ++b)
            if (pattern[b % len] == '1') t.keep[n] |= 1ull << (63 - b);
    return t;
}

inline const Puncturing* PuncturingFor(RateCode rate) {
    static const Puncturing k2_3 = MakePuncturing(PuncturePattern(kRate2_3));
    static const Puncturing k3_4 = MakePuncturing(PuncturePattern(kRate3_4));
    static const Puncturing k5_6 = MakePuncturing(PuncturePattern(kRate5_6));
    static const Puncturing k7_8 = MakePuncturing(PuncturePattern(kRate7_8));
    switch (rate) {
    case kRate2_3: return &k2_3;
    case kRate3_4: return &k3_4;
    case kRate5_6: return &k5_6;
    case kRate7_8: return &k7_8;
    default: return nullptr;
    }
}

// Punctured rates, three input bytes a step: the pending bits and the 24 new ones hold
// whole periods, whose code bits are interleaved by PDEP and thinned by PEXT.
inline std::size_t EncodePunctured(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate,
                                   std::uint8_t* out) {
    const Puncturing& t = *PuncturingFor(rate);
    std::size_t i = 0, written = 0;
    // Many bits pending (left by unknown rate codes): one byte consumes them.
    while (i < n && s.p > 6) written += EncodeSlowly(s, in[i++], rate, out + written);
    // Each step stores eight bytes at once; keep well inside the 2n + 2 bytes of out.
    if (i + 12 <= n) {
        std::uint64_t r = s.r, acc = s.iqBits;
        std::uint32_t p = s.p, bits = 2 * s.iqPairs;
        for (; i + 12 <= n; i += 3) {
            const std::uint64_t v = (r << 24) | (std::uint64_t{in[i]} << 16) | (std::uint64_t{in[i + 1]} << 8) | in[i + 2];
            const std::uint32_t live = p + 24;
            const std::uint32_t periods = live / t.period, used = periods * t.period;
            p = live - used;
            const std::uint64_t x = v ^ (v >> 1) ^ (v >> 2) ^ (v >> 3) ^ (v >> 6);
            const std::uint64_t y = v ^ (v >> 2) ^ (v >> 3) ^ (v >> 5) ^ (v >> 6);
            // The used bits, earliest at bit 31.
            const std::uint64_t xu = static_cast<std::uint32_t>((x >> p) << (32 - used));
            const std::uint64_t yu = static_cast<std::uint32_t>((y >> p) << (32 - used));
            const std::uint64_t z = _pdep_u64(xu, kOddBits) | _pdep_u64(yu, kEvenBits);
            const std::uint32_t kept = periods * t.keptBits;
            acc = (acc << kept) | _pext_u64(z, t.keep[periods]);
            bits += kept;
            StoreBigEndian64(acc << (64 - bits), out + written);
            written += bits / 8;
            bits %= 8;
            acc &= (1ull << bits) - 1;
            r = v;
        }
        s.r = static_cast<std::uint32_t>(r);
        s.p = p;
        s.iqBits = static_cast<std::uint32_t>(acc);
        s.iqPairs = bits / 2;
    }
    for (; i < n; ++i) written += EncodeSlowly(s, in[i], rate, out + written);
    return written;
}

inline std::size_t EncodeIq(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate, std::uint8_t* out) {
    if (rate == kRate1_2) return EncodeHalfRate(s, in, n, out);
    if (PuncturingFor(rate)) return EncodePunctured(s, in, n, rate, out);
    return portable::EncodeIq(s, in, n, rate, out);
}

}  // namespace bmi2
}  // namespace
