#include "kernel_set.h"

#include "cpu/code_path.h"
#include "portable_kernels.h"

// A path this CPU cannot run gets the portable kernels: a kernel set is not even touched
// unless its instructions are there.
const CoderKernels& KernelsFor(CodePath path) {
    static const CoderKernels kPortable = {portable::EncodeGroups, portable::InterleaveBlocks,
                                           portable::EncodeIq};
    if (!CodePathSupported(path)) return kPortable;
    switch (path) {
#if defined(VARDELIN_X86_KERNELS)
    case CodePath::kAvx2: return Avx2CoderKernels();
    case CodePath::kAvx512Gfni: return Avx512GfniCoderKernels();
#endif
    default: return kPortable;
    }
}
