#include "ts/live_restamper.h"

#include "ts/packet.h"

CLiveRestamper::CLiveRestamper(const CChannelClock& channel) : m_channel(channel) {}

void CLiveRestamper::Restamp(std::uint8_t* packet, std::uint64_t slot) {
    const std::optional<Pcr> pcr = ReadPcr(packet);
    if (!pcr) return;
    ++m_restamped;
    auto [it, first] = m_timelines.try_emplace(PacketPid(packet));
    Timeline& t = it->second;
    const std::uint64_t delta = (pcr->ticks + kPcrModulus - t.lastTicks) % kPcrModulus;
    t.lastTicks = pcr->ticks;
    // A new timeline at the PID's first PCR, at a discontinuity, and where its clock stood still,
    // went back or leapt more than a second; a slot before the anchor would be the caller's
    // mistake, and is taken as one too rather than wrapping.
    if (first || pcr->discontinuity || delta == 0 || delta > kPcrTicksPerSecond || slot < t.anchorSlot) {
        t.anchorTicks = pcr->ticks;
        t.anchorSlot = slot;
        return;  // the anchor keeps its value
    }
    const std::uint64_t value = (t.anchorTicks + m_channel.TicksAt(slot - t.anchorSlot)) % kPcrModulus;
    WritePcr(packet, value);
    // The correction taken modulo the PCR's range into (-M/2, M/2].
    const std::uint64_t up = (value + kPcrModulus - pcr->ticks) % kPcrModulus;
    const std::uint64_t size = up <= kPcrModulus / 2 ? up : kPcrModulus - up;
    if (size > m_largest) m_largest = size;
}
