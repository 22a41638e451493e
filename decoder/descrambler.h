// Energy-dispersal removal: the inverse of the framer's randomisation, packet by packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coder/constants.h"

class CDescrambler {
public:
    CDescrambler();

    // Removes the randomisation from one 188-byte packet in place and restores its sync byte
    // to 0x47. The packet's place in its group of eight is counted from the previous packet;
    // a reliable packet whose sync byte is the inverted 0xB8 starts a group. An unreliable
    // packet (one the RS decoder could not correct) only advances the count.
    void Descramble(std::uint8_t* packet, bool reliable);

    // Whether the next packet's place is the first of a group (its sync byte 0xB8).
    bool AtGroupStart() const { return m_next == 0; }

private:
    std::uint8_t m_table[kTsGroupSize];  // the randomising byte for each position of a group
    std::size_t m_next = 0;              // place of the next packet in its group
};
