// Filling the channel: the coded output carries exactly the channel's useful bit rate, the
// input's packets in their order with null packets between them and every PCR restamped to
// where its packet went. A file is retimed by its own clock; a pipe, a socket or a device
// is live, paced by what its consumer takes (a pipe's reader) or by the wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "coder/constants.h"

// What filling did, for the summary and the live report.
struct FillReport {
    bool live = false;
    double inputBitRate = 0;    // file: from its PCRs or the stated rate; live: measured so far
    double channelBitRate = 0;  // Ru
    std::uint64_t packetsIn = 0;
    std::uint64_t packetsOut = 0;  // input packets and null packets made
    std::uint64_t nullsMade = 0;
    std::uint64_t inputNullsDropped = 0;  // live: the input's own null packets left out to keep up
    std::uint64_t largestCorrection = 0;  // PCR, in 27 MHz ticks
    bool heldBack = false;                // live: the input ran ahead of the channel and was held back
    bool outputStalled = false;           // live: the output was not taken in time (its reader stalled)
    bool pacedByConsumer = false;         // live: by what the output's reader takes, not the wall clock
    std::uint64_t packetsDropped = 0;     // live: the oldest, past --max-latency while the reader paused
    std::uint64_t pcrPacketsMade = 0;     // live: packets of our own carrying a PCR, for its interval
    double backlogMs = 0;                 // live: the channel's time waiting downstream, at the report
    double leadRaisedMs = 0;              // live: the lead as raised past --lead when the reader ran low; 0: not
    // Live: what the process could not have to keep up under load ("no real-time priority: ..."),
    // empty when it has everything.
    std::string priority;
};

// A bit rate as the figures and the refusals state it: "2.500 Mbit/s".
inline std::string Mbits(double bitsPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f Mbit/s", bitsPerSecond / 1e6);
    return text;
}

inline constexpr std::chrono::milliseconds kDefaultLead{100};
// Live, paced by a transmitter, no --lead given: where the lead starts before it settles to
// kDefaultLead. Twice and a half the ~110 ms a loaded virtual machine stops its processes for:
// a cold start rides out the first such stop, before any was seen.
inline constexpr std::chrono::milliseconds kFirstLead{300};
inline constexpr std::chrono::milliseconds kDefaultMaxLatency{1000};
inline constexpr std::chrono::milliseconds kDefaultPcrInterval{100};
// Live: how far the restamped PCRs run behind the input's, so that a PES that waited behind a
// large frame reaches the receiver before its DTS; the receiver buffers this much more.
inline constexpr std::chrono::milliseconds kPcrBudget{200};

struct FillOptions {
    std::uint64_t symbolRate = 0;  // the channel's, with the code rate of the conversion
    // Bits per second of the input, spread evenly, for a stream without PCRs.
    std::optional<std::uint64_t> tsRate;
    // Live: how much of the channel's time waits downstream: in the output's pipe and the
    // writer when its reader paces, ahead of the wall clock otherwise. 0: chosen by the
    // source (kFirstLead settling to kDefaultLead when a reader paces; kDefaultLead otherwise).
    std::chrono::milliseconds lead{0};
    // Live: the most a packet may wait; when the output's reader pauses longer, the oldest
    // waiting packets are dropped whole. 0: none is dropped (the input is held back instead).
    std::chrono::milliseconds maxLatency{kDefaultMaxLatency};
    // Live: the longest gap between the PCRs of a programme on the output.
    std::chrono::milliseconds pcrInterval{kDefaultPcrInterval};
    // Live: called about once a second with the figures so far; may be empty.
    std::function<void(const FillReport&)> report;
    // Live: what the system refused of what keeping up asks (real-time priority, locked
    // memory), for the report; set by the conversion.
    std::string priority;
    // Live: a warning for standard error (the input was held back; the output stalled), each
    // said once; may be empty.
    std::function<void(const std::string&)> warn;
};

// The lead a live conversion settles to: --lead, or the default.
inline std::chrono::milliseconds SettledLead(const FillOptions& options) {
    return options.lead.count() > 0 ? options.lead : kDefaultLead;
}
