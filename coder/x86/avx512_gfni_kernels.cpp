// Kernels for x86-64 with AVX-512 (F, BW, VL, VBMI, VBMI2, BITALG), GFNI and BMI2 (compiled with
// those flags, run only where the CPU has them all).
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 sees the deliberately undefined registers inside its own AVX-512 intrinsics as
// maybe uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "coder/interleave_history.h"
#include "coder/kernels.h"
#include "coder/puncturing.h"
#include "coder/rs_parity.h"
#include "coder/x86/conv_bmi2.h"

namespace {

// ---- Reed-Solomon -------------------------------------------------------------------
//
// The check bytes are linear in the packet: check byte i = XOR over positions j of
// d[j] * c[j][i], where c[j] are the check bytes of the packet holding a single 1 at j.
// The eight packets of a group are worked side by side: a 64-bit word holds position j
// of all eight, and GF2P8AFFINEQB multiplies its eight bytes by a constant given as an
// 8x8 bit matrix, one matrix per 64-bit lane, i.e. per check byte.

// The affine matrix that multiplies a byte by c in our field.
std::uint64_t MultiplyMatrix(std::uint8_t c) {
    std::uint64_t matrix = 0;
    for (int m = 0; m < 8; ++m) {
        const std::uint8_t column = CRsParity::GfMul(static_cast<std::uint8_t>(1u << m), c);
        for (int i = 0; i < 8; ++i)
            if ((column >> i) & 1) matrix |= 1ull << (8 * (7 - i) + m);  // row for result bit i is byte 7 - i
    }
    return matrix;
}

constexpr std::size_t kColumns = 192;  // 188 positions, padded to three rounds of 64

// Position j of the packets comes out of the transposition below at slot u.
constexpr std::size_t PositionOfSlot(std::size_t u) {
    return 64 * (u / 64) + 16 * ((u % 8) / 2) + 2 * ((u % 64) / 8) + (u % 2);
}

struct ParityMatrices {
    // Per slot, 16 matrices (check bytes 0..7, then 8..15); zero for the padding.
    alignas(64) std::uint64_t m[kColumns][16];
};

const ParityMatrices& Matrices() {
    static const ParityMatrices table = [] {
        ParityMatrices t{};
        for (std::size_t u = 0; u < kColumns; ++u) {
            const std::size_t j = PositionOfSlot(u);
            if (j >= kTsPacketSize) continue;
            std::uint8_t reg[16] = {};
            for (std::size_t pos = 0; pos < kTsPacketSize; ++pos) CRsParity::RsStep(reg, pos == j ? 1 : 0);
            for (int i = 0; i < 16; ++i) t.m[u][i] = MultiplyMatrix(reg[i]);
        }
        return t;
    }();
    return table;
}

// Eight rows of 64 bytes to 64 words of eight bytes (byte k from row k), in slot order.
inline void Transpose8x64(const __m512i* rows, __m512i* words) {
    __m512i a[8], b[8];
    for (int k = 0; k < 4; ++k) {
        a[2 * k] = _mm512_unpacklo_epi8(rows[2 * k], rows[2 * k + 1]);
        a[2 * k + 1] = _mm512_unpackhi_epi8(rows[2 * k], rows[2 * k + 1]);
    }
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k) {
            b[4 * h + 2 * k] = _mm512_unpacklo_epi16(a[4 * h + k], a[4 * h + k + 2]);
            b[4 * h + 2 * k + 1] = _mm512_unpackhi_epi16(a[4 * h + k], a[4 * h + k + 2]);
        }
    for (int k = 0; k < 4; ++k) {
        words[2 * k] = _mm512_unpacklo_epi32(b[k], b[k + 4]);
        words[2 * k + 1] = _mm512_unpackhi_epi32(b[k], b[k + 4]);
    }
}

void EncodeGroupsAvx512(const GroupFraming& framing, const std::uint8_t* in, std::uint8_t* out, std::size_t groups) {
    const ParityMatrices& matrices = Matrices();
    const std::uint8_t* mask = framing.mask;
    // Packet k check byte i sits in byte k of word i: gather each packet's sixteen bytes.
    alignas(64) std::uint8_t gatherIdx[2][64];
    for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i)
                gatherIdx[half][16 * k + i] =
                    static_cast<std::uint8_t>((i < 8 ? 8 * i : 64 + 8 * (i - 8)) + 4 * half + k);
    const __m512i gather0 = _mm512_load_si512(gatherIdx[0]);
    const __m512i gather1 = _mm512_load_si512(gatherIdx[1]);
    constexpr __mmask64 kTail = (1ull << (kTsPacketSize - 128)) - 1;  // 60 bytes in the last round

    for (std::size_t g = 0; g < groups; ++g, in += kTsGroupSize, out += kRsBlockSize) {
        alignas(64) std::uint64_t words[kColumns];
        for (int round = 0; round < 3; ++round) {
            const __mmask64 live = round < 2 ? ~0ull : kTail;
            __m512i rows[8];
            for (std::size_t k = 0; k < kPacketsPerGroup; ++k) {
                const std::size_t at = kTsPacketSize * k + 64 * round;
                __m512i d =
                    _mm512_xor_si512(_mm512_maskz_loadu_epi8(live, in + at), _mm512_maskz_loadu_epi8(live, mask + at));
                if (round == 0) d = _mm512_mask_set1_epi8(d, 1, static_cast<char>(framing.sync[k]));
                _mm512_mask_storeu_epi8(out + kRsPacketSize * k + 64 * round, live, d);
                rows[k] = d;
            }
            Transpose8x64(rows, reinterpret_cast<__m512i*>(words + 64 * round));
        }
        // Two accumulator pairs keep the XOR chains short.
        __m512i lo0 = _mm512_setzero_si512(), hi0 = lo0, lo1 = lo0, hi1 = lo0;
        for (std::size_t u = 0; u < kColumns; u += 2) {
            const __m512i w0 = _mm512_set1_epi64(static_cast<long long>(words[u]));
            const __m512i w1 = _mm512_set1_epi64(static_cast<long long>(words[u + 1]));
            lo0 = _mm512_xor_si512(lo0, _mm512_gf2p8affine_epi64_epi8(w0, _mm512_load_si512(matrices.m[u]), 0));
            hi0 = _mm512_xor_si512(hi0, _mm512_gf2p8affine_epi64_epi8(w0, _mm512_load_si512(matrices.m[u] + 8), 0));
            lo1 = _mm512_xor_si512(lo1, _mm512_gf2p8affine_epi64_epi8(w1, _mm512_load_si512(matrices.m[u + 1]), 0));
            hi1 = _mm512_xor_si512(hi1, _mm512_gf2p8affine_epi64_epi8(w1, _mm512_load_si512(matrices.m[u + 1] + 8), 0));
        }
        const __m512i lo = _mm512_xor_si512(lo0, lo1), hi = _mm512_xor_si512(hi0, hi1);
        const __m512i first = _mm512_permutex2var_epi8(lo, gather0, hi);   // packets 0..3
        const __m512i second = _mm512_permutex2var_epi8(lo, gather1, hi);  // packets 4..7
        std::uint8_t* check = out + kTsPacketSize;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check), _mm512_castsi512_si128(first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check + kRsPacketSize), _mm512_extracti32x4_epi32(first, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check + 2 * kRsPacketSize), _mm512_extracti32x4_epi32(first, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check + 3 * kRsPacketSize), _mm512_extracti32x4_epi32(first, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check + 4 * kRsPacketSize), _mm512_castsi512_si128(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check + 5 * kRsPacketSize), _mm512_extracti32x4_epi32(second, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check + 6 * kRsPacketSize), _mm512_extracti32x4_epi32(second, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(check + 7 * kRsPacketSize), _mm512_extracti32x4_epi32(second, 3));
    }
}

// ---- Interleaver ----------------------------------------------------------------------

constexpr std::size_t kChunks = (kRsBlockSize + 63) / 64;  // 26, the last one half full

// Bit t of masks[c][k] is set where output byte 64c + t of a block belongs to branch k.
struct BranchMasks {
    __mmask64 m[kChunks][kInterleaverBranches];
};

const BranchMasks& Masks() {
    static const BranchMasks masks = [] {
        BranchMasks b{};
        for (std::size_t i = 0; i < kRsBlockSize; ++i) b.m[i / 64][i % kInterleaverBranches] |= 1ull << (i % 64);
        return b;
    }();
    return masks;
}

void InterleaveCoreAvx512(const std::uint8_t* cur, std::uint8_t* out) {
    const auto& masks = Masks().m;
    for (std::size_t c = 0; c < kChunks; ++c) {
        const std::size_t i = 64 * c;
        __m512i v = _mm512_setzero_si512();
        __mmask64 all = 0;
        for (std::size_t k = 0; k < kInterleaverBranches; ++k) {
            v = _mm512_mask_loadu_epi8(v, masks[c][k], cur + i - kRsPacketSize * k);
            all |= masks[c][k];
        }
        _mm512_mask_storeu_epi8(out + i, all, v);
    }
}

void InterleaveBlocksAvx512(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out,
                            std::size_t blocks) {
    InterleaveWithHistory(branches, in, out, blocks, InterleaveCoreAvx512);
}

// ---- Convolutional code at rate 1/2 ---------------------------------------------------
//
// 64 input bytes a step: each 64-bit lane holds eight of them as a big-endian word, the
// lane before supplies the six earlier bits (VPSHRDQ), X and Y are XORs of shifted
// words, and GF2P8AFFINEQB spreads each X and Y byte over the bits of two output bytes.

// Matrix whose result bit `to[m]` is input bit `from[m]`, for four pairs.
constexpr std::uint64_t BitMoves(const int (&from)[4], const int (&to)[4]) {
    std::uint64_t matrix = 0;
    for (int m = 0; m < 4; ++m) matrix |= 1ull << (8 * (7 - to[m]) + from[m]);
    return matrix;
}

constexpr std::uint64_t kHighXToI = BitMoves({7, 6, 5, 4}, {7, 5, 3, 1});
constexpr std::uint64_t kHighYToQ = BitMoves({7, 6, 5, 4}, {6, 4, 2, 0});
constexpr std::uint64_t kLowXToI = BitMoves({3, 2, 1, 0}, {7, 5, 3, 1});
constexpr std::uint64_t kLowYToQ = BitMoves({3, 2, 1, 0}, {6, 4, 2, 0});

struct HalfRateConstants {
    __m512i toWords, firstPairs, secondPairs, highX, highY, lowX, lowY;
    HalfRateConstants() {
        // Reversing each 64-bit lane makes lane q the big-endian word of bytes 8q..8q+7.
        alignas(64) std::uint8_t reverse[64], pairs[2][64];
        for (int b = 0; b < 64; ++b) reverse[b] = static_cast<std::uint8_t>((b & ~7) + 7 - (b & 7));
        // Output bytes 2m and 2m + 1 are the high and low halves of input byte m, which
        // sits at reverse[m] in the words.
        for (int o = 0; o < 128; ++o)
            pairs[o / 64][o % 64] = static_cast<std::uint8_t>(reverse[(o / 2) % 64] + (o % 2 ? 64 : 0));
        toWords = _mm512_load_si512(reverse);
        firstPairs = _mm512_load_si512(pairs[0]);
        secondPairs = _mm512_load_si512(pairs[1]);
        highX = _mm512_set1_epi64(static_cast<long long>(kHighXToI));
        highY = _mm512_set1_epi64(static_cast<long long>(kHighYToQ));
        lowX = _mm512_set1_epi64(static_cast<long long>(kLowXToI));
        lowY = _mm512_set1_epi64(static_cast<long long>(kLowYToQ));
    }
};

// The rate-1/2 I/Q bytes of n input bytes (n a multiple of 64) after the 32 bits r.
void HalfRateBytes(const HalfRateConstants& c, const std::uint8_t* in, std::size_t n, std::uint32_t r,
                   std::uint8_t* out) {
    __m512i last = _mm512_set1_epi64(static_cast<long long>(r));  // lane 7: the bits before
    for (std::size_t i = 0; i < n; i += 64, out += 128) {
        const __m512i w = _mm512_shuffle_epi8(_mm512_loadu_si512(in + i), c.toWords);
        const __m512i before = _mm512_alignr_epi64(w, last, 7);
        const __m512i w1 = _mm512_shrdi_epi64(w, before, 1), w2 = _mm512_shrdi_epi64(w, before, 2);
        const __m512i w3 = _mm512_shrdi_epi64(w, before, 3), w5 = _mm512_shrdi_epi64(w, before, 5);
        const __m512i w6 = _mm512_shrdi_epi64(w, before, 6);
        const __m512i common = _mm512_ternarylogic_epi64(w, w3, w6, 0x96);
        const __m512i x = _mm512_ternarylogic_epi64(common, w1, w2, 0x96);  // G1 = 171
        const __m512i y = _mm512_ternarylogic_epi64(common, w2, w5, 0x96);  // G2 = 133
        const __m512i high =
            _mm512_or_si512(_mm512_gf2p8affine_epi64_epi8(x, c.highX, 0), _mm512_gf2p8affine_epi64_epi8(y, c.highY, 0));
        const __m512i low =
            _mm512_or_si512(_mm512_gf2p8affine_epi64_epi8(x, c.lowX, 0), _mm512_gf2p8affine_epi64_epi8(y, c.lowY, 0));
        _mm512_storeu_si512(out, _mm512_permutex2var_epi8(high, c.firstPairs, low));
        _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi8(high, c.secondPairs, low));
        last = w;
    }
}

inline std::uint32_t LastWord(const std::uint8_t* end) {
    return (std::uint32_t{end[-4]} << 24) | (std::uint32_t{end[-3]} << 16) | (std::uint32_t{end[-2]} << 8) | end[-1];
}

std::size_t EncodeHalfRateAvx512(ConvState& s, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    static const HalfRateConstants constants;
    std::size_t i = 0, written = 0;
    while (i < n && (s.p != 0 || s.iqPairs != 0)) written += bmi2::EncodeSlowly(s, in[i++], kRate1_2, out + written);
    const std::size_t whole = (n - i) / 64 * 64;
    if (whole > 0) {
        HalfRateBytes(constants, in + i, whole, s.r, out + written);
        i += whole;
        written += 2 * whole;
        s.r = LastWord(in + i);
    }
    return written + bmi2::EncodeHalfRate(s, in + i, n - i, out + written);
}

// ---- Punctured rates ------------------------------------------------------------------
//
// The rate-1/2 bytes hold every code bit in time order, X before Y; a punctured rate keeps
// a fixed pattern of them. Whole periods fill whole 64-bit output words after a few of
// them (a super-period): VPERMB brings the code bytes each output byte needs into its
// 64-bit lane, and VPSHUFBITQMB picks the kept bits, eight per lane, into a mask register
// that is the output word.

std::size_t EncodePuncturedAvx512(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate,
                                  std::uint8_t* out) {
    static const HalfRateConstants constants;
    const VectorPicks& t = *VectorPicksFor(rate);
    std::size_t i = 0, written = 0;
    // Start on a period boundary: at most a period's worth of bytes one by one. (At 2/3,
    // bits left pending by another rate may never line up; the scalar kernel takes those.)
    for (int k = 0; k < 8 && i < n && s.p != 0; ++k) written += bmi2::EncodeSlowly(s, in[i++], rate, out + written);
    if (s.p == 0 && i + t.block <= n) {
        alignas(64) std::uint8_t code[2 * kLargestVectorBlock + 128];
        std::uint64_t pending = s.iqBits;
        const unsigned shift = 2 * s.iqPairs;  // stays: every word is 32 symbols
        for (; i + t.block <= n; i += t.block) {
            HalfRateBytes(constants, in + i, t.block, s.r, code);
            s.r = LastWord(in + i + t.block);
            for (std::size_t c = 0; c < 2 * t.block; c += t.codeBytes) {
                // Aligned loads, as the code bytes were stored: unaligned ones would wait
                // for the stores to drain.
                const __m512i first = _mm512_load_si512(code + c / 64 * 64);
                const __m512i second = _mm512_load_si512(code + c / 64 * 64 + 64);
                const __m512i offset = _mm512_set1_epi8(static_cast<char>(c % 64));
                for (int o = 0; o < t.words; ++o) {
                    const __m512i bytes = _mm512_permutex2var_epi8(
                        first, _mm512_add_epi8(_mm512_load_si512(t.gather[o]), offset), second);
                    // The word in stream order, first bit in bit 63.
                    const std::uint64_t word =
                        __builtin_bswap64(_mm512_bitshuffle_epi64_mask(bytes, _mm512_load_si512(t.pick[o])));
                    const std::uint64_t joined = shift ? (pending << (64 - shift)) | (word >> shift) : word;
                    pending = shift ? word & ((1ull << shift) - 1) : 0;
                    StoreBigEndian64(joined, out + written);
                    written += 8;
                }
            }
        }
        s.iqBits = static_cast<std::uint32_t>(pending);
    }
    return written + bmi2::EncodePunctured(s, in + i, n - i, rate, out + written);
}

std::size_t EncodeIqAvx512(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate, std::uint8_t* out) {
    if (rate == kRate1_2) return EncodeHalfRateAvx512(s, in, n, out);
    if (VectorPicksFor(rate)) return EncodePuncturedAvx512(s, in, n, rate, out);
    return bmi2::EncodeIq(s, in, n, rate, out);
}

}  // namespace

const CoderKernels& Avx512GfniCoderKernels() {
    static const CoderKernels kernels = {EncodeGroupsAvx512, InterleaveBlocksAvx512, EncodeIqAvx512};
    return kernels;
}
