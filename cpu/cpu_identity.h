// What the dispatch knows of a processor, and the rule that picks a code path from it. The
// rule is a pure function of the identity, so that the tests can hold it to a table of real
// processors that this machine is not.
//
// The rule (BestCodePath), as libdeflate and zstd choose: by what is fast on the processor,
// not only by which instructions it has.
//   1. A path needs every instruction set of its list in cpu/instruction_sets.h.
//   2. A path whose list has BMI2 uses PDEP and PEXT in hot loops, and needs them fast
//      (FastPdepPext): they are on Intel since Haswell and on AMD since Zen 3 (family 19h);
//      on AMD's families 15h to 18h (Excavator, Zen, Zen+, Zen 2, and Hygon's Dhyana, a Zen)
//      they are microcoded, at tens to hundreds of cycles, and a path built on them runs
//      slower than plain C++. Other vendors: not known to be fast, so not assumed.
//   3. Of the paths left, the last of CodePath's order (the widest) is chosen; portable
//      always remains.
// So: avx512-gfni on Ice Lake and later server and client cores with AVX-512, Zen 4 and
// Zen 5; avx2 on every other processor with AVX2 (Haswell to Alder Lake and later desktop
// cores without AVX-512, Skylake-X, whose AVX-512 lacks VBMI and GFNI, Zen 1 to Zen 3,
// Hygon); portable below AVX2. The avx2 path lists no BMI2 and so runs on all of these at
// its full speed. FMA is in the identity for completeness: no path multiplies in a way that
// FMA would speed up (the modulator adds precomputed rows), so none lists it.
#pragma once

#include <cstdint>
#include <string>

#include "cpu/code_path.h"

enum class CpuVendor : int { kOther = 0, kIntel, kAmd, kHygon };

// The instruction sets the rule looks at, named as GCC's -m options and
// __builtin_cpu_supports spell them; every name in cpu/instruction_sets.h is one of these.
// clang-format off
#define VARDELIN_CPU_FEATURES(X) \
    X(avx2) X(bmi) X(bmi2) X(fma) X(avx512f) X(avx512bw) X(avx512vl) X(avx512vbmi) X(avx512vbmi2) X(avx512bitalg) X(gfni)
// clang-format on

enum class CpuFeature : int {
#define VARDELIN_FEATURE_ENUM(name) name,
    VARDELIN_CPU_FEATURES(VARDELIN_FEATURE_ENUM)
#undef VARDELIN_FEATURE_ENUM
};

using CpuFeatures = std::uint32_t;  // bit (1 << CpuFeature)
constexpr CpuFeatures FeatureBit(CpuFeature f) { return CpuFeatures{1} << static_cast<int>(f); }

struct CpuIdentity {
    CpuVendor vendor = CpuVendor::kOther;
    unsigned family = 0;  // the display family: base family plus extended family (AMD 17h = 23)
    unsigned model = 0;   // the display model, extended model included
    CpuFeatures features = 0;

    constexpr bool Has(CpuFeature f) const { return (features & FeatureBit(f)) != 0; }
};

// The instruction sets of a code path's list (none for portable, and none for a path this
// build has not got).
CpuFeatures PathFeatures(CodePath path);

// True when this build has the path and the processor every instruction set of its list
// (rule 1): the path can run there, fast or not. Portable runs everywhere.
bool CanRunPath(const CpuIdentity& cpu, CodePath path);

// True when the path's list has BMI2: it uses PDEP and PEXT in hot loops.
bool PathUsesPdepPext(CodePath path);

// True where PDEP and PEXT take a few cycles (rule 2 above): the processor has BMI2 and is
// Intel's, or AMD's of family 19h or later.
bool FastPdepPext(const CpuIdentity& cpu);

// The path the rule chooses for a processor, among those this build has (rule 3 above).
CodePath BestCodePath(const CpuIdentity& cpu);

// This processor: vendor, family and model from CPUID, the instruction sets as
// __builtin_cpu_supports reports them (only those the OS has enabled). All zero off x86.
const CpuIdentity& ThisCpu();

// "AMD family 17h model 31h: avx2 bmi bmi2 fma", for reports and benchmarks.
std::string DescribeCpu(const CpuIdentity& cpu);
