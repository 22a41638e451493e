// Interleaving as a history read at fixed offsets, the frame every path's interleaver
// kernel runs in: byte p of the stream leaves at p + 204 * (p mod 12), so output byte i of
// a block is cur[i - 204 * (i mod 12)], where cur is the block's first input byte and the
// 2244 bytes before it are the stream's past.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coder/constants.h"

class CFifoBranch;

constexpr std::size_t kInterleaveHistory = kInterleaverDelay;
using InterleaveCore = void (*)(const std::uint8_t* cur, std::uint8_t* out);

// Runs `core` over the blocks, taking the past from the branches' rings and leaving the
// rings as the bytewise Shift calls would have left them.
void InterleaveWithHistory(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                           InterleaveCore core);
