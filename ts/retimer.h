// A recorded transport stream onto the channel at exactly its rate: each packet in the first
// slot at or after the time its stream gives it (from the PCRs of its first PCR PID, or an
// even spread at a stated rate), null packets in every other slot, every PCR restamped to
// where its packet went. No I/O and no clocks: packets in, packets out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ts/channel_clock.h"

// What one pass over a whole stream says about its timing, before anything is written.
struct StreamTiming {
    std::uint64_t packets = 0;
    std::uint64_t pcrPackets = 0;  // on any PID
    bool timed = false;            // two anchors at least: the stream can be retimed by its PCRs
    std::uint64_t spanTicks = 0;   // S(last packet) - S(first packet), rounded down; 0 when not timed
    // What rounding down left, exactly (below one tick): whether a stream fits is decided on
    // the exact span.
    unsigned __int128 spanFractionNum = 0;
    unsigned __int128 spanFractionDen = 1;
    std::uint64_t longestWait = 0;  // the most packets the retimer would hold at once
    // Steps from one PCR of the first PCR PID to the next, and those that break the clock
    // unannounced (no discontinuity indicator): standing still, going back or leaping more
    // than a second. A real stream breaks at a splice or two; one whose PCRs are zero or
    // garbled breaks at most of its steps, and its timing is then nonsense.
    std::uint64_t pcrSteps = 0;
    std::uint64_t unannouncedBreaks = 0;
};

// Whether a stream's PCRs break so often that they are no clock at all (a quarter of the steps
// or more).
bool PcrsAreNoClock(const StreamTiming& timing);

// Reads a whole stream in order, any number of whole packets at a time. The channel is needed
// for a stream whose clock breaks before it has given a rate: its packets are timed at the
// channel's own rate until then.
class CTimingSurvey {
public:
    explicit CTimingSurvey(const CChannelClock& channel);
    ~CTimingSurvey();
    void Feed(const std::uint8_t* packets, std::size_t count);
    StreamTiming Result() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

inline constexpr std::uint64_t kMaxHeldPackets = 65536;

// Whether a stream of this timing fits the channel: its average rate at most Ru. Never for a
// stream that is not timed.
bool FitsChannel(const StreamTiming& timing, const CChannelClock& channel);
// Whether an even spread at bitsPerSecond fits it.
bool FitsChannel(std::uint64_t bitsPerSecond, const CChannelClock& channel);
// The lowest whole symbol rate whose channel carries the stream (or the rate) at this code rate;
// 0 for a stream that is not timed (or that no rate carries: one of no duration).
std::uint64_t LowestSymbolRate(const StreamTiming& timing, unsigned codeNumerator, unsigned codeDenominator);
std::uint64_t LowestSymbolRate(std::uint64_t bitsPerSecond, unsigned codeNumerator, unsigned codeDenominator);
// The same for any coding, by its ratio of useful bits to symbols.
std::uint64_t LowestSymbolRate(const StreamTiming& timing, ChannelRatio ratio);
std::uint64_t LowestSymbolRate(std::uint64_t bitsPerSecond, ChannelRatio ratio);

struct RetimeCounts {
    std::uint64_t packetsIn = 0;
    std::uint64_t packetsOut = 0;      // input packets and null packets made
    std::uint64_t nullsMade = 0;
    std::uint64_t pcrsRestamped = 0;
    std::uint64_t largestCorrection = 0;  // ticks, absolute
};

class CRetimer {
public:
    // Timed by the stream's own PCRs.
    explicit CRetimer(const CChannelClock& channel);
    // Spread evenly at bitsPerSecond, whatever its PCRs say.
    CRetimer(const CChannelClock& channel, std::uint64_t bitsPerSecond);
    ~CRetimer();

    // Input packets, in order, any number of whole packets at a time.
    void Push(const std::uint8_t* packets, std::size_t count);
    // Push without a copy: room in the ring for up to maxPackets (at least 1) of the next input
    // packets, in one piece. Sets room to how many fit there (at least 1); the caller reads them
    // in and hands them over with Commit. Valid until the next call on the retimer.
    std::uint8_t* Space(std::size_t maxPackets, std::size_t& room);
    // The first count packets written at Space (count at most its room), pushed as Push does.
    void Commit(std::size_t count);
    // The input has ended: what is held is timed, and the output ends with the null packets
    // that complete its last group of eight and two groups more.
    void Finish();
    // Writes up to maxPackets of the output to out and returns how many: input packets
    // (restamped) and null packets, in slot order. Only what is already timed comes out:
    // before Finish, packets after the last anchor wait for the next one.
    std::size_t Pull(std::uint8_t* out, std::size_t maxPackets);
    // Packets held waiting for an anchor.
    std::size_t Held() const;

    const RetimeCounts& Counts() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
