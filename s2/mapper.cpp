/*
 * Builds each constellation's points and turns a FECFRAME's bits into symbol values and symbols.
 * S2ConstellationPoints looks up the rate's ring ratios and lists the points in index order;
 * CS2Mapper copies them to floats once, when it is built. Map runs MapValues, the column
 * interleaving, into a scratch array and then picks each symbol's point by its value. MapValues
 * reads QPSK straight from a byte table and the higher orders eight rows at a time through a
 * spreading table, with a bit-by-bit loop for the rows left over.
 */
#include "s2/mapper.h"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Angles in multiples of pi: 0.25 is pi/4.
std::complex<double> Polar(double r, double turnsOfPi) { return std::polar(r, turnsOfPi * kPi); }

// Called for every constellation, so QPSK and 8PSK throw too at a rate the MODCOD table lacks,
// 8PSK 1/2 for one.
const S2ModcodInfo& ModcodOf(S2Constellation c, S2CodeRate rate) {
    const S2ModcodInfo* m = FindS2Modcod(c, rate);
    if (m == nullptr) throw std::invalid_argument("no such MODCOD");
    return *m;
}
}  // namespace

std::vector<std::complex<double>> S2ConstellationPoints(S2Constellation c, S2CodeRate rate) {
    const S2ModcodInfo& m = ModcodOf(c, rate);
    switch (c) {
        case S2Constellation::Qpsk:
            // Odd multiples of pi/4: index 0 (bits 00) at pi/4, 01 at -pi/4, 10 at 3pi/4, 11 at
            // -3pi/4.
            return {Polar(1, 0.25), Polar(1, -0.25), Polar(1, 0.75), Polar(1, -0.75)};
        case S2Constellation::Psk8:
            // Gray-coded around the circle: 001 at 0, 000 at pi/4, 100, 110, 010, 011, 111, 101.
            return {Polar(1, 0.25), Polar(1, 0.0), Polar(1, 1.0),  Polar(1, 1.25),
                    Polar(1, 0.5),  Polar(1, 1.75), Polar(1, 0.75), Polar(1, 1.5)};
        case S2Constellation::Apsk16: {
            // Unit mean energy: 4 inner points at r1 and 12 outer at gamma1 r1 give (4 + 12
            // gamma1^2) r1^2 / 16 = 1. Example gamma1 3.15: r1 is about 0.361, r2 about 1.136.
            const double r1 = std::sqrt(4.0 / (1.0 + 3.0 * m.gamma1 * m.gamma1)), r2 = m.gamma1 * r1;
            return {Polar(r2, 1.0 / 4),  Polar(r2, -1.0 / 4),  Polar(r2, 3.0 / 4),  Polar(r2, -3.0 / 4),
                    Polar(r2, 1.0 / 12), Polar(r2, -1.0 / 12), Polar(r2, 11.0 / 12), Polar(r2, -11.0 / 12),
                    Polar(r2, 5.0 / 12), Polar(r2, -5.0 / 12), Polar(r2, 7.0 / 12), Polar(r2, -7.0 / 12),
                    Polar(r1, 1.0 / 4),  Polar(r1, -1.0 / 4),  Polar(r1, 3.0 / 4),  Polar(r1, -3.0 / 4)};
        }
        case S2Constellation::Apsk32: {
            // The same for 4 points at r1, 12 at r2 and 16 at r3: (4 + 12 gamma1^2 + 16 gamma2^2)
            // r1^2 / 32 = 1.
            const double r1 = std::sqrt(8.0 / (1.0 + 3.0 * m.gamma1 * m.gamma1 + 4.0 * m.gamma2 * m.gamma2));
            const double r2 = m.gamma1 * r1, r3 = m.gamma2 * r1;
            return {Polar(r2, 1.0 / 4),   Polar(r2, 5.0 / 12),  Polar(r2, -1.0 / 4),  Polar(r2, -5.0 / 12),
                    Polar(r2, 3.0 / 4),   Polar(r2, 7.0 / 12),  Polar(r2, -3.0 / 4),  Polar(r2, -7.0 / 12),
                    Polar(r3, 1.0 / 8),   Polar(r3, 3.0 / 8),   Polar(r3, -1.0 / 4),  Polar(r3, -1.0 / 2),
                    Polar(r3, 3.0 / 4),   Polar(r3, 1.0 / 2),   Polar(r3, -7.0 / 8),  Polar(r3, -5.0 / 8),
                    Polar(r2, 1.0 / 12),  Polar(r1, 1.0 / 4),   Polar(r2, -1.0 / 12), Polar(r1, -1.0 / 4),
                    Polar(r2, 11.0 / 12), Polar(r1, 3.0 / 4),   Polar(r2, -11.0 / 12), Polar(r1, -3.0 / 4),
                    Polar(r3, 0.0),       Polar(r3, 1.0 / 4),   Polar(r3, -1.0 / 8),  Polar(r3, -3.0 / 8),
                    Polar(r3, 7.0 / 8),   Polar(r3, 5.0 / 8),   Polar(r3, 1.0),       Polar(r3, -3.0 / 4)};
        }
    }
    // Reached only for a value outside the four enumerators.
    throw std::invalid_argument("unknown constellation");
}

// Nldpc divides by every bitsPerSymbol: 64800 / 5 = 12960, 16200 / 4 = 4050, so m_symbols is
// exact.
CS2Mapper::CS2Mapper(const S2FrameParams& params)
    : m_bitsPerSymbol(params.bitsPerSymbol),
      m_symbols(static_cast<std::size_t>(params.nldpc / params.bitsPerSymbol)),
      m_reversed(params.constellation == S2Constellation::Psk8 && params.rate == S2CodeRate::R3_5) {
    for (const auto& p : S2ConstellationPoints(params.constellation, params.rate))
        m_points.emplace_back(static_cast<float>(p.real()), static_cast<float>(p.imag()));
}

namespace {
// Eight bits at any bit offset, the first in the MSB.
unsigned ByteAt(const std::uint8_t* bits, std::size_t offset) {
    const std::size_t i = offset >> 3;
    const unsigned sh = offset & 7;
    if (sh == 0) return bits[i];
    // A byte that straddles two: the pair joined into 16 bits and shifted right by 8 - sh. Example
    // sh 3: the last five bits of byte i, then the first three of byte i + 1.
    return ((static_cast<unsigned>(bits[i]) << 8 | bits[i + 1]) >> (8 - sh)) & 0xFF;
}

// Byte k of Spread(v) is bit k of v, counting from v's MSB: eight rows of one column at once.
constexpr std::uint64_t Spread(unsigned v) {
    std::uint64_t r = 0;
    // Bit 7 - k of v goes to the low bit of byte k: v = 0x80 gives 1, v = 0x01 gives 1 << 56.
    for (int k = 0; k < 8; ++k) r |= static_cast<std::uint64_t>((v >> (7 - k)) & 1) << (8 * k);
    return r;
}
// All 256 spreads worked out at compile time.
constexpr auto kSpread = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = Spread(v);
    return t;
}();

// A QPSK byte's four symbol values, the first from its top two bits.
constexpr auto kQpskValues = [] {
    std::array<std::array<std::uint8_t, 4>, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned k = 0; k < 4; ++k) t[v][k] = static_cast<std::uint8_t>((v >> (6 - 2 * k)) & 3);
    return t;
}();
}  // namespace

void CS2Mapper::Map(const std::uint8_t* frame, std::complex<float>* out) const {
    // A scratch vector on each call holds the values until the points are looked up.
    std::vector<std::uint8_t> values(m_symbols);
    MapValues(frame, values.data());
    for (std::size_t i = 0; i < m_symbols; ++i) out[i] = m_points[values[i]];
}

void CS2Mapper::MapValues(const std::uint8_t* frame, std::uint8_t* values) const {
    if (m_bitsPerSymbol == 2) {
        // Four symbols a byte.
        for (std::size_t b = 0; b < m_symbols / 4; ++b) std::memcpy(values + 4 * b, kQpskValues[frame[b]].data(), 4);
        return;
    }
    // Eight rows at a time: a byte from each column, spread so that byte k of the sum holds
    // row k's symbol value. Rows is a multiple of 8 bits only in most frames: a byte may
    // start anywhere.
    const std::size_t rows = m_symbols;
    const int m = m_bitsPerSymbol;
    std::size_t r = 0;
    // rows is 4050 for a short 16APSK frame, so column 1 starts at bit 4050, two bits into a byte.
    for (; r + 8 <= rows; r += 8) {
        std::uint64_t spread = 0;
        for (int c = 0; c < m; ++c) {
            const std::size_t column = m_reversed ? static_cast<std::size_t>(m - 1 - c) : static_cast<std::size_t>(c);
            // Shifting by m - 1 - c puts this column's bit at that place in every byte, the first
            // column's bit on top of each m-bit value. Spread bytes hold only 0 or 1, so shifts of
            // up to 4 never carry into the next byte.
            spread |= kSpread[ByteAt(frame, column * rows + r)] << (m - 1 - c);
        }
        // Byte k of the sum is row r + k's value.
        for (int k = 0; k < 8; ++k)
            values[r + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(spread >> (8 * k));
    }
    // The rows short of a full eight: 4050 = 506 * 8 + 2 leaves two.
    for (; r < rows; ++r) {
        unsigned v = 0;
        for (int c = 0; c < m; ++c) {
            const std::size_t column = m_reversed ? static_cast<std::size_t>(m - 1 - c) : static_cast<std::size_t>(c);
            const std::size_t i = column * rows + r;
            // Frame bit i, counted from the first byte's MSB, appended below the earlier columns'
            // bits.
            v = (v << 1) | ((frame[i >> 3] >> (7 - (i & 7))) & 1u);
        }
        values[r] = static_cast<std::uint8_t>(v);
    }
}
