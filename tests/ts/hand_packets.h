// Packets written out by hand for the ts/ unit tests: the bytes as the packet layout states
// them, not through the code under test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hand {

using Packet = std::array<std::uint8_t, 188>;

inline Packet Payload(unsigned pid, std::uint8_t fill = 0xA5) {
    Packet p;
    p.fill(fill);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(pid >> 8);
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = 0x10;
    return p;
}

// An adaptation field of 7 bytes with the PCR flag, then payload; the reserved bits all ones.
inline Packet WithPcr(unsigned pid, std::uint64_t ticks, bool discontinuity = false) {
    Packet p = Payload(pid);
    p[3] = 0x30;
    p[4] = 7;
    p[5] = discontinuity ? 0x90 : 0x10;
    const std::uint64_t base = ticks / 300, ext = ticks % 300;
    p[6] = static_cast<std::uint8_t>(base >> 25);
    p[7] = static_cast<std::uint8_t>(base >> 17);
    p[8] = static_cast<std::uint8_t>(base >> 9);
    p[9] = static_cast<std::uint8_t>(base >> 1);
    p[10] = static_cast<std::uint8_t>((base & 1) << 7 | 0x7E | ext >> 8);
    p[11] = static_cast<std::uint8_t>(ext);
    return p;
}

inline std::uint64_t PcrOf(const Packet& p) {
    const std::uint64_t base = std::uint64_t{p[6]} << 25 | std::uint64_t{p[7]} << 17 | std::uint64_t{p[8]} << 9 |
                               std::uint64_t{p[9]} << 1 | p[10] >> 7;
    return base * 300 + ((p[10] & 1u) << 8 | p[11]);
}

inline std::vector<std::uint8_t> Bytes(const std::vector<Packet>& packets) {
    std::vector<std::uint8_t> bytes;
    for (const Packet& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

}  // namespace hand
