// The LDPC layer update in plain C++: the arithmetic every per-CPU path repeats.
#include <algorithm>

#include "s2/ldpc_kernels.h"

namespace {

// Clamps to +-127, so -128 never appears and negating an 8-bit value never overflows.
std::int8_t Saturate(int v) { return static_cast<std::int8_t>(std::clamp(v, -int{kS2LdpcMax}, int{kS2LdpcMax})); }

// Two passes over the layer's rows: the first finds each lane's two smallest extrinsic magnitudes
// and its sign product, the second works each extrinsic out again and writes the new message and
// posterior; the pad lanes 360 to 383 are worked like the rest.
void UpdateLayer(std::int8_t* rows, std::int8_t* messages, int degree) {
    // Per lane: the two smallest extrinsic magnitudes, the row of the smallest, the sign
    // product.
    std::int8_t min1[kS2LdpcRow], min2[kS2LdpcRow], at[kS2LdpcRow];
    std::uint8_t sign[kS2LdpcRow] = {};
    // A magnitude above the start never enters the minima: 32 less the offset 1 gives at most 31.
    std::fill_n(min1, kS2LdpcRow, kS2LdpcMinStart);
    std::fill_n(min2, kS2LdpcRow, kS2LdpcMinStart);
    std::fill_n(at, kS2LdpcRow, std::int8_t{0});
    for (int e = 0; e < degree; ++e) {
        const std::int8_t* row = rows + e * kS2LdpcRow;
        const std::int8_t* message = messages + e * kS2LdpcRow;
        for (int s = 0; s < kS2LdpcRow; ++s) {
            const std::int8_t q = Saturate(row[s] - message[s]);
            const std::int8_t m = static_cast<std::int8_t>(q < 0 ? -q : q);
            sign[s] ^= static_cast<std::uint8_t>(q < 0);
            // A strict < keeps the first of two tied rows as the smallest; the other tied row then
            // gets min2, equal to min1, so the messages come out the same.
            at[s] = m < min1[s] ? static_cast<std::int8_t>(e) : at[s];
            // Done before min1 changes: the larger of the old smallest and this magnitude is the
            // candidate second. Example: min1 5, min2 9, m 3 gives min2 5, then min1 3.
            min2[s] = std::min(min2[s], std::max(min1[s], m));
            min1[s] = std::min(min1[s], m);
        }
    }
    for (int s = 0; s < kS2LdpcRow; ++s) {
        // The offset, then a floor at 0: a minimum of 0 gives a message of 0, not -1.
        min1[s] = static_cast<std::int8_t>(std::max(min1[s] - kS2LdpcOffset, 0));
        min2[s] = static_cast<std::int8_t>(std::max(min2[s] - kS2LdpcOffset, 0));
    }
    for (int e = 0; e < degree; ++e) {
        std::int8_t* row = rows + e * kS2LdpcRow;
        std::int8_t* message = messages + e * kS2LdpcRow;
        for (int s = 0; s < kS2LdpcRow; ++s) {
            const std::int8_t q = Saturate(row[s] - message[s]);
            // The row that holds the smallest gets the second smallest, so no row's message uses
            // its own extrinsic.
            const int m = at[s] == e ? min2[s] : min1[s];
            // sign[s] is the parity of all the rows' signs; xor with this row's own sign leaves
            // the other rows' product.
            const std::int8_t r = static_cast<std::int8_t>((sign[s] ^ static_cast<std::uint8_t>(q < 0)) ? -m : m);
            message[s] = r;
            row[s] = Saturate(q + r);
        }
    }
}

void PackSigns(const std::int8_t* values, std::size_t count, std::uint8_t* bits) {
    for (std::size_t i = 0; i < count; i += 8) {
        unsigned byte = 0;
        // Value i + k goes to bit k, least significant first.
        for (unsigned k = 0; k < 8; ++k) byte |= static_cast<unsigned>(values[i + k] < 0) << k;
        bits[i / 8] = static_cast<std::uint8_t>(byte);
    }
}

}  // namespace

// One table for every caller, built on the first call.
const S2LdpcKernels& PortableS2LdpcKernels() {
    static const S2LdpcKernels kernels{UpdateLayer, PackSigns};
    return kernels;
}
