// The standard's LDPC parity-bit address tables, as they stand: for each group of 360
// information bits, one row of addresses; rows of one degree follow each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>

#include "s2/modcod.h"

struct S2LdpcTable {
    const std::uint16_t* addresses;  // all rows, one after the other
    std::size_t count;
    struct Run {
        std::uint8_t degree;  // addresses per row
        std::uint16_t rows;
    } runs[2];  // rows of the higher degree first; {0, 0} where there is one run
};

// std::invalid_argument for the short frame at 9/10.
const S2LdpcTable& S2LdpcTableFor(S2FrameSize size, S2CodeRate rate);
