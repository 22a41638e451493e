// The symbol loop shared by the x86 shaping kernels, for files in modem/x86/ only: every
// name here has internal linkage, so each kernel file gets its own copy built with its
// own instruction set.
#pragma once

#include <immintrin.h>

#include "modem/iq_nibbles.h"
#include "modem/kernels.h"

namespace {

// The six table rows one symbol period adds up: three bytes of I bits, three of Q bits.
struct Rows {
    const float* i[kShapeChunks];
    const float* q[kShapeChunks];
};

// Writer::Period(rows, row, out) writes the row floats of one symbol period.
template <int kSps, typename Writer>
__attribute__((always_inline)) inline void ShapeLoop(const ShapeTable& table, ShapeRegisters& regs,
                                                     const std::uint8_t* iq, std::size_t bytes,
                                                     typename Writer::Out* out) {
    const int row = 2 * (kSps > 0 ? kSps : table.sps);
    const float* t[kShapeChunks] = {table.rows, table.rows + 256 * row, table.rows + 512 * row};
    std::uint32_t ri = regs.i, rq = regs.q;
    for (std::size_t b = 0; b < bytes; ++b) {
        const unsigned n = kIqNibbles.v[iq[b]];
        ri = (ri << 4) | (n >> 4);
        rq = (rq << 4) | (n & 15);
        for (int s = 3; s >= 0; --s) {
            Rows r;
            for (int c = 0; c < kShapeChunks; ++c) {
                r.i[c] = t[c] + ((ri >> (s + 8 * c)) & 255) * row + 1;
                r.q[c] = t[c] + ((rq >> (s + 8 * c)) & 255) * row;
            }
            Writer::Period(r, row, out);
            out += row;
        }
    }
    regs.i = ri;
    regs.q = rq;
}

// The common rates with the samples per symbol known when compiling.
template <typename Writer>
void ShapeAny(const ShapeTable& table, ShapeRegisters& regs, const std::uint8_t* iq, std::size_t bytes,
              typename Writer::Out* out) {
    switch (table.sps) {
    case 2:
        return ShapeLoop<2, Writer>(table, regs, iq, bytes, out);
    case 4:
        return ShapeLoop<4, Writer>(table, regs, iq, bytes, out);
    case 8:
        return ShapeLoop<8, Writer>(table, regs, iq, bytes, out);
    default:
        return ShapeLoop<0, Writer>(table, regs, iq, bytes, out);
    }
}

}  // namespace
