// Block kernels behind CModulator, one set per code path. Internal to modem/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/kernel_tables.h"

enum class CodePath : int;

// The shaping filter at an integer number of samples per symbol as sums of table rows:
// the 24 symbols a sample depends on are three bytes of bits (per component), and each
// byte value has a precomputed row of the 2 sps floats its eight symbols add to one
// symbol period of output. Rows are laid out 0, v0, 0, v1, ..., 0, v(sps-1), so that a
// row read from its start puts the values on the Q positions of interleaved complex
// samples and read one float later puts them on the I positions; one 0.0f follows the
// last row for that read.
struct ShapeTable {
    const float* rows;  // [3][256][2 * sps] + 1
    int sps;            // 2..64
};
inline constexpr int kShapeChunks = 3;

// The last symbols' bits, newest in bit 0.
struct ShapeRegisters {
    std::uint32_t i;
    std::uint32_t q;
};

// Each kernel takes `bytes` packed I/Q bytes (four symbols a byte in time order, I in the
// high bit of each pair), shifts their symbols into the registers, and after each symbol
// writes the sps samples of the symbol 12 before it: 4 * sps * bytes complex samples.
// The table is already scaled to the format's full scale.
struct ModemKernels {
    void (*shapeCf32)(const ShapeTable& table, ShapeRegisters& regs, const std::uint8_t* iq, std::size_t bytes,
                      float* out);
    void (*shapeCs16)(const ShapeTable& table, ShapeRegisters& regs, const std::uint8_t* iq, std::size_t bytes,
                      std::int16_t* out);
    void (*shapeCs8)(const ShapeTable& table, ShapeRegisters& regs, const std::uint8_t* iq, std::size_t bytes,
                     std::int8_t* out);
    // Complex symbols at an integer rate, for CSymbolModulator: ShapeSymbolBlock
    // (modem/symbol_block.h).
    void (*shapeSymbolBlock)(const float* rows, int sps, const float* i, const float* q, float* out);
    // The same at two samples per symbol with mirrored taps: ShapeSymbolBlockMirrored2.
    void (*shapeSymbolBlockMirrored2)(const float* rows, const float* i, const float* q, float* out);
};

// The table for a path; the portable one where this CPU cannot run the path.
const ModemKernels& ModemKernelsFor(CodePath path);

VARDELIN_DECLARE_KERNEL_TABLES(Modem)
