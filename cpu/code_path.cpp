#include "cpu/code_path.h"

#include <cstdlib>
#include <cstring>

#include "cpu/instruction_sets.h"

namespace {

bool CpuCanRun(CodePath path) {
    switch (path) {
    case CodePath::kPortable:
        return true;
#if defined(VARDELIN_X86_KERNELS)
#define VARDELIN_CPU_HAS(name) &&__builtin_cpu_supports(#name)
    case CodePath::kAvx2:
        return true VARDELIN_AVX2_INSTRUCTIONS(VARDELIN_CPU_HAS);
    case CodePath::kAvx512Gfni:
        return true VARDELIN_AVX512_GFNI_INSTRUCTIONS(VARDELIN_CPU_HAS);
#undef VARDELIN_CPU_HAS
#endif
    default:
        return false;
    }
}

CodePath ChooseCodePath() {
    if (const char* forced = std::getenv("VARDELIN_CODE_PATH")) {
        for (CodePath path : SupportedCodePaths())
            if (std::strcmp(forced, CodePathName(path)) == 0) return path;
    }
    return SupportedCodePaths().back();
}

}  // namespace

const char* CodePathName(CodePath path) {
    switch (path) {
    case CodePath::kPortable:
        return "portable";
    case CodePath::kAvx2:
        return "avx2";
    case CodePath::kAvx512Gfni:
        return "avx512-gfni";
    }
    return "unknown";
}

bool CodePathSupported(CodePath path) {
    static const bool supported[] = {CpuCanRun(CodePath::kPortable), CpuCanRun(CodePath::kAvx2),
                                     CpuCanRun(CodePath::kAvx512Gfni)};
    const int i = static_cast<int>(path);
    return i >= 0 && i < 3 && supported[i];
}

std::vector<CodePath> SupportedCodePaths() {
    std::vector<CodePath> paths;
    for (CodePath path : {CodePath::kPortable, CodePath::kAvx2, CodePath::kAvx512Gfni})
        if (CodePathSupported(path)) paths.push_back(path);
    return paths;
}

CodePath ActiveCodePath() {
    static const CodePath chosen = ChooseCodePath();
    return chosen;
}
