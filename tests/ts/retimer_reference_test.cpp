// The retimer, its survey and the live restamper held to the independent model in
// tests/reference, byte for byte, on streams that each stress one timing rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/reference/ts_timing.h"
#include "tests/support/ts_streams.h"
#include "ts/channel_clock.h"
#include "ts/live_restamper.h"
#include "ts/retimer.h"

namespace {

using reference::TsChannel;
using reference::TsPacket;
using reference::TsVerdict;
using namespace ts_streams;

// Ru about 307 kbit/s; a slot is 4896000/37 ticks, not a whole number.
constexpr TsChannel kSlow{333'000, 1, 2};
// A slot of exactly 14688 ticks.
constexpr TsChannel kWholeSlot{2'000'000, 3, 4};
constexpr TsChannel kSevenEighths{1'000'000, 7, 8};
// Ru exactly 376000 bit/s, a slot exactly 108000 ticks.
constexpr TsChannel kRound{408'000, 1, 2};
constexpr TsChannel kOdd{1'234'567, 5, 6};

CChannelClock Clock(const TsChannel& c) { return CChannelClock(c.symbolRate, c.n, c.d); }

// Sizes taken in turn, so that pieces never line up with groups or anchors.
struct Pieces {
    std::vector<std::size_t> sizes;
    std::size_t next = 0;
    std::size_t Take() { return sizes[next++ % sizes.size()]; }
};

// Pulls until the retimer has nothing more to give now.
void Drain(CRetimer& retimer, Pieces& pulls, std::vector<TsPacket>& out) {
    std::vector<TsPacket> buffer(*std::max_element(pulls.sizes.begin(), pulls.sizes.end()));
    for (;;) {
        const std::size_t got = retimer.Pull(buffer[0].data(), pulls.Take());
        if (got == 0) return;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
}

std::vector<TsPacket> RunRetimer(CRetimer& retimer, const std::vector<TsPacket>& in, Pieces pushes, Pieces pulls,
                                 std::uint64_t heldLimit) {
    std::vector<TsPacket> out;
    const std::vector<std::uint8_t> bytes = Bytes(in);
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t count = std::min(pushes.Take(), in.size() - at);
        retimer.Push(bytes.data() + at * 188, count);
        at += count;
        Drain(retimer, pulls, out);
        EXPECT_LE(retimer.Held(), heldLimit) << "after " << at << " packets in";
    }
    retimer.Finish();
    Drain(retimer, pulls, out);
    return out;
}

StreamTiming Survey(const std::vector<TsPacket>& in, const TsChannel& channel) {
    CTimingSurvey survey(Clock(channel));
    const std::vector<std::uint8_t> bytes = Bytes(in);
    Pieces pieces{{7, 1, 1000}};
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t count = std::min(pieces.Take(), in.size() - at);
        survey.Feed(bytes.data() + at * 188, count);
        at += count;
    }
    return survey.Result();
}

std::string Describe(const TsPacket& p) {
    std::string s = "PID " + std::to_string(reference::TsPid(p));
    if (reference::TsHasPcr(p)) s += " PCR " + std::to_string(reference::TsReadPcr(p));
    return s;
}

// The first packet that differs, named with its PID and PCR, rather than 188 bytes of noise.
void ExpectSamePackets(const std::vector<TsPacket>& actual, const std::vector<TsPacket>& expected) {
    EXPECT_EQ(actual.size(), expected.size()) << "packets out";
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t k = 0; k < common; ++k) {
        if (actual[k] == expected[k]) continue;
        ADD_FAILURE() << "output packet " << k << " is " << Describe(actual[k]) << ", expected "
                      << Describe(expected[k]);
        return;
    }
}

// ---- streams -----------------------------------------------------------------------------

std::vector<Event> Tables(std::uint64_t count, std::uint64_t at) {
    std::vector<Event> events;
    for (std::uint64_t k = 0; k < count; ++k) events.push_back({at, Kind::kPayload, k % 2 == 0 ? 0u : 0x1000u});
    return events;
}

// Packet k at k slots of the channel (T = num/den ticks), its PCR on every `every`-th packet
// exact; `tail` packets after the last PCR.
std::vector<TsPacket> AtSlotRate(std::uint64_t num, std::uint64_t den, std::uint64_t every, std::uint64_t anchors,
                                 std::uint64_t tail) {
    std::vector<Event> events;
    for (std::uint64_t k = 0; k < (anchors - 1) * every + 1 + tail; ++k)
        events.push_back({k * num / den, k % every == 0 ? Kind::kPcrWithPayload : Kind::kPayload, 0x100, 1'000'000});
    return Build(events);
}

// Video frames every 40 ms in bursts of uneven size, a PCR at each frame, audio between, a
// 400 ms stall, and one frame far larger than the channel carries in a frame's time.
std::vector<TsPacket> Bursty() {
    std::mt19937 rng(16);
    std::vector<Event> events = Tables(2, 0);
    const std::uint64_t frame = kTicksPerSecond / 25;
    for (std::uint64_t f = 0; f < 100; ++f) {
        if (f >= 30 && f < 40) continue;
        const std::uint64_t at = f * frame + 5000;
        events.push_back({at, Kind::kPcr, 0x100});
        const std::uint64_t burst = f == 60 ? 400 : 2 + rng() % 60;
        for (std::uint64_t k = 0; k < burst; ++k) events.push_back({at + 1, Kind::kPayload, 0x101});
        for (std::uint64_t k = 0; k < 3; ++k) events.push_back({at + frame / 2, Kind::kPayload, 0x102});
    }
    return Build(events);
}

// Two programmes with their own clocks; the second starts first, so its PID times the stream.
std::vector<TsPacket> TwoProgrammes() {
    std::vector<Event> events = ConstantRate(0x100, 20'000, 600'000, 900, 25, 0);
    Append(events, ConstantRate(0x200, 0, 400'000, 600, 13, 123'456'789'012));
    return Build(events);
}

// One programme whose clock is broken four ways: a discontinuity to a new base, a jump back
// without one, the same PCR twice, and jumps forward by more than a second; and a step of
// exactly one second, which is not a break.
std::vector<TsPacket> Breaks() {
    std::vector<Event> events = Tables(3, 0);
    std::int64_t base = 1'000'000'000;
    std::uint64_t lastPcr = 0;
    for (std::uint64_t k = 0; k < 900; ++k) {
        const std::uint64_t at = 100 + k * 1504 * kTicksPerSecond / 150'000;
        Event e{at, Kind::kPayload, 0x100};
        if (k % 10 == 0) {
            e.kind = Kind::kPcrWithPayload;
            if (k == 200) base += 10'000'000'000, e.discontinuity = true;
            if (k == 400) base -= 500'000'000;
            if (k == 600) base = static_cast<std::int64_t>(lastPcr) - static_cast<std::int64_t>(at);
            if (k == 800) base += 2 * static_cast<std::int64_t>(kTicksPerSecond);
            // Steps of exactly one second (still time passing) and of one tick more (a jump).
            const auto second = static_cast<std::int64_t>(lastPcr + kTicksPerSecond - at);
            if (k == 300) base = second;
            if (k == 700) base = second + 1;
            lastPcr = static_cast<std::uint64_t>(base) + at;
        }
        e.clockBase = static_cast<std::uint64_t>(base);
        events.push_back(e);
    }
    return Build(events);
}

// The second PCR already starts a new timeline: what comes before the first is timed at the
// channel's own rate.
std::vector<TsPacket> FirstIntervalBroken() {
    std::vector<Event> events = Tables(5, 0);
    Append(events, ConstantRate(0x100, 10, 200'000, 400, 40));
    events[46].discontinuity = true;  // after 5 tables: PCR, 40 payload packets, then this PCR
    return Build(events);
}

// Clocks that wrap past 2^33 x 300 a few seconds in, one before the other.
std::vector<TsPacket> AcrossTheWrap() {
    std::vector<Event> events = ConstantRate(0x100, 0, 150'000, 500, 7, kModulus - 3 * kTicksPerSecond / 2);
    Append(events, ConstantRate(0x200, 30, 100'000, 300, 11, kModulus - 3 * kTicksPerSecond));
    return Build(events);
}

// Input null packets, a packet with a broken sync byte that otherwise carries a PCR, and a
// second PCR PID whose PCRs ride on payload packets.
std::vector<TsPacket> NullsAndStrangers() {
    std::vector<Event> events = ConstantRate(0x100, 0, 250'000, 600, 16);
    for (std::uint64_t k = 0; k < 600; k += 4) events.push_back({k * 1504 * kTicksPerSecond / 250'000, Kind::kNull});
    for (std::uint64_t k = 0; k < 600; k += 50)
        events.push_back({k * 1504 * kTicksPerSecond / 250'000 + 7, Kind::kBadSync, 0x100, 77});
    for (std::uint64_t k = 0; k < 600; k += 9)
        events.push_back({k * 1504 * kTicksPerSecond / 250'000 + 3, Kind::kPcrWithPayload, 0x300, 5'000'000});
    return Build(events);
}

std::vector<TsPacket> WithoutPcr(std::uint64_t packets) {
    std::vector<Event> events;
    for (std::uint64_t k = 0; k < packets; ++k) events.push_back({k, k % 5 == 0 ? Kind::kNull : Kind::kPayload, 0x44});
    return Build(events);
}

std::vector<TsPacket> OnePcrOnTheFirstPid() {
    std::vector<Event> events = {{0, Kind::kPcr, 0x100}};
    Append(events, ConstantRate(0x200, 1, 100'000, 200, 10));
    return Build(events);
}

// ---- the retimer against the reference ---------------------------------------------------

struct RetimeCase {
    const char* name;
    std::function<std::vector<TsPacket>()> stream;
    TsChannel channel;
    std::uint64_t tsRate;  // bits per second; 0: timed by its PCRs
    TsVerdict verdict;     // what the case is built to be
};
void PrintTo(const RetimeCase& c, std::ostream* os) { *os << c.name; }

std::vector<RetimeCase> RetimeCases() {
    return {
        {"ConstantBelowTheChannel",
         [] {
             std::vector<Event> e = Tables(40, 0);
             Append(e, ConstantRate(0x100, 0, 200'000, 1200, 20));
             return Build(e);
         },
         kSlow, 0, TsVerdict::kRetimed},
        {"ExactlyTheChannelRate", [] { return AtSlotRate(4'896'000, 37, 37, 21, 5); }, kSlow, 0, TsVerdict::kRetimed},
        {"ExactlyTheChannelRateWholeSlot", [] { return AtSlotRate(14'688, 1, 10, 31, 3); }, kWholeSlot, 0,
         TsVerdict::kRetimed},
        {"FiftyTimesBelowTheChannel", [] { return Build(ConstantRate(0x100, 0, 2'764'705 / 50, 300, 5)); }, kWholeSlot,
         0, TsVerdict::kRetimed},
        {"BurstyWithAStall", Bursty, kSevenEighths, 0, TsVerdict::kRetimed},
        {"TwoProgrammes", TwoProgrammes, kSevenEighths, 0, TsVerdict::kRetimed},
        {"TwoProgrammesOddSymbolRate", TwoProgrammes, kOdd, 0, TsVerdict::kRetimed},
        {"DiscontinuityJumpsAndARepeatedPcr", Breaks, kSlow, 0, TsVerdict::kRetimed},
        {"FirstIntervalBroken", FirstIntervalBroken, kRound, 0, TsVerdict::kRetimed},
        {"AcrossTheWrap", AcrossTheWrap, kSlow, 0, TsVerdict::kRetimed},
        {"InputNullsAndABrokenSync", NullsAndStrangers, kRound, 0, TsVerdict::kRetimed},
        {"NoPcr", [] { return WithoutPcr(100); }, kRound, 0, TsVerdict::kNoPcr},
        {"OnePcrOnTheFirstPcrPid", OnePcrOnTheFirstPid, kRound, 0, TsVerdict::kOnePcr},
        {"AboveTheChannel", [] { return Build(ConstantRate(0x100, 0, 400'000, 300, 10)); }, kSlow, 0,
         TsVerdict::kCannotFit},
        {"StatedRateWithoutPcr", [] { return WithoutPcr(700); }, kRound, 250'000, TsVerdict::kRetimed},
        {"StatedRateUnevenSlot", [] { return WithoutPcr(400); }, kSlow, 123'457, TsVerdict::kRetimed},
        {"StatedRateOddSymbolRate", NullsAndStrangers, kOdd, 1'000'003, TsVerdict::kRetimed},
        {"StatedRateIsTheChannelsPcrsIgnored", TwoProgrammes, kRound, 376'000, TsVerdict::kRetimed},
        {"StatedRateAboveTheChannel", [] { return WithoutPcr(50); }, kRound, 376'001, TsVerdict::kCannotFit},
        // Ticks per packet a fraction over a prime above 2^32: slots worked out the long way.
        {"StatedRateOfAWidePrimeFraction", [] { return WithoutPcr(300); }, TsChannel{3'200'000'000, 7, 8},
         4'294'967'311, TsVerdict::kRetimed},
    };
}

std::vector<RetimeCase> Retimed(std::vector<RetimeCase> cases) {
    std::erase_if(cases, [](const RetimeCase& c) { return c.verdict != TsVerdict::kRetimed; });
    return cases;
}

std::string CaseName(const testing::TestParamInfo<RetimeCase>& info) { return info.param.name; }

reference::TsRetiming Reference(const RetimeCase& c, const std::vector<TsPacket>& in) {
    return c.tsRate ? reference::RetimeAtRate(in, c.tsRate, c.channel) : reference::RetimeByPcrs(in, c.channel);
}

class SurveyAgainstReference : public testing::TestWithParam<RetimeCase> {};
class RetimerAgainstReference : public testing::TestWithParam<RetimeCase> {};

TEST_P(SurveyAgainstReference, VerdictAndLowestSymbolRate) {
    const RetimeCase& c = GetParam();
    const std::vector<TsPacket> in = c.stream();
    const CChannelClock channel = Clock(c.channel);
    const reference::TsRetiming ref = Reference(c, in);
    ASSERT_EQ(ref.verdict, c.verdict);

    const StreamTiming timing = Survey(in, c.channel);
    EXPECT_EQ(timing.packets, in.size());
    EXPECT_EQ(timing.pcrPackets, ref.pcrPackets);
    if (c.tsRate) {
        EXPECT_EQ(FitsChannel(c.tsRate, channel), ref.verdict == TsVerdict::kRetimed);
        EXPECT_EQ(LowestSymbolRate(c.tsRate, c.channel.n, c.channel.d), ref.lowestSymbolRate);
        return;
    }
    EXPECT_EQ(timing.longestWait, ref.longestWait);
    const bool timed = ref.verdict == TsVerdict::kRetimed || ref.verdict == TsVerdict::kCannotFit;
    ASSERT_EQ(timing.timed, timed);
    if (!timed) return;
    EXPECT_EQ(timing.spanTicks, ref.spanTicks);
    EXPECT_EQ(FitsChannel(timing, channel), ref.verdict == TsVerdict::kRetimed);
    EXPECT_EQ(LowestSymbolRate(timing, c.channel.n, c.channel.d), ref.lowestSymbolRate);
    // The lowest symbol rate is the boundary: it carries the stream, one symbol per second less does not.
    EXPECT_TRUE(FitsChannel(timing, CChannelClock(ref.lowestSymbolRate, c.channel.n, c.channel.d)));
    EXPECT_FALSE(FitsChannel(timing, CChannelClock(ref.lowestSymbolRate - 1, c.channel.n, c.channel.d)));
}

TEST_P(RetimerAgainstReference, OutputByteForByteInAnyPieces) {
    const RetimeCase& c = GetParam();
    const std::vector<TsPacket> in = c.stream();
    const CChannelClock channel = Clock(c.channel);
    const reference::TsRetiming ref = Reference(c, in);
    ASSERT_EQ(ref.verdict, TsVerdict::kRetimed);

    const struct {
        Pieces pushes, pulls;
    } patterns[] = {{{{1, 7, 1000}}, {{7, 1000, 1}}}, {{{1u << 15}}, {{1u << 15}}}};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE("pushed in pieces of " + std::to_string(pattern.pushes.sizes[0]));
        auto retimer = c.tsRate ? std::make_unique<CRetimer>(channel, c.tsRate) : std::make_unique<CRetimer>(channel);
        const std::uint64_t heldLimit = c.tsRate ? 0 : ref.longestWait;
        ExpectSamePackets(RunRetimer(*retimer, in, pattern.pushes, pattern.pulls, heldLimit), ref.output);
        const RetimeCounts& counts = retimer->Counts();
        EXPECT_EQ(counts.packetsIn, in.size());
        EXPECT_EQ(counts.packetsOut, ref.output.size());
        EXPECT_EQ(counts.nullsMade, ref.nullsMade);
        EXPECT_EQ(counts.pcrsRestamped, ref.pcrPackets);
        EXPECT_EQ(counts.largestCorrection, ref.largestCorrection);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SurveyAgainstReference, testing::ValuesIn(RetimeCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Streams, RetimerAgainstReference, testing::ValuesIn(Retimed(RetimeCases())), CaseName);

// The survey counts the packets held between anchors; a stream with PCRs further apart than
// the retimer may hold is one it must refuse.
TEST(TimingSurveyAgainstReference, LongestWaitBeyondTheLimit) {
    std::vector<Event> events = ConstantRate(0x100, 0, 2'000'000, 70'000, 69'990);
    const std::vector<TsPacket> in = Build(events);
    const auto ref = reference::RetimeByPcrs(in, kWholeSlot);
    ASSERT_GT(ref.longestWait, kMaxHeldPackets);
    EXPECT_EQ(Survey(in, kWholeSlot).longestWait, ref.longestWait);
}

// A few thousand packets of everything at once, from a seed: two programmes, bursts and
// gaps, discontinuities, input nulls, broken syncs, reserved bits of every value; retimed at
// exactly the lowest symbol rate that carries it and at three times that.
TEST(RetimerAgainstReferenceRandom, SeededStream) {
    std::mt19937 rng(20240916);
    std::vector<Event> events;
    std::uint64_t now = 0, base1 = rng(), base2 = kModulus - 40'000'000;
    std::uint64_t nextPcr1 = 0, nextPcr2 = 500;
    for (int k = 0; k < 4000; ++k) {
        now += rng() % 10 == 0 ? rng() % 4'000'000 : rng() % 20'000;
        if (now >= nextPcr1) {
            if (rng() % 40 == 0) base1 += rng();
            events.push_back({now, rng() % 2 ? Kind::kPcr : Kind::kPcrWithPayload, 0x100, base1, rng() % 40 == 0});
            nextPcr1 = now + rng() % 1'500'000;
        }
        if (now >= nextPcr2) {
            events.push_back({now, Kind::kPcrWithPayload, 0x200, base2, false});
            nextPcr2 = now + rng() % 3'000'000;
        }
        const unsigned roll = rng() % 100;
        const Kind kind = roll < 5 ? Kind::kNull : roll < 6 ? Kind::kBadSync : Kind::kPayload;
        events.push_back({now, kind, roll % 2 ? 0x101u : 0x201u, base1});
    }
    std::vector<TsPacket> in = Build(events);
    for (TsPacket& p : in)
        if (reference::TsHasPcr(p)) p[10] = static_cast<std::uint8_t>((p[10] & 0x81) | (rng() & 0x7E));

    const TsChannel probe{1'000'000, 3, 4};
    const std::uint64_t lowest = reference::RetimeByPcrs(in, probe).lowestSymbolRate;
    ASSERT_GT(lowest, 0u);
    for (std::uint64_t symbolRate : {lowest, 3 * lowest}) {
        SCOPED_TRACE("symbol rate " + std::to_string(symbolRate));
        const TsChannel c{symbolRate, 3, 4};
        const auto ref = reference::RetimeByPcrs(in, c);
        ASSERT_EQ(ref.verdict, TsVerdict::kRetimed);
        const StreamTiming timing = Survey(in, c);
        EXPECT_TRUE(FitsChannel(timing, Clock(c)));
        EXPECT_EQ(LowestSymbolRate(timing, 3, 4), ref.lowestSymbolRate);
        CRetimer retimer(Clock(c));
        ExpectSamePackets(RunRetimer(retimer, in, {{1, 7, 1000, 3}}, {{1000, 1, 7}}, ref.longestWait), ref.output);
        EXPECT_EQ(retimer.Counts().largestCorrection, ref.largestCorrection);
    }
}

// ---- live restamping against the live rule -----------------------------------------------

struct LiveCase {
    const char* name;
    std::function<std::vector<TsPacket>()> stream;
    TsChannel channel;
    unsigned maxStep;  // slots advance by 1..maxStep per packet (seeded)
};
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class LiveRestamperAgainstReference : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveRestamperAgainstReference, SameBytesAndCorrection) {
    const LiveCase& c = GetParam();
    const std::vector<TsPacket> in = c.stream();
    std::mt19937 rng(7);
    std::vector<std::uint64_t> slots;
    std::uint64_t slot = 3;
    for (std::size_t k = 0; k < in.size(); ++k) slots.push_back(slot += 1 + rng() % c.maxStep);
    const auto ref = reference::RestampLive(in, slots, c.channel);

    CLiveRestamper restamper(Clock(c.channel));
    std::vector<TsPacket> out = in;
    for (std::size_t k = 0; k < out.size(); ++k) restamper.Restamp(out[k].data(), slots[k]);
    ExpectSamePackets(out, ref.packets);
    EXPECT_EQ(restamper.LargestCorrection(), ref.largestCorrection);
    EXPECT_EQ(restamper.PcrsRestamped(), ref.pcrPackets);
    EXPECT_GT(ref.largestCorrection, 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveRestamperAgainstReference,
                         testing::Values(LiveCase{"TwoProgrammes", TwoProgrammes, kSevenEighths, 3},
                                         LiveCase{"DiscontinuityJumpsAndARepeatedPcr", Breaks, kSlow, 2},
                                         LiveCase{"AcrossTheWrap", AcrossTheWrap, kSlow, 40},
                                         LiveCase{"InputNullsAndABrokenSync", NullsAndStrangers, kRound, 1},
                                         LiveCase{"DiscontinuityOnAnUnbrokenClock", FirstIntervalBroken, kRound, 4},
                                         LiveCase{"Bursty", Bursty, kSevenEighths, 5}),
                         [](const testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

// ---- the reference itself, on cases small enough to work by hand -------------------------

TEST(TsTimingReference, HandWorkedCases) {
    // At exactly the channel's rate every packet keeps its place and its PCR.
    const auto exact = reference::RetimeByPcrs(AtSlotRate(108'000, 1, 10, 3, 4), kRound);
    ASSERT_EQ(exact.verdict, TsVerdict::kRetimed);
    for (std::size_t k = 0; k < exact.slots.size(); ++k) EXPECT_EQ(exact.slots[k], k);
    EXPECT_EQ(exact.largestCorrection, 0u);
    EXPECT_EQ(exact.output.size(), 32u + 16u);  // 25 packets, 7 nulls to complete the group, 16 more
    EXPECT_EQ(exact.lowestSymbolRate, 408'000u);

    // At half the rate each packet takes every second slot.
    const auto half = reference::RetimeByPcrs(AtSlotRate(216'000, 1, 10, 3, 0), kRound);
    for (std::size_t k = 0; k < half.slots.size(); ++k) EXPECT_EQ(half.slots[k], 2 * k);
    EXPECT_EQ(half.lowestSymbolRate, 204'000u);

    // 150000 ticks a packet: packet 5 is meant at 750000 ticks, goes in slot ceil(6.94) = 7
    // at 756000, and its PCR (another PID, value 42) moves by 6000; the second anchor, meant
    // at 1500000, goes in slot 14 at 1512000.
    std::vector<Event> events = {{0, Kind::kPcr, 0x100}};
    for (int k = 1; k < 10; ++k) events.push_back({static_cast<std::uint64_t>(k), Kind::kPayload, 0x100});
    events.push_back({1'500'000, Kind::kPcr, 0x100});
    std::vector<TsPacket> in = Build(events);
    in[5] = PcrPacket(0x300, 42, 0, false, false);
    const auto moved = reference::RetimeByPcrs(in, kRound);
    EXPECT_EQ(moved.slots[5], 7u);
    EXPECT_EQ(reference::TsReadPcr(moved.output[7]), 42u + 6000u);
    EXPECT_EQ(moved.slots[10], 14u);
    EXPECT_EQ(moved.largestCorrection, 12'000u);

    // Live: the anchor keeps its value, a PCR 3 slots later reads 3 x 108000 ticks more.
    std::vector<TsPacket> live = {PcrPacket(0x100, kModulus - 10, 0, false, false),
                                  PcrPacket(0x100, 5000, 0, false, false)};
    const auto restamped = reference::RestampLive(live, {10, 13}, kRound);
    EXPECT_EQ(reference::TsReadPcr(restamped.packets[0]), kModulus - 10);
    EXPECT_EQ(reference::TsReadPcr(restamped.packets[1]), 324'000u - 10);
    EXPECT_EQ(restamped.largestCorrection, 324'000u - 10 - 5000);
}

}  // namespace
