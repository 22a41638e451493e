// The LDPC decoder's lane-wise work on one layer's gathered rows, one set per code path,
// all giving the same values bit for bit. Internal to s2/.
//
// rows: `degree` rows of kS2LdpcRow posteriors (8-bit, within +-127); messages: the
// layer's `degree` rows of check-to-bit messages from the last pass. For each lane, each
// bit's extrinsic value q = sat(posterior - message); the new message is the product of
// the other extrinsics' signs times the smallest other magnitude less the offset (at
// least 0, at most kS2LdpcMessageMax); the posterior becomes sat(q + new message). Lanes
// are independent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/kernel_tables.h"

enum class CodePath : int;

inline constexpr std::int8_t kS2LdpcMax = 127;
inline constexpr int kS2LdpcOffset = 1;  // half an LLR unit
// A check's message is held to well under the posteriors' limit: with messages as large as
// the limit, a posterior pinned there less its own message came back near 0, its sign at
// the mercy of a quantum, and a frame two checks from converging fell apart at once. The
// smallest magnitudes start from here, so the hold costs nothing.
inline constexpr int kS2LdpcMessageMax = 31;
inline constexpr std::int8_t kS2LdpcMinStart = kS2LdpcMessageMax + kS2LdpcOffset;
inline constexpr int kS2LdpcLanes = 360;
inline constexpr int kS2LdpcRow = 384;  // a gathered row, padded for whole vectors

struct S2LdpcKernels {
    void (*updateLayer)(std::int8_t* rows, std::int8_t* messages, int degree);
    // The hard decisions of count values (a multiple of 8; negative: 1) as bits, value i in
    // byte i / 8, bit i % 8.
    void (*packSigns)(const std::int8_t* values, std::size_t count, std::uint8_t* bits);
};

const S2LdpcKernels& S2LdpcKernelsFor(CodePath path);

VARDELIN_DECLARE_KERNEL_TABLES(S2Ldpc)
