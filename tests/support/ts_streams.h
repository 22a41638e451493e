// Transport streams for timing tests, stated as events on a time line: payload packets, PCR
// packets (alone, or with payload), input null packets, packets with a broken sync byte.
// Each event's time orders the packets; a PCR's value is its programme's clock base plus
// that time, so several programmes, a clock jump, a discontinuity or the 33-bit wrap are
// one field each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "tests/reference/ts_timing.h"

namespace ts_streams {

using reference::TsPacket;

inline constexpr std::uint64_t kTicksPerSecond = 27'000'000;
inline constexpr std::uint64_t kModulus = reference::kTsPcrModulus;

enum class Kind {
    kPayload,         // payload only
    kPcr,             // adaptation field with the PCR, no payload
    kPcrWithPayload,  // PCR in the adaptation field, payload after it
    kNull,            // an input null packet (not as we make them: payload 0x00, counter 5)
    kBadSync,         // looks like a PCR packet but its sync byte is wrong
};

struct Event {
    std::uint64_t ticks = 0;  // when, on the common time line
    Kind kind = Kind::kPayload;
    unsigned pid = 0x100;
    std::uint64_t clockBase = 0;  // PCR = (clockBase + ticks) mod 2^33 * 300
    bool discontinuity = false;
};

// Packet header with PID, adaptation_field_control and continuity counter.
inline TsPacket Header(unsigned pid, unsigned afc, unsigned cc) {
    TsPacket p{};
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(pid >> 8 & 0x1F);
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>(afc << 4 | (cc & 0xF));
    return p;
}

// Payload bytes that name the packet, so that a lost, doubled or reordered packet shows.
inline void FillPayload(TsPacket& p, std::size_t from, std::uint64_t serial) {
    for (std::size_t k = from; k < p.size(); ++k) p[k] = static_cast<std::uint8_t>(serial * 31 + k);
}

inline TsPacket PayloadPacket(unsigned pid, unsigned cc, std::uint64_t serial) {
    TsPacket p = Header(pid, 1, cc);
    FillPayload(p, 4, serial);
    return p;
}

// PCR packet; the six reserved bits between base and extension are 1 as muxers write them.
inline TsPacket PcrPacket(unsigned pid, std::uint64_t pcr, unsigned cc, bool discontinuity, bool withPayload,
                          std::uint64_t serial = 0) {
    TsPacket p = Header(pid, withPayload ? 3 : 2, cc);
    p[4] = withPayload ? 7 : 183;
    p[5] = static_cast<std::uint8_t>(0x10 | (discontinuity ? 0x80 : 0));
    p[10] = 0x7E;
    reference::TsWritePcr(p, pcr % kModulus);
    if (withPayload) {
        FillPayload(p, 12, serial);
    } else {
        std::fill(p.begin() + 12, p.end(), 0xFF);
    }
    return p;
}

inline TsPacket InputNullPacket() {
    TsPacket p = Header(0x1FFF, 1, 5);
    std::fill(p.begin() + 4, p.end(), 0x00);
    return p;
}

// The packets of the events in time order (events at the same time keep their order).
// Continuity counters run per PID over the packets that carry payload.
inline std::vector<TsPacket> Build(std::vector<Event> events) {
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.ticks < b.ticks; });
    std::map<unsigned, unsigned> counters;
    std::vector<TsPacket> out;
    for (const Event& e : events) {
        const std::uint64_t serial = out.size();
        const std::uint64_t pcr = (e.clockBase + e.ticks) % kModulus;
        switch (e.kind) {
        case Kind::kPayload:
            out.push_back(PayloadPacket(e.pid, counters[e.pid]++, serial));
            break;
        case Kind::kPcr:
            out.push_back(PcrPacket(e.pid, pcr, counters[e.pid], e.discontinuity, false));
            break;
        case Kind::kPcrWithPayload:
            out.push_back(PcrPacket(e.pid, pcr, counters[e.pid]++, e.discontinuity, true, serial));
            break;
        case Kind::kNull:
            out.push_back(InputNullPacket());
            break;
        case Kind::kBadSync:
            out.push_back(PcrPacket(e.pid, pcr, 0, false, false));
            out.back()[0] = 0x46;
            break;
        }
    }
    return out;
}

// A programme at a constant rate: `packets` payload packets on pid from `start`, evenly spaced
// at bitsPerSecond (to the tick below), a PCR packet of its own every `pcrEvery` packets.
inline std::vector<Event> ConstantRate(unsigned pid, std::uint64_t start, std::uint64_t bitsPerSecond,
                                       std::uint64_t packets, std::uint64_t pcrEvery, std::uint64_t clockBase = 0) {
    std::vector<Event> events;
    for (std::uint64_t k = 0; k < packets; ++k) {
        const std::uint64_t at = start + k * 1504 * kTicksPerSecond / bitsPerSecond;
        if (k % pcrEvery == 0) events.push_back({at, Kind::kPcr, pid, clockBase});
        events.push_back({at, Kind::kPayload, pid, clockBase});
    }
    return events;
}

inline void Append(std::vector<Event>& to, const std::vector<Event>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Contiguous bytes of whole packets, as the product's interfaces take them.
inline std::vector<std::uint8_t> Bytes(const std::vector<TsPacket>& packets) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(packets.size() * 188);
    for (const TsPacket& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

}  // namespace ts_streams
