// The I bits (7, 5, 3, 1) and the Q bits (6, 4, 2, 0) of a packed I/Q byte as two nibbles,
// earliest symbol in the high bit: I in bits 7..4, Q in bits 3..0. Every shaping kernel
// splits bytes with it: a table rather than PEXT, which is microcoded on AMD processors
// before Zen 3. Internal linkage, so that each kernel file, built with its own
// instruction set, has its own copy.
#pragma once

#include <cstdint>

namespace {

struct IqNibbleTable {
    std::uint8_t v[256];
    constexpr IqNibbleTable() : v() {
        for (int b = 0; b < 256; ++b) {
            int i = 0, q = 0;
            for (int s = 0; s < 4; ++s) {
                i = (i << 1) | ((b >> (7 - 2 * s)) & 1);
                q = (q << 1) | ((b >> (6 - 2 * s)) & 1);
            }
            v[b] = static_cast<std::uint8_t>(i << 4 | q);
        }
    }
};
constexpr IqNibbleTable kIqNibbles;

}  // namespace
