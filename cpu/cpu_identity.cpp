#include "cpu/cpu_identity.h"

#include <cstdio>

#include "cpu/instruction_sets.h"

#if defined(VARDELIN_X86_KERNELS)
#include <cpuid.h>
#endif

namespace {

#define VARDELIN_FEATURE_BIT(name) | FeatureBit(CpuFeature::name)
constexpr CpuFeatures kAvx2Features = 0 VARDELIN_AVX2_INSTRUCTIONS(VARDELIN_FEATURE_BIT);
constexpr CpuFeatures kAvx512GfniFeatures = 0 VARDELIN_AVX512_GFNI_INSTRUCTIONS(VARDELIN_FEATURE_BIT);
#undef VARDELIN_FEATURE_BIT

#define VARDELIN_FEATURE_NAME(name) #name,
constexpr const char* kFeatureNames[] = {VARDELIN_CPU_FEATURES(VARDELIN_FEATURE_NAME)};
#undef VARDELIN_FEATURE_NAME

// The paths this build has: per-CPU ones only where their kernels were built.
constexpr bool InBuild(CodePath path) {
#if defined(VARDELIN_X86_KERNELS)
    return path == CodePath::kPortable || path == CodePath::kAvx2 || path == CodePath::kAvx512Gfni;
#else
    return path == CodePath::kPortable;
#endif
}

#if defined(VARDELIN_X86_KERNELS)
CpuIdentity Identify() {
    CpuIdentity cpu;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        // The vendor string is EBX, EDX, ECX: "GenuineIntel", "AuthenticAMD", "HygonGenuine".
        if (ebx == 0x756E6547 && edx == 0x49656E69 && ecx == 0x6C65746E) cpu.vendor = CpuVendor::kIntel;
        if (ebx == 0x68747541 && edx == 0x69746E65 && ecx == 0x444D4163) cpu.vendor = CpuVendor::kAmd;
        if (ebx == 0x6F677948 && edx == 0x6E65476E && ecx == 0x656E6975) cpu.vendor = CpuVendor::kHygon;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        const unsigned base = (eax >> 8) & 0xF, model = (eax >> 4) & 0xF;
        cpu.family = base == 0xF ? base + ((eax >> 20) & 0xFF) : base;
        cpu.model = base == 0x6 || base == 0xF ? (((eax >> 16) & 0xF) << 4) + model : model;
    }
    __builtin_cpu_init();
#define VARDELIN_FEATURE_PROBE(name) \
    if (__builtin_cpu_supports(#name)) cpu.features |= FeatureBit(CpuFeature::name);
    VARDELIN_CPU_FEATURES(VARDELIN_FEATURE_PROBE)
#undef VARDELIN_FEATURE_PROBE
    return cpu;
}
#else
CpuIdentity Identify() { return {}; }
#endif

}  // namespace

CpuFeatures PathFeatures(CodePath path) {
    if (!InBuild(path)) return 0;
    switch (path) {
    case CodePath::kAvx2:
        return kAvx2Features;
    case CodePath::kAvx512Gfni:
        return kAvx512GfniFeatures;
    default:
        return 0;
    }
}

bool CanRunPath(const CpuIdentity& cpu, CodePath path) {
    if (path == CodePath::kPortable) return true;
    const CpuFeatures needs = PathFeatures(path);
    return InBuild(path) && needs != 0 && (cpu.features & needs) == needs;
}

bool PathUsesPdepPext(CodePath path) { return (PathFeatures(path) & FeatureBit(CpuFeature::bmi2)) != 0; }

bool FastPdepPext(const CpuIdentity& cpu) {
    if (!cpu.Has(CpuFeature::bmi2)) return false;
    switch (cpu.vendor) {
    case CpuVendor::kIntel:
        return true;
    case CpuVendor::kAmd:
        return cpu.family >= 0x19;
    default:  // Hygon (family 18h, a Zen 1) and vendors not measured
        return false;
    }
}

CodePath BestCodePath(const CpuIdentity& cpu) {
    for (int i = kCodePathCount - 1; i > 0; --i) {
        const CodePath path = static_cast<CodePath>(i);
        if (!CanRunPath(cpu, path)) continue;
        if (PathUsesPdepPext(path) && !FastPdepPext(cpu)) continue;
        return path;
    }
    return CodePath::kPortable;
}

const CpuIdentity& ThisCpu() {
    static const CpuIdentity cpu = Identify();
    return cpu;
}

std::string DescribeCpu(const CpuIdentity& cpu) {
    static constexpr const char* kVendors[] = {"unknown vendor", "Intel", "AMD", "Hygon"};
    char head[80];
    std::snprintf(head, sizeof head, "%s family %Xh model %Xh:", kVendors[static_cast<int>(cpu.vendor)], cpu.family,
                  cpu.model);
    std::string text = head;
    for (int f = 0; f < static_cast<int>(sizeof kFeatureNames / sizeof kFeatureNames[0]); ++f)
        if (cpu.Has(static_cast<CpuFeature>(f))) text += std::string(" ") + kFeatureNames[f];
    return text;
}
