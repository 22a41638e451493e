// How a module picks its kernel table for a code path. Each module has one table type and
// one table per path, each returned by a function named for its path and module:
// Portable<Module>Kernels() in the module, Avx2<Module>Kernels() and
// Avx512Gfni<Module>Kernels() in <module>/x86/avx2_kernels.cpp and avx512_gfni_kernels.cpp
// (built where the build targets x86-64, which defines VARDELIN_X86_KERNELS for the module).
#pragma once

#include "cpu/code_path.h"

template <class Kernels>
struct KernelTables {
    const Kernels& (*portable)();
    const Kernels& (*avx2)();        // null where the build has no such path
    const Kernels& (*avx512Gfni)();  // null where the build has no such path
};

// The module's tables, by the names above.
#if defined(VARDELIN_X86_KERNELS)
#define VARDELIN_KERNEL_TABLES(Module) \
    { Portable##Module##Kernels, Avx2##Module##Kernels, Avx512Gfni##Module##Kernels }
#else
#define VARDELIN_KERNEL_TABLES(Module) \
    { Portable##Module##Kernels, nullptr, nullptr }
#endif

// The table for `path`; the portable one where this CPU cannot run the path: a per-CPU
// table is not even touched unless its instructions are there.
template <class Kernels>
const Kernels& PickKernels(CodePath path, const KernelTables<Kernels>& tables) {
    const Kernels& (*chosen)() = nullptr;
    if (CodePathSupported(path)) {
        switch (path) {
        case CodePath::kPortable:
            break;
        case CodePath::kAvx2:
            chosen = tables.avx2;
            break;
        case CodePath::kAvx512Gfni:
            chosen = tables.avx512Gfni;
            break;
        }
    }
    return chosen ? chosen() : tables.portable();
}
