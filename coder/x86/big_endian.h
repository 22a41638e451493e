// Big-endian 64-bit words, in which the coder's kernels keep the bit stream in time order,
// for files in coder/x86/ only: internal linkage, so each kernel file gets its own copy
// built with its own instruction set.
#pragma once

#include <cstdint>

namespace {

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void StoreBigEndian64(std::uint64_t v, std::uint8_t* p) {
    v = __builtin_bswap64(v);
    __builtin_memcpy(p, &v, 8);
}

}  // namespace
