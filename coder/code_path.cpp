#include "code_path.h"

#include <cstdlib>
#include <cstring>

namespace {

bool CpuCanRun(CodePath path) {
    switch (path) {
    case CodePath::kPortable:
        return true;
    default:
        return false;  // fast paths are compiled in by their own change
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

bool CodePathSupported(CodePath path) { return CpuCanRun(path); }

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

#include "kernels.h"

const CoderKernels& KernelsFor(CodePath path) {
    static const CoderKernels kPortable = {portable::EncodeGroups, portable::InterleaveBlocks,
                                           portable::EncodeIq};
    switch (path) {
    default:
        return kPortable;
    }
}
