// The code paths of the signal modules: one portable path, correct on any CPU, and per-CPU
// fast paths. One is chosen once per process for what is fast on this processor (the rule
// is in cpu/cpu_identity.h); every path gives the same results.
#pragma once

#include <vector>

// Every path, from the slowest; the instructions of each per-CPU path are in
// cpu/instruction_sets.h, its kernels in each module's folder for its architecture.
enum class CodePath : int {
    kPortable = 0,    // plain C++, no intrinsics
    kAvx2 = 1,        // x86-64 AVX2 + BMI1, no PDEP or PEXT: fast on every AVX2 processor
    kAvx512Gfni = 2,  // x86-64 AVX-512 (F, BW, VL, VBMI, VBMI2, BITALG) + GFNI + BMI2, fast PDEP/PEXT
};
inline constexpr int kCodePathCount = 3;

// Name used by VARDELIN_CODE_PATH and by --version: "portable", "avx2", "avx512-gfni".
const char* CodePathName(CodePath path);

// True when this build contains the path and this CPU can run it (has its instructions),
// whether or not it is the fast one here.
bool CodePathSupported(CodePath path);

// Every path this machine can run, portable first.
std::vector<CodePath> SupportedCodePaths();

// The path used by default, chosen on first call: the environment variable
// VARDELIN_CODE_PATH names one (ignored when unknown or unsupported here), otherwise
// BestCodePath(ThisCpu()) (cpu/cpu_identity.h): the widest path that runs fast here.
CodePath ActiveCodePath();
