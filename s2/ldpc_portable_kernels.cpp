// The LDPC layer update in plain C++: the arithmetic every per-CPU path repeats.
#include <algorithm>

#include "s2/ldpc_kernels.h"

namespace {

int Saturate(int v) { return std::clamp(v, -int{kS2LdpcMax}, int{kS2LdpcMax}); }

void UpdateLayer(std::int8_t* rows, std::int8_t* messages, int degree) {
    // Lane by lane for each row, so that the loops run over contiguous lanes.
    std::uint8_t min1[kS2LdpcRow], min2[kS2LdpcRow], sign[kS2LdpcRow], at[kS2LdpcRow];
    std::fill_n(min1, kS2LdpcRow, std::uint8_t{kS2LdpcMax});
    std::fill_n(min2, kS2LdpcRow, std::uint8_t{kS2LdpcMax});
    std::fill_n(sign, kS2LdpcRow, std::uint8_t{0});
    std::fill_n(at, kS2LdpcRow, std::uint8_t{0});
    for (int e = 0; e < degree; ++e) {
        std::int8_t* row = rows + e * kS2LdpcRow;
        const std::int8_t* message = messages + e * kS2LdpcRow;
        for (int s = 0; s < kS2LdpcRow; ++s) {
            const int q = Saturate(row[s] - message[s]);
            row[s] = static_cast<std::int8_t>(q);
            const int m = q < 0 ? -q : q;
            sign[s] ^= q < 0;
            if (m < min1[s]) {
                min2[s] = min1[s];
                min1[s] = static_cast<std::uint8_t>(m);
                at[s] = static_cast<std::uint8_t>(e);
            } else if (m < min2[s]) {
                min2[s] = static_cast<std::uint8_t>(m);
            }
        }
    }
    for (int e = 0; e < degree; ++e) {
        std::int8_t* row = rows + e * kS2LdpcRow;
        std::int8_t* message = messages + e * kS2LdpcRow;
        for (int s = 0; s < kS2LdpcRow; ++s) {
            const int q = row[s];
            const int m = std::max((at[s] == e ? min2[s] : min1[s]) - kS2LdpcOffset, 0);
            const int r = (sign[s] ^ (q < 0)) ? -m : m;
            message[s] = static_cast<std::int8_t>(r);
            row[s] = static_cast<std::int8_t>(Saturate(q + r));
        }
    }
}

bool ChecksSatisfied(const std::int8_t* rows, int degree) {
    std::uint8_t parity[kS2LdpcRow] = {};
    for (int e = 0; e < degree; ++e)
        for (int s = 0; s < kS2LdpcRow; ++s) parity[s] ^= rows[e * kS2LdpcRow + s] < 0;
    std::uint8_t any = 0;
    for (int s = 0; s < kS2LdpcLanes; ++s) any |= parity[s];
    return any == 0;
}

}  // namespace

const S2LdpcKernels& PortableS2LdpcKernels() {
    static const S2LdpcKernels kernels{UpdateLayer, ChecksSatisfied};
    return kernels;
}
