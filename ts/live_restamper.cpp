#include "ts/live_restamper.h"

#include <cstring>

#include "ts/packet.h"

CLiveRestamper::CLiveRestamper(const CChannelClock& channel, std::uint64_t pcrIntervalTicks, std::uint64_t budgetTicks)
    : m_channel(channel), m_interval(pcrIntervalTicks), m_budget(budgetTicks % kPcrModulus) {}

std::uint64_t CLiveRestamper::ValueAt(const Timeline& t, std::uint64_t slot) const {
    return (t.anchorTicks + kPcrModulus - m_budget + m_channel.TicksAt(slot - t.anchorSlot)) % kPcrModulus;
}

void CLiveRestamper::Restamp(std::uint8_t* packet, std::uint64_t slot) {
    if (packet[0] != kSyncByte) return;
    const auto found = m_timelines.find(PacketPid(packet));
    // A payload packet counts on; an adaptation field alone keeps its PID's counter.
    if (found != m_timelines.end() && (packet[3] & 0x10)) found->second.continuity = packet[3] & 0x0F;
    const std::optional<Pcr> pcr = ReadPcr(packet);
    if (!pcr) return;
    ++m_restamped;
    auto [it, first] = m_timelines.try_emplace(PacketPid(packet));
    Timeline& t = it->second;
    if (first) t.continuity = packet[3] & 0x0F;
    const std::uint64_t delta = (pcr->ticks + kPcrModulus - t.lastTicks) % kPcrModulus;
    t.lastTicks = pcr->ticks;
    // A new timeline at the PID's first PCR, at a discontinuity, after a restart, and where its
    // clock stood still, went back or leapt more than a second; a slot before the anchor would
    // be the caller's mistake, and is taken as one too rather than wrapping.
    if (first || pcr->discontinuity || t.restart || delta == 0 || delta > kPcrTicksPerSecond ||
        slot < t.anchorSlot) {
        if (t.restart) packet[5] |= 0x80;  // discontinuity_indicator: the receiver's clock starts again
        t.restart = false;
        t.anchorTicks = pcr->ticks;
        t.anchorSlot = slot;
    }
    t.lastSlot = t.inputSlot = slot;
    const std::uint64_t value = ValueAt(t, slot);
    WritePcr(packet, value);
    // The correction taken modulo the PCR's range into (-M/2, M/2].
    const std::uint64_t up = (value + kPcrModulus - pcr->ticks) % kPcrModulus;
    const std::uint64_t size = up <= kPcrModulus / 2 ? up : kPcrModulus - up;
    if (size > m_largest) m_largest = size;
}

bool CLiveRestamper::MakePcrPacket(std::uint64_t slot, std::uint8_t* out) {
    if (m_interval == 0) return false;
    for (auto& [pid, t] : m_timelines) {
        if (t.restart || slot <= t.lastSlot || m_channel.TicksAt(slot - t.inputSlot) > kPcrTicksPerSecond) continue;
        // The next slot would be too late: this one carries it.
        if (m_channel.TicksAt(slot + 1 - t.lastSlot) <= m_interval) continue;
        out[0] = kSyncByte;
        out[1] = static_cast<std::uint8_t>(pid >> 8);
        out[2] = static_cast<std::uint8_t>(pid);
        out[3] = static_cast<std::uint8_t>(0x20 | t.continuity);  // adaptation field only
        out[4] = 183;
        out[5] = 0x10;  // PCR_flag
        std::memset(out + 6, 0xFF, kTsPacketSize - 6);
        out[10] = 0x7E;  // the reserved bits, set
        WritePcr(out, ValueAt(t, slot));
        t.lastSlot = slot;
        ++m_made;
        return true;
    }
    return false;
}

void CLiveRestamper::Restart() {
    for (auto& [pid, t] : m_timelines) t.restart = true;
}
