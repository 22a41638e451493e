#include "decoder/descrambler.h"

#include "coder/energy_dispersal.h"

CDescrambler::CDescrambler() { FillDispersalTable(m_table); }

void CDescrambler::Descramble(std::uint8_t* packet, bool reliable) {
    std::size_t place = m_next;
    if (reliable && packet[0] == kInvertedSyncByte) place = 0;
    m_next = (place + 1) % kPacketsPerGroup;
    const std::uint8_t* t = m_table + kTsPacketSize * place;
    for (std::size_t j = 1; j < kTsPacketSize; ++j) packet[j] ^= t[j];
    packet[0] = kSyncByte;
}
