#include "ts/packet.h"

#include <cstring>

unsigned PacketPid(const std::uint8_t* packet) { return ((packet[1] & 0x1Fu) << 8) | packet[2]; }

// A packet that has lost its sync byte is carried as it is, but is neither timed, restamped
// nor taken for padding.
bool IsNullPacket(const std::uint8_t* packet) { return packet[0] == kSyncByte && PacketPid(packet) == kNullPid; }

void WriteNullPacket(std::uint8_t* packet) {
    packet[0] = kSyncByte;
    packet[1] = 0x1F;
    packet[2] = 0xFF;
    packet[3] = 0x10;
    std::memset(packet + 4, 0xFF, kTsPacketSize - 4);
}

namespace {

bool CarriesPcr(const std::uint8_t* p) { return p[0] == kSyncByte && (p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10); }

}  // namespace

std::optional<Pcr> ReadPcr(const std::uint8_t* p) {
    if (!CarriesPcr(p)) return std::nullopt;
    const std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) | (std::uint64_t{p[8]} << 9) |
                               (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
    const std::uint64_t ext = (std::uint64_t{p[10] & 1u} << 8) | p[11];
    return Pcr{base * 300 + ext, (p[5] & 0x80) != 0};
}

void WritePcr(std::uint8_t* p, std::uint64_t ticks) {
    if (!CarriesPcr(p)) return;  // nothing to rewrite: the packet stays as it is
    ticks %= kPcrModulus;
    const std::uint64_t base = ticks / 300, ext = ticks % 300;
    p[6] = static_cast<std::uint8_t>(base >> 25);
    p[7] = static_cast<std::uint8_t>(base >> 17);
    p[8] = static_cast<std::uint8_t>(base >> 9);
    p[9] = static_cast<std::uint8_t>(base >> 1);
    // The six reserved bits between the base and the extension keep their values.
    p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | (p[10] & 0x7E) | (ext >> 8));
    p[11] = static_cast<std::uint8_t>(ext);
}
