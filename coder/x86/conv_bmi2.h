// The convolutional code and I/Q packing with BMI2: X and Y of 64 input bits at once,
// bit interleaving by PDEP and puncturing by PEXT. Internal to the x86 kernel files,
// each of which compiles its own copy with its own instruction set: everything here has
// internal linkage.
#pragma once

#include <immintrin.h>

#include "coder/conv_step.h"
#include "coder/x86/big_endian.h"
#include "coder/portable_kernels.h"
#include "coder/puncturing.h"

namespace {
namespace bmi2 {

constexpr std::uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;   // where X bits go: I, the high bit of a pair
constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;  // Y bits: Q

inline std::size_t EncodeSlowly(ConvState& s, std::uint8_t b, RateCode rate, std::uint8_t* out) {
    const EncodedBits e = EncodeByteOn(s, b, rate);
    return AppendIqPairs(s, e.i, e.q, e.count, out);
}

// The rate-1/2 bytes of n input bytes (n a multiple of 8) after the bits prev (newest in
// bit 0): 8 input bytes give 64 X and 64 Y bits, 16 output bytes. Returns the last 64
// input bits.
inline std::uint64_t HalfRateBytes(const std::uint8_t* in, std::size_t n, std::uint64_t prev, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; i += 8, out += 16) {
        const std::uint64_t w = LoadBigEndian64(in + i);
        const std::uint64_t w1 = (w >> 1) | (prev << 63), w2 = (w >> 2) | (prev << 62);
        const std::uint64_t w3 = (w >> 3) | (prev << 61), w5 = (w >> 5) | (prev << 59);
        const std::uint64_t w6 = (w >> 6) | (prev << 58);
        const std::uint64_t x = w ^ w1 ^ w2 ^ w3 ^ w6;  // G1 = 171
        const std::uint64_t y = w ^ w2 ^ w3 ^ w5 ^ w6;  // G2 = 133
        StoreBigEndian64(_pdep_u64(x >> 32, kOddBits) | _pdep_u64(y >> 32, kEvenBits), out);
        StoreBigEndian64(_pdep_u64(x & 0xFFFFFFFFu, kOddBits) | _pdep_u64(y & 0xFFFFFFFFu, kEvenBits), out + 8);
        prev = w;
    }
    return prev;
}

// Rate 1/2: once nothing is pending, whole output bytes.
inline std::size_t EncodeHalfRate(ConvState& s, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::size_t i = 0, written = 0;
    while (i < n && (s.p != 0 || s.iqPairs != 0)) written += EncodeSlowly(s, in[i++], kRate1_2, out + written);
    const std::size_t whole = (n - i) / 8 * 8;
    if (whole > 0) {
        s.r = static_cast<std::uint32_t>(HalfRateBytes(in + i, whole, s.r, out + written));
        i += whole;
        written += 2 * whole;
    }
    for (; i < n; ++i) written += EncodeSlowly(s, in[i], kRate1_2, out + written);
    return written;
}

// Punctured rates, three input bytes a step: the pending bits and the 24 new ones hold
// whole periods, whose code bits are interleaved by PDEP and thinned by PEXT.
inline std::size_t EncodePunctured(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate,
                                   std::uint8_t* out) {
    const PeriodMasks& t = *PeriodMasksFor(rate);
    std::size_t i = 0, written = 0;
    // Many bits pending (left by unknown rate codes): one byte consumes them.
    while (i < n && s.p > 6) written += EncodeSlowly(s, in[i++], rate, out + written);
    // Each step stores eight bytes at once; keep well inside the 2n + 2 bytes of out.
    if (i + 12 <= n) {
        std::uint64_t r = s.r, acc = s.iqBits;
        std::uint32_t p = s.p, bits = 2 * s.iqPairs;
        for (; i + 12 <= n; i += 3) {
            const std::uint64_t v =
                (r << 24) | (std::uint64_t{in[i]} << 16) | (std::uint64_t{in[i + 1]} << 8) | in[i + 2];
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

// Punctured rates over the rate-1/2 bytes: those of a round of input, then PEXT over
// 64-bit words of them, each holding whole repeats of the pattern and at most 32 kept bits.
constexpr std::size_t kRound = 840;  // input bytes; their 1680 code bytes hold whole words

inline std::size_t EncodePuncturedRounds(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate,
                                         std::uint8_t* out) {
    const WordMask& t = *WordMaskFor(rate);
    std::size_t i = 0, written = 0;
    // Start on a period boundary (at 2/3, bits left pending by another rate may never
    // line up: the three-byte steps take those).
    for (int k = 0; k < 8 && i < n && s.p != 0; ++k) written += EncodeSlowly(s, in[i++], rate, out + written);
    if (s.p == 0 && n - i >= kRound) {
        std::uint8_t code[2 * kRound + 8];
        std::uint64_t acc = s.iqBits;
        std::uint32_t bits = 2 * s.iqPairs;
        for (; i + kRound <= n; i += kRound) {
            s.r = static_cast<std::uint32_t>(HalfRateBytes(in + i, kRound, s.r, code));
            for (std::size_t c = 0; c < 2 * kRound; c += t.wordBytes) {
                acc = (acc << t.keptBits) | _pext_u64(LoadBigEndian64(code + c), t.keep);
                bits += t.keptBits;
                if (bits >= 32) {  // below 64 bits: the word never overflows
                    bits -= 32;
                    const std::uint32_t whole = __builtin_bswap32(static_cast<std::uint32_t>(acc >> bits));
                    __builtin_memcpy(out + written, &whole, 4);
                    written += 4;
                }
            }
        }
        for (; bits >= 8; bits -= 8) out[written++] = static_cast<std::uint8_t>(acc >> (bits - 8));
        s.iqBits = static_cast<std::uint32_t>(acc & ((1u << bits) - 1));
        s.iqPairs = bits / 2;
    }
    return written + EncodePunctured(s, in + i, n - i, rate, out + written);
}

inline std::size_t EncodeIq(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate, std::uint8_t* out) {
    if (rate == kRate1_2) return EncodeHalfRate(s, in, n, out);
    if (PeriodMasksFor(rate)) return EncodePuncturedRounds(s, in, n, rate, out);
    return coder_portable::EncodeIq(s, in, n, rate, out);
}

}  // namespace bmi2
}  // namespace
