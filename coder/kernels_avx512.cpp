// Kernels for x86-64 with AVX-512 (F, BW, VL, VBMI, VBMI2), GFNI and BMI2 (compiled with
// those flags, run only where the CPU has them all).
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 sees the deliberately undefined registers inside its own AVX-512 intrinsics as
// maybe uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>

#include "conv_bmi2.h"
#include "interleaver.h"
#include "kernels.h"
#include "rs_parity.h"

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

const std::uint8_t kNoDispersal[kTsGroupSize] = {};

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

void EncodeGroupsAvx512(const std::uint8_t* dispersal, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t groups, bool scramble) {
    const ParityMatrices& matrices = Matrices();
    const std::uint8_t* mask = scramble ? dispersal : kNoDispersal;
    // Packet k check byte i sits in byte k of word i: gather each packet's sixteen bytes.
    alignas(64) std::uint8_t gatherIdx[2][64];
    for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i)
                gatherIdx[half][16 * k + i] = static_cast<std::uint8_t>((i < 8 ? 8 * i : 64 + 8 * (i - 8)) + 4 * half + k);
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
                __m512i d = _mm512_xor_si512(_mm512_maskz_loadu_epi8(live, in + at), _mm512_maskz_loadu_epi8(live, mask + at));
                if (round == 0)
                    d = _mm512_mask_set1_epi8(d, 1, static_cast<char>(k == 0 && scramble ? kInvertedSyncByte : kSyncByte));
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
const std::array<std::array<__mmask64, kInterleaverBranches>, kChunks>& BranchMasks() {
    static const auto masks = [] {
        std::array<std::array<__mmask64, kInterleaverBranches>, kChunks> m{};
        for (std::size_t i = 0; i < kRsBlockSize; ++i) m[i / 64][i % kInterleaverBranches] |= 1ull << (i % 64);
        return m;
    }();
    return masks;
}

void InterleaveCoreAvx512(const std::uint8_t* cur, std::uint8_t* out) {
    const auto& masks = BranchMasks();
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

}  // namespace

const CoderKernels& Avx512GfniKernels() {
    static const CoderKernels kernels = {EncodeGroupsAvx512, InterleaveBlocksAvx512, bmi2::EncodeIq};
    return kernels;
}
