#include "cpu/code_path.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cpu/cpu_identity.h"

namespace {

CodePath ChooseCodePath() {
    if (const char* forced = std::getenv("VARDELIN_CODE_PATH")) {
        for (CodePath path : SupportedCodePaths())
            if (std::strcmp(forced, CodePathName(path)) == 0) return path;
    }
    return BestCodePath(ThisCpu());
}

// By CodePath: the names VARDELIN_CODE_PATH and --version use.
constexpr const char* kNames[] = {"portable", "avx2", "avx512-gfni"};
static_assert(std::size(kNames) == kCodePathCount);

bool InRange(CodePath path) { return static_cast<int>(path) >= 0 && static_cast<int>(path) < kCodePathCount; }

}  // namespace

const char* CodePathName(CodePath path) { return InRange(path) ? kNames[static_cast<int>(path)] : "unknown"; }

bool CodePathSupported(CodePath path) {
    static const auto supported = [] {
        std::array<bool, kCodePathCount> can{};
        for (int i = 0; i < kCodePathCount; ++i)
            can[static_cast<std::size_t>(i)] = CanRunPath(ThisCpu(), static_cast<CodePath>(i));
        return can;
    }();
    return InRange(path) && supported[static_cast<std::size_t>(path)];
}

std::vector<CodePath> SupportedCodePaths() {
    std::vector<CodePath> paths;
    for (int i = 0; i < kCodePathCount; ++i)
        if (CodePathSupported(static_cast<CodePath>(i))) paths.push_back(static_cast<CodePath>(i));
    return paths;
}

CodePath ActiveCodePath() {
    static const CodePath chosen = ChooseCodePath();
    return chosen;
}
