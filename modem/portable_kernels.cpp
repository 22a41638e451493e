// Plain C++ kernels: no intrinsics.
#include <cstring>

#include "modem/iq_nibbles.h"
#include "modem/kernels.h"
#include "modem/symbol_block.h"

namespace {

// Round to nearest (ties to even, as the vector conversions do) and keep in range; the
// full scale is chosen so that the range is never exceeded by more than rounding error.
inline std::int16_t ToInt16(float v) {
    const float r = (v + 12582912.0f) - 12582912.0f;  // 1.5 * 2^23: rounds to an integer
    return static_cast<std::int16_t>(r > 32767.0f ? 32767.0f : r < -32768.0f ? -32768.0f : r);
}
inline std::int8_t ToInt8(float v) {
    const float r = (v + 12582912.0f) - 12582912.0f;
    return static_cast<std::int8_t>(r > 127.0f ? 127.0f : r < -128.0f ? -128.0f : r);
}

struct StoreCf32 {
    static void Put(float* out, float v) { *out = v; }
};
struct StoreCs16 {
    static void Put(std::int16_t* out, float v) { *out = ToInt16(v); }
};
struct StoreCs8 {
    static void Put(std::int8_t* out, float v) { *out = ToInt8(v); }
};

// kSps > 0 fixes the samples per symbol at compile time so that the inner loop unrolls.
template <int kSps, typename Store, typename Out>
void Shape(const ShapeTable& table, ShapeRegisters& regs, const std::uint8_t* iq, std::size_t bytes, Out* out) {
    const int sps = kSps > 0 ? kSps : table.sps;
    const std::size_t row = 2 * static_cast<std::size_t>(sps);
    const float* t0 = table.rows;
    const float* t1 = t0 + 256 * row;
    const float* t2 = t1 + 256 * row;
    std::uint32_t ri = regs.i, rq = regs.q;
    for (std::size_t b = 0; b < bytes; ++b) {
        const std::uint8_t n = kIqNibbles.v[iq[b]];
        ri = (ri << 4) | (n >> 4);
        rq = (rq << 4) | (n & 15);
        for (int s = 3; s >= 0; --s) {
            const float* i0 = t0 + ((ri >> s) & 255) * row + 1;
            const float* i1 = t1 + ((ri >> (s + 8)) & 255) * row + 1;
            const float* i2 = t2 + ((ri >> (s + 16)) & 255) * row + 1;
            const float* q0 = t0 + ((rq >> s) & 255) * row;
            const float* q1 = t1 + ((rq >> (s + 8)) & 255) * row;
            const float* q2 = t2 + ((rq >> (s + 16)) & 255) * row;
            for (std::size_t f = 0; f < row; ++f)
                Store::Put(out + f, (i0[f] + i1[f] + i2[f]) + (q0[f] + q1[f] + q2[f]));
            out += row;
        }
    }
    regs.i = ri;
    regs.q = rq;
}

template <typename Store, typename Out>
void ShapeAny(const ShapeTable& table, ShapeRegisters& regs, const std::uint8_t* iq, std::size_t bytes, Out* out) {
    switch (table.sps) {
    case 2:
        return Shape<2, Store>(table, regs, iq, bytes, out);
    case 4:
        return Shape<4, Store>(table, regs, iq, bytes, out);
    case 8:
        return Shape<8, Store>(table, regs, iq, bytes, out);
    default:
        return Shape<0, Store>(table, regs, iq, bytes, out);
    }
}

}  // namespace

const ModemKernels& PortableModemKernels() {
    static const ModemKernels kernels = {ShapeAny<StoreCf32, float>, ShapeAny<StoreCs16, std::int16_t>,
                                         ShapeAny<StoreCs8, std::int8_t>, ShapeSymbolBlock, ShapeSymbolBlockMirrored2};
    return kernels;
}
