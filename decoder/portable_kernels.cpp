// The portable trellis in plain C++, shaped for the compiler's vectoriser.
#include "decoder/portable_kernels.h"

#include <algorithm>
#include <cstring>

namespace decoder_portable {

namespace {

// Per butterfly j, all-ones where its branch metric negates the X (resp. Y) soft value: the
// metric is (x ^ fx) - fx + (y ^ fy) - fy, a form the compiler vectorises.
struct BranchSigns {
    std::int16_t x[32], y[32];
};
constexpr BranchSigns MakeBranchSigns() {
    BranchSigns f{};
    for (int j = 0; j < 32; ++j) {
        f.x[j] = static_cast<std::int16_t>(kButterfly.bits[j] & 2 ? -1 : 0);
        f.y[j] = static_cast<std::int16_t>(kButterfly.bits[j] & 1 ? -1 : 0);
    }
    return f;
}
constexpr BranchSigns kSigns = MakeBranchSigns();

// Eight bytes of 0 or 1 to eight bits, byte i to bit i: the product puts each byte's bit at
// a distinct place, byte i's at bit 56 + i, with nothing to carry.
inline std::uint64_t PackBits(const std::uint8_t* bytes) {
    std::uint64_t v;
    std::memcpy(&v, bytes, 8);
    return (v * 0x0102040810204080ull) >> 56;
}

}  // namespace

// Written as loops over arrays of 32 lanes with no branches, so that the compiler's
// vectoriser turns each into a few SSE2 instructions per eight lanes.
void Advance(std::int16_t* metrics, const std::int8_t* soft, std::size_t steps, std::uint64_t* decisions) {
    alignas(16) std::int16_t m[64], even[32], odd[32], branch[32];
    alignas(16) std::uint8_t chose[64];
    std::copy(metrics, metrics + 64, m);
    for (std::size_t t = 0; t < steps; ++t) {
        if (t % kRenormalizeSteps == 0) {
            const std::int16_t offset = m[0];
            for (int s = 0; s < 64; ++s) m[s] = static_cast<std::int16_t>(m[s] - offset);
        }
        const std::int16_t x = soft[2 * t], y = soft[2 * t + 1];
        for (int j = 0; j < 32; ++j)
            branch[j] =
                static_cast<std::int16_t>(((x ^ kSigns.x[j]) - kSigns.x[j]) + ((y ^ kSigns.y[j]) - kSigns.y[j]));
        for (int j = 0; j < 32; ++j) {
            even[j] = m[2 * j];
            odd[j] = m[2 * j + 1];
        }
        // Butterfly j: states 2j and 2j + 1 into state j (input 0) and state j + 32 (input 1).
        for (int j = 0; j < 32; ++j) {
            const std::int16_t a0 = static_cast<std::int16_t>(even[j] + branch[j]);
            const std::int16_t a1 = static_cast<std::int16_t>(odd[j] - branch[j]);
            const std::int16_t c0 = static_cast<std::int16_t>(even[j] - branch[j]);
            const std::int16_t c1 = static_cast<std::int16_t>(odd[j] + branch[j]);
            m[j] = std::max(a0, a1);
            m[j + 32] = std::max(c0, c1);
            chose[j] = a1 > a0;
            chose[j + 32] = c1 > c0;
        }
        std::uint64_t d = 0;
        for (int k = 0; k < 8; ++k) d |= PackBits(chose + 8 * k) << (8 * k);
        decisions[t] = d;
    }
    std::copy(m, m + 64, metrics);
}

void Depuncture(const std::int8_t* in, std::size_t periods, const PunctureShape& shape, std::int8_t* out) {
    if (shape.kept == shape.slots) {  // nothing punctured (rate 1/2): the values as they are
        std::copy(in, in + periods * shape.slots, out);
        return;
    }
    for (std::size_t p = 0; p < periods; ++p, in += shape.kept, out += shape.slots)
        for (unsigned k = 0; k < shape.slots; ++k) out[k] = shape.map[k] < 0 ? std::int8_t{0} : in[shape.map[k]];
}

void TraceBack(const std::uint64_t* decisions, std::size_t steps, unsigned state, std::size_t bytes,
               std::uint8_t* out) {
    std::uint64_t h = state;
    std::size_t t = steps;
    while (t > 8 * bytes) {
        --t;
        h = 2 * h + ((decisions[t] >> (h & 63)) & 1);
    }
    while (t > 0) {
        for (int i = 0; i < 8; ++i) {
            --t;
            h = 2 * h + ((decisions[t] >> (h & 63)) & 1);
        }
        out[t / 8] = kByteReversal.of[(h >> 6) & 0xFF];
    }
}

}  // namespace decoder_portable

const DecoderKernels& PortableDecoderKernels() {
    static const DecoderKernels kernels = {decoder_portable::Advance, decoder_portable::Depuncture,
                                           decoder_portable::TraceBack};
    return kernels;
}
