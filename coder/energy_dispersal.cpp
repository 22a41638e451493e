#include "coder/energy_dispersal.h"

void FillDispersalTable(std::uint8_t* t) {
    // Byte-parallel: each step appends eight sequence bits, bit j of the new byte being the
    // sequence bits 14 and 15 places earlier.
    std::uint32_t s = kDispersalInitialState;
    t[0] = kDispersalInitialState;
    for (std::size_t k = 1; k < kTsGroupSize; ++k) {
        s <<= 8;
        s ^= (((s >> 1) ^ s) >> 14) & 0xFF;
        t[k] = static_cast<std::uint8_t>(s);
    }
}
