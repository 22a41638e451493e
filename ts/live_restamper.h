// PCRs of a live stream restamped to the slot each packet leaves in: every PCR PID keeps its
// own timeline, anchored at its first PCR (and again at a discontinuity, a jump, or a restart
// after packets were dropped), and advances at exactly the channel's rate from there.
//
// The timelines run a constant budget behind the PCRs the input gave: a packet that waited
// that much longer than its anchor (queued behind a large frame) still reaches the receiver
// no later, by the restamped clock, than the encoder meant, so its PES is not late for its
// DTS. The receiver holds that much more of the stream in its buffers.
//
// Where a PCR PID's next PCR would come later than the interval allows, the restamper makes
// a packet of its own for the slot: that PID, an adaptation field carrying the PCR and no
// payload, the continuity counter unchanged (as ISO/IEC 13818-1 has it for a packet without
// payload).
#pragma once

#include <cstdint>
#include <map>

#include "ts/channel_clock.h"

class CLiveRestamper {
public:
    // pcrIntervalTicks: the longest gap between PCRs of a PID on the output; 0 makes no packets.
    // budgetTicks: how far the timelines run behind the input's PCRs.
    explicit CLiveRestamper(const CChannelClock& channel, std::uint64_t pcrIntervalTicks = 0,
                            std::uint64_t budgetTicks = 0);

    // A packet leaving in this slot of the output; rewrites its PCR if it carries one.
    void Restamp(std::uint8_t* packet, std::uint64_t slot);

    // Whether some PCR PID needs a PCR in this slot, its last one an interval ago by the next
    // slot; if so, writes the packet that carries it to out (188 bytes), restamped. A PID whose
    // input brought no PCR for a second has ended, and gets none.
    bool MakePcrPacket(std::uint64_t slot, std::uint8_t* out);

    // Packets were left out: each timeline starts again at its PID's next PCR, which is marked
    // as a discontinuity; no PCR packet is made for a PID until then.
    void Restart();

    std::uint64_t PcrsRestamped() const { return m_restamped; }
    std::uint64_t PcrPacketsMade() const { return m_made; }
    std::uint64_t LargestCorrection() const { return m_largest; }  // ticks, absolute, budget included

private:
    struct Timeline {
        std::uint64_t anchorTicks = 0;  // the anchor's PCR as it came in
        std::uint64_t anchorSlot = 0;
        std::uint64_t lastTicks = 0;    // the PID's last PCR as it came in
        std::uint64_t lastSlot = 0;     // the slot of its last PCR on the output
        std::uint64_t inputSlot = 0;    // the slot of its last PCR from the input
        unsigned continuity = 0;        // the counter of the PID's last packet out
        bool restart = false;           // packets were dropped: anchor again at the next PCR
    };
    std::uint64_t ValueAt(const Timeline& t, std::uint64_t slot) const;

    CChannelClock m_channel;
    std::uint64_t m_interval;
    std::uint64_t m_budget;
    std::map<unsigned, Timeline> m_timelines;  // by PID
    std::uint64_t m_restamped = 0;
    std::uint64_t m_made = 0;
    std::uint64_t m_largest = 0;
};
