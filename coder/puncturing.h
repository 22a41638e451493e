// The tables the code paths puncture with, each kind built by one builder from the
// patterns, once per punctured rate and process. Plain data, so that the per-CPU files
// may use them. Each lookup is null for rate 1/2 and unknown rate codes. The fixed sizes
// below fit the rates of coder/code_rate.h: puncturing.cpp checks them when compiling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coder/constants.h"

// Whole periods of the interleaved code bits (X1 Y1 X2 Y2 ...) in a 64-bit word: the
// bits kept of n periods, the earliest at bit 63. For PEXT on the code bits of a few
// input bytes.
struct PeriodMasks {
    std::uint32_t period = 0;     // input bits per period
    std::uint32_t keptBits = 0;   // code bits kept per period (two per symbol)
    std::uint64_t keep[11] = {};  // keep[n]: n whole periods
};
const PeriodMasks* PeriodMasksFor(RateCode rate);

// The largest run of rate-1/2 bytes that holds whole repeats of the pattern and at most
// 32 kept bits, as one 64-bit word: its kept bits, its first byte in bits 63..56.
struct WordMask {
    std::size_t wordBytes = 0;
    std::uint32_t keptBits = 0;
    std::uint64_t keep = 0;
};
const WordMask* WordMaskFor(RateCode rate);

// The bits kept of one rate-1/2 byte, by the byte's place in the repeating pattern (at most
// seven places), gathered to the low bits: entry[place][byte].
struct ByteCompaction {
    std::uint8_t entry[7][256] = {};
};
const ByteCompaction* ByteCompactionFor(RateCode rate);

// Byte gathers and bit picks that make whole 64-bit output words from the rate-1/2 bytes
// of a super-period (whole periods that fill whole words, at least three): gather[o]
// brings into each 64-bit lane the code bytes output byte `lane` of word o needs, pick[o]
// selects its eight kept bits (VPERMB, then VPSHUFBITQMB).
struct alignas(64) VectorPicks {
    std::uint8_t gather[3][64] = {};
    std::uint8_t pick[3][64] = {};
    std::size_t block = 0;      // input bytes per round: whole super-periods, a multiple of 64
    std::size_t codeBytes = 0;  // rate-1/2 bytes per super-period
    int words = 0;              // output words per super-period
};
constexpr std::size_t kLargestVectorBlock = 1344;
const VectorPicks* VectorPicksFor(RateCode rate);

// For vectors without a bit gather (AVX2; PEXT is microcoded on some of its processors):
// lanes of 32 or 64 bits, each holding the rate-1/2 bytes of whole periods, big-endian (the
// first code bit in the lane's top bit), whose kept bits fill whole bytes. A compress network
// moves the kept bits to the top of the lane, in order (Hacker's Delight 7-4, mirrored:
// after clearing the bits not kept, stage i moves the bits of move[i] up by 2^i), and byte
// shuffles gather each 16-byte half's kept bytes to its front. Per rate, the lane width and
// length with the fewest instructions per code byte.
struct LaneCompaction {
    std::uint32_t laneBits = 0;     // 32 or 64
    std::uint32_t laneBytes = 0;    // code bytes a lane takes
    std::uint32_t keptBytes = 0;    // bytes it gives
    std::uint32_t stages = 0;       // network stages up to the last that moves anything
    std::uint64_t keep = 0;         // the kept bits, per 64 bits: both 32-bit lanes alike
    std::uint64_t move[6] = {};     // the same
    std::uint8_t arrange[16] = {};  // PSHUFB in a half: the lanes' code bytes from the half's
    std::uint8_t gather[16] = {};   // PSHUFB in a half: the lanes' kept bytes to its front
    std::uint32_t halfCodeBytes = 0;  // code bytes a 16-byte half takes: its lanes' laneBytes
    std::uint32_t halfKeptBytes = 0;  // and gives
    std::uint32_t roundBytes = 0;     // input bytes per round: whole halves, a multiple of 32
};
constexpr std::size_t kLargestLaneRound = 1024;
const LaneCompaction* LaneCompactionFor(RateCode rate);
