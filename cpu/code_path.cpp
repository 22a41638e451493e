#include "cpu/code_path.h"

#include <cstdlib>
#include <cstring>

namespace {

bool CpuCanRun(CodePath path) {
    switch (path) {
    case CodePath::kPortable:
        return true;
#if defined(VARDELIN_X86_KERNELS)
    case CodePath::kAvx2:
        // __builtin_cpu_supports also checks that the OS saves the wide registers.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    case CodePath::kAvx512Gfni:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bitalg") &&
               __builtin_cpu_supports("gfni");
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
    case CodePath::kPortable: return "portable";
    case CodePath::kAvx2: return "avx2";
    case CodePath::kAvx512Gfni: return "avx512-gfni";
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
