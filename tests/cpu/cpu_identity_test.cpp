// The dispatcher's rule on the processors it tells apart: a table of real identities (vendor,
// family, model, instruction sets as Linux reports them) and the path each must get.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cpu/cpu_identity.h"

namespace {

constexpr CpuFeatures F(CpuFeature f) { return FeatureBit(f); }
using enum CpuFeature;
constexpr CpuFeatures kHaswell = F(avx2) | F(bmi) | F(bmi2) | F(fma);
constexpr CpuFeatures kSkylakeX = kHaswell | F(avx512f) | F(avx512bw) | F(avx512vl);
constexpr CpuFeatures kIceLake = kSkylakeX | F(avx512vbmi) | F(avx512vbmi2) | F(avx512bitalg) | F(gfni);

struct Case {
    const char* name;
    CpuIdentity cpu;
    CodePath expected;
    bool fastPdep;
};

const Case kCases[] = {
    {"Zen 1 (Ryzen 1000)", {CpuVendor::kAmd, 0x17, 0x01, kHaswell}, CodePath::kAvx2, false},
    {"Zen 2 (EPYC 7002)", {CpuVendor::kAmd, 0x17, 0x31, kHaswell}, CodePath::kAvx2, false},
    {"Hygon Dhyana (a Zen 1)", {CpuVendor::kHygon, 0x18, 0x00, kHaswell}, CodePath::kAvx2, false},
    {"Zen 3 (Ryzen 5000)", {CpuVendor::kAmd, 0x19, 0x21, kHaswell}, CodePath::kAvx2, true},
    {"Zen 4 (Ryzen 7000)", {CpuVendor::kAmd, 0x19, 0x61, kIceLake}, CodePath::kAvx512Gfni, true},
    {"Zen 5 (EPYC 9005)", {CpuVendor::kAmd, 0x1A, 0x02, kIceLake}, CodePath::kAvx512Gfni, true},
    {"Intel Haswell", {CpuVendor::kIntel, 6, 0x3C, kHaswell}, CodePath::kAvx2, true},
    {"Intel Skylake client", {CpuVendor::kIntel, 6, 0x5E, kHaswell}, CodePath::kAvx2, true},
    {"Intel Skylake-X (AVX-512 without VBMI or GFNI)", {CpuVendor::kIntel, 6, 0x55, kSkylakeX}, CodePath::kAvx2, true},
    {"Intel Ice Lake server", {CpuVendor::kIntel, 6, 0x6A, kIceLake}, CodePath::kAvx512Gfni, true},
    {"Intel Alder Lake (GFNI, no AVX-512)", {CpuVendor::kIntel, 6, 0x97, kHaswell | F(gfni)}, CodePath::kAvx2, true},
    {"Intel Sandy Bridge (no AVX2)", {CpuVendor::kIntel, 6, 0x2A, 0}, CodePath::kPortable, false},
    {"AVX2 without BMI1", {CpuVendor::kIntel, 6, 0x3C, F(avx2) | F(fma)}, CodePath::kPortable, false},
    // Not a real processor: every instruction set on a family where PDEP is microcoded.
    // The path built on PDEP is refused; avx2 runs at full speed there.
    {"AMD family 17h claiming AVX-512", {CpuVendor::kAmd, 0x17, 0x31, kIceLake}, CodePath::kAvx2, false},
    {"unknown vendor with everything", {CpuVendor::kOther, 6, 0x0F, kIceLake}, CodePath::kAvx2, false},
};

TEST(CpuRule, ChoosesByWhatIsFastOnEachProcessor) {
    for (const Case& c : kCases) {
        // A build without per-CPU kernels (not x86-64) has portable only.
        const CodePath expected = CanRunPath(c.cpu, c.expected) ? c.expected : CodePath::kPortable;
        EXPECT_EQ(BestCodePath(c.cpu), expected) << c.name << ": " << DescribeCpu(c.cpu);
        EXPECT_EQ(FastPdepPext(c.cpu), c.fastPdep) << c.name;
    }
}

TEST(CpuRule, OnlyTheAvx512PathUsesPdepAndTheAvx2PathRunsWithoutBmi2) {
    EXPECT_FALSE(PathUsesPdepPext(CodePath::kPortable));
    EXPECT_FALSE(PathUsesPdepPext(CodePath::kAvx2));
    const CpuIdentity zen2 = {CpuVendor::kAmd, 0x17, 0x31, F(avx2) | F(bmi)};
    EXPECT_EQ(CanRunPath(zen2, CodePath::kAvx2), PathFeatures(CodePath::kAvx2) != 0);
}

TEST(CpuRule, ThisMachineRunsWhatTheRuleChooses) {
    const CodePath best = BestCodePath(ThisCpu());
    EXPECT_TRUE(CodePathSupported(best)) << DescribeCpu(ThisCpu());
    if (std::getenv("VARDELIN_CODE_PATH") == nullptr) {
        EXPECT_EQ(ActiveCodePath(), best);
    }
}

}  // namespace
