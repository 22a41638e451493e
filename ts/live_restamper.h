// PCRs of a live stream restamped to the slot each packet leaves in: every PCR PID keeps its
// own timeline, anchored at its first PCR (and again at a discontinuity or a jump), and
// advances at exactly the channel's rate from there.
#pragma once

#include <cstdint>
#include <map>

#include "ts/channel_clock.h"

class CLiveRestamper {
public:
    explicit CLiveRestamper(const CChannelClock& channel);

    // A packet leaving in this slot of the output; rewrites its PCR if it carries one.
    void Restamp(std::uint8_t* packet, std::uint64_t slot);

    std::uint64_t PcrsRestamped() const { return m_restamped; }
    std::uint64_t LargestCorrection() const { return m_largest; }  // ticks, absolute

private:
    struct Timeline {
        std::uint64_t anchorTicks = 0;  // the anchor's PCR
        std::uint64_t anchorSlot = 0;
        std::uint64_t lastTicks = 0;    // the PID's last PCR as it came in
    };
    CChannelClock m_channel;
    std::map<unsigned, Timeline> m_timelines;  // by PID
    std::uint64_t m_restamped = 0;
    std::uint64_t m_largest = 0;
};
