// A plain model of how a transport stream is laid onto the channel: which slot each packet
// takes, where null packets go, and what each PCR becomes. Whole streams in memory, exact
// rational arithmetic throughout, no lookahead limit and no streaming: it shares no code
// with ts/, which is held to it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace reference {

using TsPacket = std::array<std::uint8_t, 188>;

inline constexpr std::uint64_t kTsPcrModulus = (std::uint64_t{1} << 33) * 300;

// The channel: symbols per second and the code rate n/d.
struct TsChannel {
    std::uint64_t symbolRate;
    unsigned n, d;
};

enum class TsVerdict {
    kRetimed,
    kNoPcr,      // not one PCR on any PID
    kOnePcr,     // its first PCR PID has a single PCR: nothing to measure a rate from
    kCannotFit,  // its average rate is above the channel's useful rate
};

struct TsRetiming {
    TsVerdict verdict = TsVerdict::kNoPcr;
    // Filled whenever the stream is timed, also when it cannot fit.
    std::vector<TsPacket> output;      // input packets (PCRs restamped) and null packets, slot by slot
    std::vector<std::uint64_t> slots;  // the slot of every input packet
    std::uint64_t nullsMade = 0;
    std::uint64_t pcrPackets = 0;         // on any PID
    std::uint64_t largestCorrection = 0;  // ticks, absolute
    std::uint64_t spanTicks = 0;          // S(last) - S(first), rounded down
    std::uint64_t lowestSymbolRate = 0;   // at the channel's code rate; 0 when not timed
    std::uint64_t longestWait = 0;        // packets held until the anchor that times them arrives
};

// Timed by the stream's own PCRs (those of its first PCR PID).
TsRetiming RetimeByPcrs(const std::vector<TsPacket>& in, const TsChannel& channel);
// Spread evenly at a stated rate; PCRs are restamped but time nothing.
TsRetiming RetimeAtRate(const std::vector<TsPacket>& in, std::uint64_t bitsPerSecond, const TsChannel& channel);

struct TsLiveRestamp {
    std::vector<TsPacket> packets;
    std::uint64_t pcrPackets = 0;
    std::uint64_t largestCorrection = 0;  // ticks, absolute
};

// Live restamping: packet k leaves in slots[k] (chosen by the caller, increasing); every
// timeline runs budget ticks behind the PCRs it was given, its anchor too.
TsLiveRestamp RestampLive(const std::vector<TsPacket>& in, const std::vector<std::uint64_t>& slots,
                          const TsChannel& channel, std::uint64_t budget = 0);

// Field access written from the packet layout, for the tests' own checks.
bool TsHasPcr(const TsPacket& p);
std::uint64_t TsReadPcr(const TsPacket& p);
void TsWritePcr(TsPacket& p, std::uint64_t ticks);
unsigned TsPid(const TsPacket& p);

}  // namespace reference
