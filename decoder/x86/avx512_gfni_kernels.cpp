// The trellis for x86-64 with AVX-512 BW (compiled with those flags, run only where the CPU
// has them): 64 states of 16-bit metrics in two registers, two steps per loop turn, the
// branch metrics worked out ahead for a block of steps.
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 sees the deliberately undefined registers inside its own AVX-512 intrinsics as
// maybe uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "decoder/kernels.h"
#include "decoder/x86/traceback_x86.h"

namespace {

// The four branch metrics of each of `steps` bits, by the expected code bits X, Y of the
// butterfly: x + y, x - y, -x + y, -x - y (kBranchConstants' lane order), one qword per bit,
// eight bits per register. The two signed bytes of a bit are added by PMADDUBSW against
// bytes of 1 after the bytes that are to be negated were complemented; `ones` adds back
// the 1 that the complement lacks.
void BranchQuads(const std::int8_t* soft, std::size_t steps, std::uint64_t* quads) {
    const __m512i flip = _mm512_set1_epi64(static_cast<long long>(0xFFFF00FFFF000000ull));
    const __m512i ones = _mm512_set1_epi64(0x0002000100010000ll);
    const __m512i bytesOfOne = _mm512_set1_epi8(1);
    const __m512i spread = _mm512_set_epi16(7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1,
                                            1, 1, 1, 0, 0, 0, 0);
    for (std::size_t t = 0; t < steps; t += 8) {
        const std::size_t n = steps - t < 8 ? steps - t : 8;
        const __m128i pairs = _mm_maskz_loadu_epi8(static_cast<__mmask16>((1u << (2 * n)) - 1), soft + 2 * t);
        const __m512i xy = _mm512_xor_si512(_mm512_permutexvar_epi16(spread, _mm512_castsi128_si512(pairs)), flip);
        _mm512_store_si512(quads + t, _mm512_add_epi16(_mm512_maddubs_epi16(bytesOfOne, xy), ones));
    }
}

// Index vectors of the two-step form. Lane j of the single step reads the predecessors 2j,
// 2j + 1 of states j and j + 32. For two steps, lane j of "even" computes the middle state
// 2j straight from the metrics of four steps back: its predecessors are (4j, 4j + 1) mod 64,
// and its butterfly (2j mod 32) adds the branch metric for a middle state below 32 and
// subtracts it above, i.e. takes the class 3 - c for class c. "odd" does the same for 2j + 1.
struct TrellisIndex {
    alignas(64) std::int16_t step[2][32];     // predecessors 2j, 2j + 1
    alignas(64) std::int16_t stepClass[32];   // class of butterfly j
    alignas(64) std::int16_t twoStep[4][32];  // predecessors of middle states 2j, 2j + 1
    alignas(64) std::int16_t twoStepClass[2][32];
};
constexpr TrellisIndex MakeTrellisIndex() {
    TrellisIndex x{};
    for (int j = 0; j < 32; ++j) {
        x.step[0][j] = static_cast<std::int16_t>(2 * j);
        x.step[1][j] = static_cast<std::int16_t>(2 * j + 1);
        x.stepClass[j] = kButterfly.bits[j];
        for (int half = 0; half < 2; ++half) {
            const int middle = 2 * j + half;
            x.twoStep[2 * half][j] = static_cast<std::int16_t>((2 * middle) % 64);
            x.twoStep[2 * half + 1][j] = static_cast<std::int16_t>((2 * middle) % 64 + 1);
            const int c = kButterfly.bits[middle % 32];
            x.twoStepClass[half][j] = static_cast<std::int16_t>(middle < 32 ? c : 3 - c);
        }
    }
    return x;
}
constexpr TrellisIndex kIndex = MakeTrellisIndex();

inline __m512i Load(const std::int16_t* p) { return _mm512_load_si512(p); }

inline __m512i Branch(__m512i byClass, std::uint64_t quad) {
    return _mm512_permutexvar_epi16(byClass, _mm512_set1_epi64(static_cast<long long>(quad)));
}

// The critical path of a step is the cross-register permute, the add and the max. Two steps
// share one permute: the middle states come out as their even and odd halves, which are the
// pairs that the second step's butterflies need, so the second step adds and compares only.
// The middle step's decisions come out split the same way and are interleaved by PDEP.
void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    const __m512i even = Load(kIndex.step[0]), odd = Load(kIndex.step[1]), byClass = Load(kIndex.stepClass);
    const __m512i evenFrom0 = Load(kIndex.twoStep[0]), evenFrom1 = Load(kIndex.twoStep[1]);
    const __m512i oddFrom0 = Load(kIndex.twoStep[2]), oddFrom1 = Load(kIndex.twoStep[3]);
    const __m512i evenClass = Load(kIndex.twoStepClass[0]), oddClass = Load(kIndex.twoStepClass[1]);
    __m512i lo = _mm512_loadu_si512(metrics), hi = _mm512_loadu_si512(metrics + 32);
    alignas(64) std::uint64_t quads[kRenormalizeSteps];
    for (std::size_t done = 0; done < steps; done += kRenormalizeSteps) {
        const std::size_t n = steps - done < kRenormalizeSteps ? steps - done : kRenormalizeSteps;
        const __m512i offset = _mm512_broadcastw_epi16(_mm512_castsi512_si128(lo));
        lo = _mm512_sub_epi16(lo, offset);
        hi = _mm512_sub_epi16(hi, offset);
        BranchQuads(soft + 2 * done, n, quads);
        std::uint64_t* out = decisions + done;
        std::size_t t = 0;
        for (; t + 2 <= n; t += 2) {
            const __m512i be = Branch(evenClass, quads[t]), bo = Branch(oddClass, quads[t]);
            const __m512i ea = _mm512_add_epi16(_mm512_permutex2var_epi16(lo, evenFrom0, hi), be);
            const __m512i eb = _mm512_sub_epi16(_mm512_permutex2var_epi16(lo, evenFrom1, hi), be);
            const __m512i oa = _mm512_add_epi16(_mm512_permutex2var_epi16(lo, oddFrom0, hi), bo);
            const __m512i ob = _mm512_sub_epi16(_mm512_permutex2var_epi16(lo, oddFrom1, hi), bo);
            const std::uint64_t middleEven = _cvtmask32_u32(_mm512_cmpgt_epi16_mask(eb, ea));
            const std::uint64_t middleOdd = _cvtmask32_u32(_mm512_cmpgt_epi16_mask(ob, oa));
            out[t] = _pdep_u64(middleEven, 0x5555555555555555ull) | _pdep_u64(middleOdd, 0xAAAAAAAAAAAAAAAAull);
            const __m512i e = _mm512_max_epi16(ea, eb), o = _mm512_max_epi16(oa, ob);
            const __m512i branch = Branch(byClass, quads[t + 1]);
            const __m512i a0 = _mm512_add_epi16(e, branch), a1 = _mm512_sub_epi16(o, branch);
            const __m512i c0 = _mm512_sub_epi16(e, branch), c1 = _mm512_add_epi16(o, branch);
            // Straight from the mask registers to memory: states 0..31 in the low half.
            auto* last = reinterpret_cast<__mmask32*>(out + t + 1);
            _store_mask32(last, _mm512_cmpgt_epi16_mask(a1, a0));
            _store_mask32(last + 1, _mm512_cmpgt_epi16_mask(c1, c0));
            lo = _mm512_max_epi16(a0, a1);
            hi = _mm512_max_epi16(c0, c1);
        }
        if (t < n) {
            const __m512i branch = Branch(byClass, quads[t]);
            const __m512i e = _mm512_permutex2var_epi16(lo, even, hi);
            const __m512i o = _mm512_permutex2var_epi16(lo, odd, hi);
            const __m512i a0 = _mm512_add_epi16(e, branch), a1 = _mm512_sub_epi16(o, branch);
            const __m512i c0 = _mm512_sub_epi16(e, branch), c1 = _mm512_add_epi16(o, branch);
            auto* last = reinterpret_cast<__mmask32*>(out + t);
            _store_mask32(last, _mm512_cmpgt_epi16_mask(a1, a0));
            _store_mask32(last + 1, _mm512_cmpgt_epi16_mask(c1, c0));
            lo = _mm512_max_epi16(a0, a1);
            hi = _mm512_max_epi16(c0, c1);
        }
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

const DecoderKernels& Avx512GfniDecoderKernels() {
    static const DecoderKernels kKernels = {Advance, Depuncture, TraceBackX86};
    return kKernels;
}
