// Kernels for x86-64 with AVX2 and BMI2 (compiled with -mavx2 -mbmi2, run only where the
// CPU has both).
#include <immintrin.h>

#include "conv_bmi2.h"
#include "interleaver.h"
#include "kernels.h"

namespace {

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

void InterleaveBlocksAvx2(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t blocks) {
    InterleaveWithHistory(branches, in, out, blocks, InterleaveCoreAvx2);
}

}  // namespace

const CoderKernels& Avx2Kernels() {
    static const CoderKernels kernels = {portable::EncodeGroups, InterleaveBlocksAvx2, bmi2::EncodeIq};
    return kernels;
}
