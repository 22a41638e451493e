/*
 * Hands out the LDPC kernel set that a code path picks.
 */
#include "s2/ldpc_kernels.h"

#include "cpu/dispatch.h"

const S2LdpcKernels& S2LdpcKernelsFor(CodePath path) {
    return PickKernels<S2LdpcKernels>(path, VARDELIN_KERNEL_TABLES(S2Ldpc));
}
