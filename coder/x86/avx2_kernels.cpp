// Kernels for x86-64 with AVX2 (compiled with -mavx2 -mbmi, run only where the CPU has
// both). No BMI2: no PDEP or PEXT, which AMD's processors before Zen 3 run in microcode at
// hundreds of cycles; everything here is shuffles, shifts and table lookups, fast on every
// AVX2 processor.
#include <immintrin.h>

#include "coder/conv_step.h"
#include "coder/x86/big_endian.h"
#include "coder/interleave_history.h"
#include "coder/kernels.h"
#include "coder/portable_kernels.h"
#include "coder/puncturing.h"
#include "coder/rs_parity.h"

namespace {

// ---- Reed-Solomon -------------------------------------------------------------------
//
// The packets' registers advance side by side, one byte of each packet to a vector lane,
// and each register cell multiplies the feedback by its generator coefficient with PSHUFB
// on the feedback's two nibbles. Four groups at a time: 32 packets fill a register, one
// register a cell, and the cells move towards cell 0 by renaming alone. Two groups (one
// 128-bit lane a cell, two cells a register) for what is left.

// Sixteen rows of sixteen bytes to sixteen columns (in each 128-bit lane): each stage
// trades one bit of the row number for one of the byte number.
template <typename V, V (*Low)(V, V), V (*High)(V, V)>
inline void Transpose16(V* r) {
    for (int bit = 8; bit >= 1; bit /= 2)
        for (int i = 0; i < 16; ++i)
            if ((i & bit) == 0) {
                const V lo = Low(r[i], r[i | bit]), hi = High(r[i], r[i | bit]);
                r[i] = lo;
                r[i | bit] = hi;
            }
}

inline __m128i UnpackLo128(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }
inline __m128i UnpackHi128(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }
inline __m256i UnpackLo256(__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }
inline __m256i UnpackHi256(__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }

struct NibbleProducts {
    // Cell c's coefficient times each nibble, in both 128-bit lanes (four groups).
    alignas(32) std::uint8_t wideLow[16][32];
    alignas(32) std::uint8_t wideHigh[16][32];
    // Register c covers cells 2c (low lane) and 2c + 1 (high lane) (two groups).
    alignas(32) std::uint8_t low[8][32];
    alignas(32) std::uint8_t high[8][32];
};

const NibbleProducts& Products() {
    static const NibbleProducts products = [] {
        NibbleProducts p{};
        for (int cell = 0; cell < 16; ++cell)
            for (int n = 0; n < 16; ++n) {
                const std::uint8_t g = CRsParity::kGenerator[cell];
                const std::uint8_t lo = CRsParity::GfMul(static_cast<std::uint8_t>(n), g);
                const std::uint8_t hi = CRsParity::GfMul(static_cast<std::uint8_t>(n << 4), g);
                p.low[cell / 2][16 * (cell % 2) + n] = lo;
                p.high[cell / 2][16 * (cell % 2) + n] = hi;
                p.wideLow[cell][n] = p.wideLow[cell][16 + n] = lo;
                p.wideHigh[cell][n] = p.wideHigh[cell][16 + n] = hi;
            }
        return p;
    }();
    return products;
}

// The data bytes of `count` packets: sync byte, then the input XOR the dispersal mask.
// Group `which[q]` of in/out holds packet q's group.
inline void FramePackets(const GroupFraming& framing, const std::uint8_t* const* in, std::uint8_t* const* out,
                         std::uint8_t** packets, int groups) {
    for (int q = 0; q < 8 * groups; ++q) {
        const std::size_t k = static_cast<std::size_t>(q % 8);
        const std::uint8_t* src = in[q / 8] + kTsPacketSize * k;
        const std::uint8_t* m = framing.mask + kTsPacketSize * k;
        packets[q] = out[q / 8] + kRsPacketSize * k;
        packets[q][0] = framing.sync[k];
        for (std::size_t j = 1; j < kTsPacketSize; ++j) packets[q][j] = src[j] ^ m[j];
    }
}

// Position j of the sixteen packets from `packets` as row j of `columns` (16 bytes of a
// row of `stride`), for 192 positions (the last four never used).
inline void Columns16(std::uint8_t* const* packets, std::uint8_t* columns, std::size_t stride) {
    for (std::size_t m = 0; m < 192; m += 32) {
        __m256i r[16];
        for (int q = 0; q < 16; ++q) r[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packets[q] + m));
        Transpose16<__m256i, UnpackLo256, UnpackHi256>(r);
        for (int v = 0; v < 16; ++v) {
            const std::size_t j = m + static_cast<std::size_t>(v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + stride * j), _mm256_castsi256_si128(r[v]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + stride * (j + 16)),
                             _mm256_extracti128_si256(r[v], 1));
        }
    }
}

// Groups in[0..3] (repeats allowed): 32 registers of 16 cells, cell c of all of them in
// register c.
void EncodeFourGroups(const GroupFraming& framing, const std::uint8_t* const* in, std::uint8_t* const* out) {
    std::uint8_t* packets[32];
    FramePackets(framing, in, out, packets, 4);
    alignas(32) std::uint8_t columns[192][32];
    Columns16(packets, &columns[0][0], 32);
    Columns16(packets + 16, &columns[0][16], 32);

    const NibbleProducts& p = Products();
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i cell[16];
    for (auto& c : cell) c = _mm256_setzero_si256();
    for (std::size_t j = 0; j < kTsPacketSize; ++j) {
        const __m256i f = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(columns[j])), cell[0]);
        const __m256i lo = _mm256_and_si256(f, nibble), hi = _mm256_and_si256(_mm256_srli_epi16(f, 4), nibble);
        // Every cell moves one place towards cell 0 (a renaming, once unrolled); cell 15
        // receives only the product.
#pragma GCC unroll 16
        for (int c = 0; c < 16; ++c) {
            const __m256i product = _mm256_xor_si256(
                _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p.wideLow[c])), lo),
                _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p.wideHigh[c])), hi));
            cell[c] = c < 15 ? _mm256_xor_si256(cell[c + 1], product) : product;
        }
    }
    Transpose16<__m256i, UnpackLo256, UnpackHi256>(cell);  // packet q's check bytes (low), 16 + q's (high)
    for (int q = 0; q < 16; ++q) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packets[q] + kTsPacketSize), _mm256_castsi256_si128(cell[q]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packets[16 + q] + kTsPacketSize),
                         _mm256_extracti128_si256(cell[q], 1));
    }
}

// Groups in[0..1] (the same group twice when one is left): 16 registers of 16 cells, two
// cells to a register.
void EncodeTwoGroups(const GroupFraming& framing, const std::uint8_t* const* in, std::uint8_t* const* out) {
    std::uint8_t* packets[16];
    FramePackets(framing, in, out, packets, 2);
    alignas(16) std::uint8_t columns[192][16];
    Columns16(packets, &columns[0][0], 16);

    const NibbleProducts& p = Products();
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i reg[8];
    for (auto& c : reg) c = _mm256_setzero_si256();
    for (std::size_t j = 0; j < kTsPacketSize; ++j) {
        const __m128i f =
            _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(columns[j])), _mm256_castsi256_si128(reg[0]));
        const __m256i both = _mm256_broadcastsi128_si256(f);
        const __m256i lo = _mm256_and_si256(both, nibble), hi = _mm256_and_si256(_mm256_srli_epi16(both, 4), nibble);
        for (int c = 0; c < 8; ++c) {
            const __m256i product = _mm256_xor_si256(
                _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p.low[c])), lo),
                _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p.high[c])), hi));
            // Every cell moves one place towards cell 0; cell 15 receives only the product.
            const __m256i moved = c < 7 ? _mm256_permute2x128_si256(reg[c], reg[c + 1], 0x21)
                                        : _mm256_permute2x128_si256(reg[c], reg[c], 0x81);
            reg[c] = _mm256_xor_si256(moved, product);
        }
    }
    __m128i cells[16];
    for (int c = 0; c < 8; ++c) {
        cells[2 * c] = _mm256_castsi256_si128(reg[c]);
        cells[2 * c + 1] = _mm256_extracti128_si256(reg[c], 1);
    }
    Transpose16<__m128i, UnpackLo128, UnpackHi128>(cells);  // now packet q's sixteen check bytes
    for (int q = 0; q < 16; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(packets[q] + kTsPacketSize), cells[q]);
}

void EncodeGroupsAvx2(const GroupFraming& framing, const std::uint8_t* in, std::uint8_t* out, std::size_t groups) {
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
        const std::uint8_t* const from[4] = {in + g * kTsGroupSize, in + (g + 1) * kTsGroupSize,
                                             in + (g + 2) * kTsGroupSize, in + (g + 3) * kTsGroupSize};
        std::uint8_t* const to[4] = {out + g * kRsBlockSize, out + (g + 1) * kRsBlockSize, out + (g + 2) * kRsBlockSize,
                                     out + (g + 3) * kRsBlockSize};
        EncodeFourGroups(framing, from, to);
    }
    for (; g < groups; g += 2) {
        const std::size_t second = g + 1 < groups ? g + 1 : g;
        const std::uint8_t* const from[2] = {in + g * kTsGroupSize, in + second * kTsGroupSize};
        std::uint8_t* const to[2] = {out + g * kRsBlockSize, out + second * kRsBlockSize};
        EncodeTwoGroups(framing, from, to);
    }
}

// ---- Interleaver ----------------------------------------------------------------------

// Byte t of chunk pattern c is 0xFF where (32c + t) mod 12 == k; the pattern repeats
// every three 32-byte chunks.
struct BranchMasks {
    alignas(32) std::uint8_t bytes[3][kInterleaverBranches][32];
};

const BranchMasks& Masks() {
    static const BranchMasks masks = [] {
        BranchMasks m{};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < kInterleaverBranches; ++k)
                for (int t = 0; t < 32; ++t) m.bytes[c][k][t] = (32 * c + t) % kInterleaverBranches == k ? 0xFF : 0;
        return m;
    }();
    return masks;
}

void InterleaveCoreAvx2(const std::uint8_t* cur, std::uint8_t* out) {
    const BranchMasks& m = Masks();
    for (std::size_t i = 0; i < kRsBlockSize; i += 32) {
        const std::size_t phase = (i / 32) % 3;
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i));
        for (std::size_t k = 1; k < kInterleaverBranches; ++k) {
            const __m256i delayed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i - kRsPacketSize * k));
            const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(m.bytes[phase][k]));
            v = _mm256_blendv_epi8(v, delayed, mask);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
}

void InterleaveBlocksAvx2(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
    InterleaveWithHistory(branches, in, out, blocks, InterleaveCoreAvx2);
}

// ---- Convolutional code ---------------------------------------------------------------
//
// 32 input bytes a step: each 64-bit lane holds eight of them as a big-endian word, the
// lane before supplies the six earlier bits, X and Y are XORs of shifted words, and PSHUFB
// spreads each nibble of X and of Y over the I and the Q bits of an output byte.

inline std::uint32_t LastWord(const std::uint8_t* end) {
    return (std::uint32_t{end[-4]} << 24) | (std::uint32_t{end[-3]} << 16) | (std::uint32_t{end[-2]} << 8) | end[-1];
}

inline std::size_t EncodeOne(ConvState& s, std::uint8_t b, RateCode rate, std::uint8_t* out) {
    const EncodedBits e = EncodeByteOn(s, b, rate);
    return AppendIqPairs(s, e.i, e.q, e.count, out);
}

// (w >> k) with the bits of the lane before shifted in at the top.
template <int k>
inline __m256i Earlier(__m256i w, __m256i before) {
    return _mm256_or_si256(_mm256_srli_epi64(w, k), _mm256_slli_epi64(before, 64 - k));
}

// The rate-1/2 I/Q bytes of n input bytes (n a multiple of 32) after the bits r (newest
// in bit 0).
void HalfRateBytes(const std::uint8_t* in, std::size_t n, std::uint32_t r, std::uint8_t* out) {
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                             0, 15, 14, 13, 12, 11, 10, 9, 8);
    // A nibble's bits (3..0, the earliest first) on the I bits 7, 5, 3, 1, and on the Q bits
    // 6, 4, 2, 0.
    const __m256i toI = _mm256_setr_epi8(0x00, 0x02, 0x08, 0x0A, 0x20, 0x22, 0x28, 0x2A, char(0x80), char(0x82),
                                         char(0x88), char(0x8A), char(0xA0), char(0xA2), char(0xA8), char(0xAA), 0x00,
                                         0x02, 0x08, 0x0A, 0x20, 0x22, 0x28, 0x2A, char(0x80), char(0x82), char(0x88),
                                         char(0x8A), char(0xA0), char(0xA2), char(0xA8), char(0xAA));
    const __m256i toQ = _mm256_srli_epi16(toI, 1);  // no bit crosses a byte: bit 0 of toI is 0
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i carry = _mm256_set_epi64x(0, 0, 0, static_cast<long long>(r));  // lane 0: the bits before
    for (std::size_t i = 0; i < n; i += 32, out += 64) {
        const __m256i w =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), reverse);
        const __m256i rotated = _mm256_permute4x64_epi64(w, 0x93);  // lanes 3, 0, 1, 2
        const __m256i before = _mm256_blend_epi32(rotated, carry, 0x03);
        carry = rotated;
        const __m256i w2 = Earlier<2>(w, before), w3 = Earlier<3>(w, before), w6 = Earlier<6>(w, before);
        const __m256i common = _mm256_xor_si256(_mm256_xor_si256(w, w3), _mm256_xor_si256(w2, w6));
        const __m256i x = _mm256_xor_si256(common, Earlier<1>(w, before));  // G1 = 171
        const __m256i y = _mm256_xor_si256(common, Earlier<5>(w, before));  // G2 = 133
        // Back to input order: byte m holds the X (Y) bits of input byte m.
        const __m256i xs = _mm256_shuffle_epi8(x, reverse), ys = _mm256_shuffle_epi8(y, reverse);
        const __m256i first = _mm256_or_si256(
            _mm256_shuffle_epi8(toI, _mm256_and_si256(_mm256_srli_epi16(xs, 4), nibble)),
            _mm256_shuffle_epi8(toQ, _mm256_and_si256(_mm256_srli_epi16(ys, 4), nibble)));
        const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(toI, _mm256_and_si256(xs, nibble)),
                                               _mm256_shuffle_epi8(toQ, _mm256_and_si256(ys, nibble)));
        // Output bytes 2m and 2m + 1; per 128-bit lane, input bytes 0..7 then 8..15.
        const __m256i lo = _mm256_unpacklo_epi8(first, second), hi = _mm256_unpackhi_epi8(first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

// Appends n bytes to symbols already pending: `shift` bits (2, 4 or 6, right-aligned in
// pending) go first, and the last `shift` bits of src are left pending.
void ShiftIn(const std::uint8_t* src, std::size_t n, unsigned shift, std::uint64_t& pending, std::uint8_t* dst) {
    const std::uint64_t low = (std::uint64_t{1} << shift) - 1;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const std::uint64_t w = LoadBigEndian64(src + j);
        StoreBigEndian64((pending << (64 - shift)) | (w >> shift), dst + j);
        pending = w & low;
    }
    for (; j < n; ++j) {
        dst[j] = static_cast<std::uint8_t>((pending << (8 - shift)) | (src[j] >> shift));
        pending = src[j] & low;
    }
}

// Rate 1/2: once no input bit is pending, whole rounds through the vectors; symbols pending
// from an earlier rate are shifted in.
std::size_t EncodeHalfRate(ConvState& s, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    constexpr std::size_t kRound = 1024;
    std::size_t i = 0, written = 0;
    while (i < n && s.p != 0) written += EncodeOne(s, in[i++], kRate1_2, out + written);
    if (s.iqPairs == 0) {
        const std::size_t whole = (n - i) / 32 * 32;
        if (whole > 0) {
            HalfRateBytes(in + i, whole, s.r, out + written);
            i += whole;
            written += 2 * whole;
            s.r = LastWord(in + i);
        }
    } else if (n - i >= kRound) {
        alignas(32) std::uint8_t code[2 * kRound];
        const unsigned shift = 2 * s.iqPairs;
        std::uint64_t pending = s.iqBits;
        for (; i + kRound <= n; i += kRound, written += 2 * kRound) {
            HalfRateBytes(in + i, kRound, s.r, code);
            s.r = LastWord(in + i + kRound);
            ShiftIn(code, 2 * kRound, shift, pending, out + written);
        }
        s.iqBits = static_cast<std::uint32_t>(pending);
    }
    return written + coder_portable::EncodeIq(s, in + i, n - i, kRate1_2, out + written);
}

// The kept bytes of `registers` registers of code bytes, by the lanes of t; returns the
// bytes written (each 16-byte store may write up to 16 bytes past them).
template <unsigned kLaneBits>
std::size_t Compact(const LaneCompaction& t, const std::uint8_t* code, std::size_t registers, std::uint8_t* out) {
    const __m256i arrange = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.arrange)));
    const __m256i gather = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.gather)));
    const __m256i keep = _mm256_set1_epi64x(static_cast<long long>(t.keep));
    __m256i move[6];
    for (int i = 0; i < 6; ++i) move[i] = _mm256_set1_epi64x(static_cast<long long>(t.move[i]));
    const std::size_t half = t.halfCodeBytes, kept = t.halfKeptBytes;
    const unsigned stages = t.stages;
    std::uint8_t* o = out;
    for (std::size_t k = 0; k < registers; ++k, code += 2 * half, o += 2 * kept) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(code + half),
                                                  reinterpret_cast<const __m128i*>(code));
        __m256i v = _mm256_and_si256(_mm256_shuffle_epi8(bytes, arrange), keep);
#pragma GCC unroll 6
        for (unsigned i = 0; i < 6; ++i) {
            if (i >= stages) break;
            const __m256i moving = _mm256_and_si256(v, move[i]);
            const __m256i moved = kLaneBits == 32 ? _mm256_slli_epi32(moving, 1 << i) : _mm256_slli_epi64(moving, 1 << i);
            v = _mm256_or_si256(_mm256_xor_si256(v, moving), moved);
        }
        v = _mm256_shuffle_epi8(v, gather);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + kept), _mm256_extracti128_si256(v, 1));
    }
    return static_cast<std::size_t>(o - out);
}

// Punctured rates: once on a period boundary, rounds of the rate-1/2 bytes, compacted by
// lanes; the rest by the portable kernel.
std::size_t EncodePunctured(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate, const LaneCompaction& t,
                            std::uint8_t* out) {
    std::size_t i = 0, written = 0;
    // Start on a period boundary: at most a period's worth of bytes one by one. (At 2/3,
    // bits left pending by another rate may never line up; the portable kernel takes those.)
    for (int k = 0; k < 8 && i < n && s.p != 0; ++k) written += EncodeOne(s, in[i++], rate, out + written);
    const std::size_t round = t.roundBytes;
    if (s.p == 0 && n - i >= round) {
        alignas(32) std::uint8_t code[2 * kLargestLaneRound];
        alignas(32) std::uint8_t kept[2 * kLargestLaneRound + 16];
        const unsigned shift = 2 * s.iqPairs;
        std::uint64_t pending = s.iqBits;
        const std::size_t registers = round / t.halfCodeBytes;
        for (; i + round <= n; i += round) {
            HalfRateBytes(in + i, round, s.r, code);
            s.r = LastWord(in + i + round);
            // Straight to out when nothing is pending: its last 16-byte store reaches at most
            // 16 bytes past the round's, well inside the 2n + 2 bytes of out (the punctured
            // rates give at most 1.5 bytes an input byte, and a round is hundreds of bytes).
            std::uint8_t* to = shift == 0 ? out + written : kept;
            const std::size_t bytes = t.laneBits == 32 ? Compact<32>(t, code, registers, to)
                                                       : Compact<64>(t, code, registers, to);
            if (shift != 0) ShiftIn(kept, bytes, shift, pending, out + written);
            written += bytes;
        }
        s.iqBits = static_cast<std::uint32_t>(pending);
    }
    return written + coder_portable::EncodeIq(s, in + i, n - i, rate, out + written);
}

std::size_t EncodeIqAvx2(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate, std::uint8_t* out) {
    if (rate == kRate1_2) return EncodeHalfRate(s, in, n, out);
    const LaneCompaction* t = LaneCompactionFor(rate);
    if (t != nullptr && t->laneBits != 0) return EncodePunctured(s, in, n, rate, *t, out);
    return coder_portable::EncodeIq(s, in, n, rate, out);
}

}  // namespace

const CoderKernels& Avx2CoderKernels() {
    static const CoderKernels kernels = {EncodeGroupsAvx2, InterleaveBlocksAvx2, EncodeIqAvx2};
    return kernels;
}
