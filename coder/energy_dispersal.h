// The energy-dispersal sequence (PRBS 1 + x^14 + x^15, restarted every group of eight
// packets): what the framer randomises with and the descrambler removes.
#pragma once

#include <cstdint>

#include "coder/constants.h"

// The generator's initial state 100101010000000, as the eight most recent bits: t[0].
inline constexpr std::uint8_t kDispersalInitialState = 0xA9;

// Fills t[0..kTsGroupSize-1]: t[0] the initial state (never applied), t[j] the randomising
// byte for position j of a group, first sequence bit in bit 7 of t[1].
void FillDispersalTable(std::uint8_t* t);
