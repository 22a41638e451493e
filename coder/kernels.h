// Block kernels behind the coder classes, one set per code path. Internal to coder/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/code_path.h"
#include "constants.h"

class CFifoBranch;
struct ConvState;

struct CoderKernels {
    // groups x (1504 in -> 1632 out); dispersal is the framer's table.
    void (*encodeGroups)(const std::uint8_t* dispersal, const std::uint8_t* in, std::uint8_t* out,
                         std::size_t groups, bool scramble);
    // blocks x 1632 bytes through the twelve branches.
    void (*interleaveBlocks)(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out,
                             std::size_t blocks);
    // n bytes through the convolutional code into packed I/Q bytes; returns bytes written.
    std::size_t (*encodeIq)(ConvState& state, const std::uint8_t* in, std::size_t n, RateCode rate,
                            std::uint8_t* out);
};

const CoderKernels& KernelsFor(CodePath path);

// The portable kernels; fast paths may fall back on them for cases they do not cover.
namespace portable {
void EncodeGroups(const std::uint8_t* dispersal, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t groups, bool scramble);
void InterleaveBlocks(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t blocks);
std::size_t EncodeIq(ConvState& state, const std::uint8_t* in, std::size_t n, RateCode rate,
                     std::uint8_t* out);
}  // namespace portable

// The per-CPU kernel sets, present when the build targets x86-64.
const CoderKernels& Avx2Kernels();
const CoderKernels& Avx512GfniKernels();

// Interleaving as a history read at fixed offsets: byte p of the stream leaves at
// p + 204 * (p mod 12), so output byte i of a block is cur[i - 204 * (i mod 12)], where
// cur is the block's first input byte and the 2244 bytes before it are the stream's past.
inline constexpr std::size_t kInterleaveHistory = kRsPacketSize * 11;  // 2244
using InterleaveCore = void (*)(const std::uint8_t* cur, std::uint8_t* out);

// Runs `core` over the blocks, taking the past from the branches' rings and leaving the
// rings as the bytewise Shift calls would have left them.
void InterleaveWithHistory(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out,
                           std::size_t blocks, InterleaveCore core);

// The code bits a punctured rate keeps of one period, X1 Y1 X2 Y2 ... in time order, '1'
// for kept; the symbols are the kept bits taken two by two (I, Q). Null for other codes.
constexpr const char* PuncturePattern(RateCode rate) {
    switch (rate) {
    case kRate2_3: return "11011101";        // I = X1 Y2 Y3, Q = Y1 X3 Y4
    case kRate3_4: return "110110";          // I = X1 Y2, Q = Y1 X3
    case kRate5_6: return "1101100110";      // I = X1 Y2 Y4, Q = Y1 X3 X5
    case kRate7_8: return "11010101100110";  // I = X1 Y2 Y4 Y6, Q = Y1 Y3 X5 X7
    default: return nullptr;
    }
}

// EncodeByte on a bare state, shared by the encoder class and the kernels.
struct EncodedBits;
EncodedBits EncodeByteOn(ConvState& state, std::uint8_t b, RateCode rate);

// Appends `count` symbol pairs (bits count-1..0 of i and q, earliest first) to the pending
// symbols of state and writes every completed byte to out; returns the bytes written.
std::size_t AppendIqPairs(ConvState& state, std::uint32_t i, std::uint32_t q, int count,
                          std::uint8_t* out);
