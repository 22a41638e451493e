// A plain Viterbi decoder for the DVB-S inner code, sharing no code with decoder/: the
// whole stream in memory, 64-bit metrics, every decision kept, the trellis worked out from
// the generator polynomials state by state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coder/constants.h"

namespace reference {

// Decodes a whole stream of soft values (as decoder/soft.h defines them) at `rate`. The rules every decoder of ours
// keeps, so that outputs agree bit for bit: a state is the last six input bits, newest in bit 5, starting at 0; a path
// metric adds a code bit's soft value when the bit is 0 and subtracts it when it is 1; a state keeps the predecessor
// with the larger metric, the one whose oldest bit is 0 on a tie; the bits of block j (blockBits long) are traced back
// from the best state (largest metric, lowest number on a tie) tracebackDepth bits after the block, or at the end of
// the stream if that comes first. Only input bits whose code bits have all arrived are decoded; a last partial byte is
// dropped.
std::vector<std::uint8_t> ViterbiDecode(const std::vector<std::int8_t>& soft, RateCode rate, std::size_t tracebackDepth,
                                        std::size_t blockBits);

}  // namespace reference
