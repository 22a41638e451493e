// The trellis for x86-64 with AVX-512 BW (compiled with those flags, run only where the CPU
// has them): 64 states of 16-bit metrics in two registers, one step per loop turn, the
// decisions of a step straight out of two compare masks.
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 sees the deliberately undefined registers inside its own AVX-512 intrinsics as
// maybe uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "../viterbi_kernels.h"
#include "traceback_x86.h"

namespace {

void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    const __m512i flip = _mm512_load_si512(kBranchConstants.flip);
    const __m512i ones = _mm512_load_si512(kBranchConstants.ones);
    const __m512i bytesOfOne = _mm512_set1_epi8(1);
    // Word k of the pair (lo, hi) is state k; the predecessors of states j and j + 32 are 2j
    // and 2j + 1.
    alignas(64) std::int16_t evenIndex[32], oddIndex[32];
    for (int j = 0; j < 32; ++j) {
        evenIndex[j] = static_cast<std::int16_t>(2 * j);
        oddIndex[j] = static_cast<std::int16_t>(2 * j + 1);
    }
    const __m512i even = _mm512_load_si512(evenIndex), odd = _mm512_load_si512(oddIndex);
    __m512i lo = _mm512_loadu_si512(metrics), hi = _mm512_loadu_si512(metrics + 32);
    for (std::size_t t = 0; t < steps; ++t) {
        if (t % kRenormalizeSteps == 0) {
            const __m512i offset = _mm512_broadcastw_epi16(_mm512_castsi512_si128(lo));
            lo = _mm512_sub_epi16(lo, offset);
            hi = _mm512_sub_epi16(hi, offset);
        }
        std::int16_t pair;
        __builtin_memcpy(&pair, soft + 2 * t, 2);
        const __m512i xy = _mm512_xor_si512(_mm512_set1_epi16(pair), flip);
        const __m512i branch = _mm512_add_epi16(_mm512_maddubs_epi16(bytesOfOne, xy), ones);
        const __m512i e = _mm512_permutex2var_epi16(lo, even, hi);
        const __m512i o = _mm512_permutex2var_epi16(lo, odd, hi);
        const __m512i a0 = _mm512_add_epi16(e, branch), a1 = _mm512_sub_epi16(o, branch);
        const __m512i c0 = _mm512_sub_epi16(e, branch), c1 = _mm512_add_epi16(o, branch);
        const __mmask32 dLo = _mm512_cmpgt_epi16_mask(a1, a0);
        const __mmask32 dHi = _mm512_cmpgt_epi16_mask(c1, c0);
        lo = _mm512_max_epi16(a0, a1);
        hi = _mm512_max_epi16(c0, c1);
        decisions[t] = static_cast<std::uint64_t>(dHi) << 32 | dLo;
    }
    _mm512_storeu_si512(metrics, lo);
    _mm512_storeu_si512(metrics + 32, hi);
}

// VPEXPANDB spreads the sent values of as many whole periods as fit in 64 slots over their
// slots, zeroing the punctured ones.
void Depuncture(const std::int8_t* in, std::size_t periods, const PunctureShape& shape, std::int8_t* out) {
    while (periods > 0) {
        const std::size_t n = periods < shape.chunkPeriods ? periods : shape.chunkPeriods;
        const unsigned slots = static_cast<unsigned>(n) * shape.slots;
        const __mmask64 store = slots == 64 ? ~__mmask64{0} : (__mmask64{1} << slots) - 1;
        const __m512i v = _mm512_maskz_expandloadu_epi8(shape.chunkMask & store, in);
        _mm512_mask_storeu_epi8(out, store, v);
        in += n * shape.kept;
        out += slots;
        periods -= n;
    }
}

}  // namespace

const ViterbiKernels& Avx512ViterbiKernels() {
    static const ViterbiKernels kKernels = {Advance, Depuncture, TraceBackX86};
    return kKernels;
}
