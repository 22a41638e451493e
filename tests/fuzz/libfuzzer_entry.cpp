// libFuzzer's entry point for the target named by VARDELIN_FUZZ_TARGET.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return VARDELIN_FUZZ_TARGET(data, size);
}
