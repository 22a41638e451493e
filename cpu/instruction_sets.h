// The instructions each per-CPU code path is built with, in one list for both of its uses:
// cmake/per_cpu.cmake reads the lines below and compiles the path's files with -m<name> for
// each name, and the dispatch (cpu/cpu_identity.cpp) runs the path only where
// __builtin_cpu_supports("<name>") holds for each. A kernel can thus use no instruction the
// run-time check does not guarantee. (__builtin_cpu_supports also checks that the OS saves
// the AVX and AVX-512 registers.) Keep each list on one line, names as GCC and clang spell
// both, each one a feature of cpu/cpu_identity.h.
//
// A path that lists bmi2 may use PDEP and PEXT in its hot loops, and is then chosen only on
// processors where they are fast (cpu/cpu_identity.h, FastPdepPext). The avx2 path does not
// list it: the compiler refuses _pdep_u64 and _pext_u64 there, and the tests disassemble its
// objects to be sure (tests/cpu/no_pdep_pext.cmake), so that it runs at full speed on the AMD
// processors where PDEP and PEXT are microcoded.
#pragma once

// clang-format off
#define VARDELIN_AVX2_INSTRUCTIONS(X) X(avx2) X(bmi)
#define VARDELIN_AVX512_GFNI_INSTRUCTIONS(X) X(avx2) X(bmi) X(bmi2) X(avx512f) X(avx512bw) X(avx512vl) X(avx512vbmi) X(avx512vbmi2) X(avx512bitalg) X(gfni)
// clang-format on
