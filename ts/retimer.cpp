#include "ts/retimer.h"

#include <numeric>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ts/constants.h"
#include "ts/exact.h"
#include "ts/packet.h"

namespace {

using namespace ts_exact;

// Anchors further apart than a second (or not advancing, or marked discontinuous) start a new
// timeline: the interval between them says nothing about the stream's rate.
constexpr std::uint64_t kLongestInterval = kPcrTicksPerSecond;

Ratio SlotTicks(const CChannelClock& channel) { return Ratio{channel.SlotTicksNum(), channel.SlotTicksDen()}; }

// The stream time S of the anchors (the PCRs of the stream's first PCR PID, continuous across
// wraps and breaks) and the current rate in ticks per packet: the one timeline that the
// survey and the retimer share.
class CAnchorTimeline {
public:
    explicit CAnchorTimeline(const Ratio& slot) : m_rate(slot), m_firstRate(slot) {}

    // An anchor after the first closes an interval: the packets after `from` up to `to`.
    struct Interval {
        std::uint64_t from = 0, to = 0;            // packet indices of its two anchors
        std::uint64_t fromTicks = 0, toTicks = 0;  // their stream times
        Ratio rate;                                // ticks per packet between them
        bool isBreak = false;                      // `to` starts a new timeline
    };

    // A packet that carries a PCR.
    std::optional<Interval> Observe(std::uint64_t index, unsigned pid, const Pcr& pcr) {
        if (m_anchors == 0) {
            m_pid = pid;
            m_firstIndex = m_lastIndex = index;
            m_lastValue = pcr.ticks;
            m_anchors = 1;
            return std::nullopt;
        }
        if (pid != m_pid) return std::nullopt;
        Interval interval;
        interval.from = m_lastIndex;
        interval.to = index;
        interval.fromTicks = m_lastTicks;
        interval.rate = m_rate;
        const std::uint64_t count = index - m_lastIndex;
        const std::uint64_t delta = (pcr.ticks + kPcrModulus - m_lastValue) % kPcrModulus;
        interval.isBreak = pcr.discontinuity || delta == 0 || delta > kLongestInterval;
        if (interval.isBreak) {
            // The new timeline goes on at the rate the stream had.
            const Ratio advance = Times(m_rate, count);
            interval.toTicks = m_lastTicks + static_cast<std::uint64_t>(advance.num / advance.den);
        } else {
            interval.toTicks = m_lastTicks + delta;
            m_rate = interval.rate = Reduced(delta, count);
            if (m_anchors == 1) m_firstRate = m_rate;
        }
        ++m_anchors;
        m_lastIndex = index;
        m_lastTicks = interval.toTicks;
        m_lastValue = pcr.ticks;
        return interval;
    }

    std::uint64_t Anchors() const { return m_anchors; }
    std::uint64_t LastIndex() const { return m_lastIndex; }
    std::uint64_t LastTicks() const { return m_lastTicks; }
    const Ratio& Rate() const { return m_rate; }
    const Ratio& FirstRate() const { return m_firstRate; }
    // -S(0): the packets before the first anchor go at the first interval's rate (or the
    // channel's when it has none), so packet 0 is this far before it.
    Ratio Offset() const { return Times(m_firstRate, m_firstIndex); }

private:
    unsigned m_pid = 0;
    std::uint64_t m_anchors = 0;
    std::uint64_t m_firstIndex = 0;
    std::uint64_t m_lastIndex = 0, m_lastTicks = 0, m_lastValue = 0;
    Ratio m_rate;       // current: of the last interval that was not a break, T before one
    Ratio m_firstRate;  // of the first interval when it is not a break, else T
};

const std::uint8_t* NullPacket() {
    static const auto packet = [] {
        std::vector<std::uint8_t> p(kTsPacketSize);
        WriteNullPacket(p.data());
        return p;
    }();
    return packet.data();
}

}  // namespace

// ---- the survey ----------------------------------------------------------------------------

struct CTimingSurvey::State {
    explicit State(const Ratio& slot) : timeline(slot) {}
    CAnchorTimeline timeline;
    std::uint64_t packets = 0, pcrPackets = 0, longestWait = 0;
    std::uint64_t pcrSteps = 0, unannouncedBreaks = 0;
};

CTimingSurvey::CTimingSurvey(const CChannelClock& channel) : m_state(std::make_unique<State>(SlotTicks(channel))) {}
CTimingSurvey::~CTimingSurvey() = default;

void CTimingSurvey::Feed(const std::uint8_t* packets, std::size_t count) {
    State& s = *m_state;
    for (std::size_t k = 0; k < count; ++k, packets += kTsPacketSize) {
        const std::uint64_t index = s.packets++;
        const std::optional<Pcr> pcr = ReadPcr(packets);
        if (!pcr) continue;
        ++s.pcrPackets;
        const auto interval = s.timeline.Observe(index, PacketPid(packets), *pcr);
        if (!interval) continue;
        ++s.pcrSteps;
        if (interval->isBreak && !pcr->discontinuity) ++s.unannouncedBreaks;
        // The retimer holds everything up to the second anchor, then one interval at a time.
        const std::uint64_t wait = s.timeline.Anchors() == 2 ? interval->to + 1 : interval->to - interval->from;
        s.longestWait = std::max(s.longestWait, wait);
    }
}

StreamTiming CTimingSurvey::Result() const {
    const State& s = *m_state;
    StreamTiming t;
    t.packets = s.packets;
    t.pcrPackets = s.pcrPackets;
    t.longestWait = s.longestWait;
    t.pcrSteps = s.pcrSteps;
    t.unannouncedBreaks = s.unannouncedBreaks;
    if (s.timeline.Anchors() < 2) {
        t.longestWait = s.packets;  // nothing is timed before the end
        return t;
    }
    t.timed = true;
    const std::uint64_t tail = s.packets - 1 - s.timeline.LastIndex();
    t.longestWait = std::max(t.longestWait, tail);
    // S(N-1) - S(0): the last anchor, the tail after it at the current rate, and the head before the first.
    const Ratio span = Sum(Sum(Whole(s.timeline.LastTicks()), Times(s.timeline.Rate(), tail)), s.timeline.Offset());
    t.spanTicks = static_cast<std::uint64_t>(span.num / span.den);
    t.spanFractionNum = span.num % span.den;
    t.spanFractionDen = span.den;
    return t;
}

bool PcrsAreNoClock(const StreamTiming& timing) {
    return timing.pcrSteps != 0 && 4 * timing.unannouncedBreaks >= timing.pcrSteps;
}

bool FitsChannel(const StreamTiming& timing, const CChannelClock& channel) {
    if (!timing.timed || timing.spanFractionDen == 0) return false;
    // (N - 1) x T <= span, exactly.
    const u128 carried = u128{timing.packets - 1} * channel.SlotTicksNum();
    const u128 den = channel.SlotTicksDen();
    const u128 whole = carried / den;
    if (whole != timing.spanTicks) return whole < timing.spanTicks;
    return LessOrEqual(carried % den, den, timing.spanFractionNum, timing.spanFractionDen);
}

bool FitsChannel(std::uint64_t bitsPerSecond, const CChannelClock& channel) {
    return u128{bitsPerSecond} * channel.Ratio().symbols <= u128{channel.SymbolRate()} * channel.Ratio().usefulBits;
}

std::uint64_t LowestSymbolRate(const StreamTiming& timing, unsigned codeNumerator, unsigned codeDenominator) {
    if (codeNumerator == 0 || codeDenominator == 0) return 0;
    return LowestSymbolRate(timing, DvbsChannelRatio(codeNumerator, codeDenominator));
}

std::uint64_t LowestSymbolRate(std::uint64_t bitsPerSecond, unsigned codeNumerator, unsigned codeDenominator) {
    if (codeNumerator == 0 || codeDenominator == 0) return 0;
    return LowestSymbolRate(bitsPerSecond, DvbsChannelRatio(codeNumerator, codeDenominator));
}

std::uint64_t LowestSymbolRate(const StreamTiming& timing, ChannelRatio ratio) {
    if (!timing.timed || ratio.usefulBits == 0 || ratio.symbols == 0) return 0;
    // Whether it fits grows with the symbol rate: the smallest that fits, by bisection, up to
    // where the clock's fraction would leave 64 bits.
    const auto fits = [&](std::uint64_t rate) { return FitsChannel(timing, CChannelClock(rate, ratio, "")); };
    const std::uint64_t usefulBits = ratio.usefulBits / std::gcd(ratio.usefulBits, ratio.symbols);
    std::uint64_t low = 0, high = std::min<std::uint64_t>(std::uint64_t{1} << 56, UINT64_MAX / usefulBits);
    if (!fits(high)) return 0;
    while (high - low > 1) {
        const std::uint64_t mid = low + (high - low) / 2;
        (fits(mid) ? high : low) = mid;
    }
    return high;
}

std::uint64_t LowestSymbolRate(std::uint64_t bitsPerSecond, ChannelRatio ratio) {
    if (ratio.usefulBits == 0 || ratio.symbols == 0) return 0;
    // bits x symbols <= Rs x usefulBits
    const u128 need = u128{bitsPerSecond} * ratio.symbols;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>((need + ratio.usefulBits - 1) / ratio.usefulBits));
}

// ---- the retimer ---------------------------------------------------------------------------

namespace {

// Packets whose intended times lie on one line, x(i) = x0 + (i - first) x step ticks after
// S(0), walked in slots of the channel without a division per packet.
struct Walk {
    std::uint64_t first = 0;
    // x / T as whole + num / den, advanced by stepWhole + stepNum / den per packet.
    std::uint64_t whole = 0, stepWhole = 0;
    u128 num = 0, stepNum = 0, den = 1;
    // x in ticks as (x0Num + (i - first) x xStepNum) / xDen, for restamping.
    u128 x0Num = 0, xStepNum = 0, xDen = 1;
};

}  // namespace

struct CRetimer::State {
    State(const CChannelClock& channel, std::optional<std::uint64_t> rate)
        : slot(SlotTicks(channel)), timeline(slot), byRate(rate.has_value()) {
        Grow(1024);
        if (rate) {
            if (*rate == 0) throw std::invalid_argument("a transport-stream rate of 0 bit/s");
            // Packet i at i x 1504 x 27e6 / B ticks.
            StartWalk(0, Ratio{}, Reduced(u128{kTsGroupSize} * kPcrTicksPerSecond, *rate));
        }
    }

    void Grow(std::size_t capacity) {
        std::vector<std::uint8_t> packets(capacity * kTsPacketSize);
        std::vector<std::uint64_t> slots(capacity);
        for (std::uint64_t i = pulled; i < pushed; ++i) {
            std::memcpy(&packets[(i & (capacity - 1)) * kTsPacketSize], At(i), kTsPacketSize);
            slots[i & (capacity - 1)] = slotOf[i & mask];
        }
        ring.swap(packets);
        slotOf.swap(slots);
        mask = capacity - 1;
    }

    std::uint8_t* At(std::uint64_t index) { return &ring[(index & mask) * kTsPacketSize]; }

    // Memory stays bounded: a stream whose PCRs leave more than this untimed is refused.
    void RefuseToHoldMore() const {
        if (!byRate && pushed - timed >= kMaxHeldPackets)
            throw std::length_error("its PCRs are too far apart to retime");
    }

    void StartWalk(std::uint64_t first, const Ratio& x0, const Ratio& step) {
        Walk w;
        w.first = first;
        w.xDen = x0.den / Gcd(x0.den, step.den) * step.den;
        w.x0Num = x0.num * (w.xDen / x0.den);
        w.xStepNum = step.num * (w.xDen / step.den);
        if (!InSlotsOverOneDen(w)) {
            const Ratio p0 = Quotient(x0, slot), ps = Quotient(step, slot);
            w.den = p0.den / Gcd(p0.den, ps.den) * ps.den;
            w.whole = static_cast<std::uint64_t>(p0.num / p0.den);
            w.num = p0.num % p0.den * (w.den / p0.den);
            w.stepWhole = static_cast<std::uint64_t>(ps.num / ps.den);
            w.stepNum = ps.num % ps.den * (w.den / ps.den);
        }
        walk = w;
    }

    // The walk's start and step in slots over the one denominator xDen x T's numerator, not
    // reduced: reducing takes long chains of remainders at every PCR. Only where no product can
    // outgrow 128 bits (a PCR-timed stream on any real channel); false leaves w to the caller.
    bool InSlotsOverOneDen(Walk& w) const {
        constexpr u128 k32 = u128{1} << 32, k40 = u128{1} << 40, k80 = u128{1} << 80;
        if (w.xDen > k32 || slot.den > k40 || w.x0Num / w.xDen >= k80 || w.xStepNum / w.xDen >= k80) return false;
        w.den = w.xDen * slot.num;
        // x = X / xDen ticks is X x T.den / den slots: whole ticks and their fraction apart.
        const auto inSlots = [&](u128 x, std::uint64_t& whole, u128& num) {
            const u128 a = x / w.xDen * slot.den, b = x % w.xDen * slot.den;
            u128 q = a / slot.num + b / w.den;
            num = a % slot.num * w.xDen + b % w.den;
            if (num >= w.den) {
                num -= w.den;
                ++q;
            }
            whole = static_cast<std::uint64_t>(q);
        };
        inSlots(w.x0Num, w.whole, w.num);
        inSlots(w.xStepNum, w.stepWhole, w.stepNum);
        return true;
    }

    // Gives the packets from the first untimed one up to `end` their slots, and restamps them.
    void WalkTo(std::uint64_t end) {
        for (; timed < end; ++timed) {
            const std::uint64_t intended = walk.whole + (walk.num != 0);
            const std::uint64_t s = std::max(nextFree, intended);
            nextFree = s + 1;
            slotOf[timed & mask] = s;
            std::uint8_t* p = At(timed);
            if (p[3] & 0x20) Restamp(p, s);
            walk.whole += walk.stepWhole;
            walk.num += walk.stepNum;
            if (walk.num >= walk.den) {
                walk.num -= walk.den;
                ++walk.whole;
            }
        }
    }

    void Restamp(std::uint8_t* p, std::uint64_t s) {
        const std::optional<Pcr> pcr = ReadPcr(p);
        if (!pcr) return;
        const Ratio intended{walk.x0Num + u128{timed - walk.first} * walk.xStepNum, walk.xDen};
        const Ratio actual{u128{s} * slot.num, slot.den};
        const std::int64_t correction = RoundedDifference(actual, intended);
        const auto modulus = static_cast<std::int64_t>(kPcrModulus);
        std::int64_t value = (static_cast<std::int64_t>(pcr->ticks) + correction % modulus) % modulus;
        if (value < 0) value += modulus;
        WritePcr(p, static_cast<std::uint64_t>(value));
        ++counts.pcrsRestamped;
        const std::uint64_t size =
            correction < 0 ? 0 - static_cast<std::uint64_t>(correction) : static_cast<std::uint64_t>(correction);
        counts.largestCorrection = std::max(counts.largestCorrection, size);
    }

    // An anchor after the first has arrived: the packets it times get their slots.
    void Anchored(const CAnchorTimeline::Interval& interval) {
        const Ratio offset = timeline.Offset();
        if (timeline.Anchors() == 2) {
            // Up to the first anchor: packet i at i x R1 after S(0).
            StartWalk(0, Ratio{}, timeline.FirstRate());
            WalkTo(interval.from + 1);
        }
        const Ratio fromTime = Sum(Whole(interval.fromTicks), offset);
        StartWalk(interval.from + 1, Sum(fromTime, interval.rate), interval.rate);
        if (!interval.isBreak) return WalkTo(interval.to + 1);
        WalkTo(interval.to);
        StartWalk(interval.to, Sum(Whole(interval.toTicks), offset), interval.rate);
        WalkTo(interval.to + 1);
    }

    void Finish() {
        if (byRate) {
            WalkTo(pushed);
        } else if (timeline.Anchors() >= 2) {
            // After the last anchor: at the rate the stream had there.
            const Ratio lastTime = Sum(Whole(timeline.LastTicks()), timeline.Offset());
            StartWalk(timeline.LastIndex() + 1, Sum(lastTime, timeline.Rate()), timeline.Rate());
            WalkTo(pushed);
        } else {
            // Not timed (the caller refuses such a stream): one packet a slot.
            StartWalk(timed, Times(slot, timed), slot);
            WalkTo(pushed);
        }
        // The last group completed, and two more to carry it through the interleaver.
        if (pushed != 0)
            endSlot = (nextFree + kPacketsPerGroup - 1) / kPacketsPerGroup * kPacketsPerGroup + 2 * kPacketsPerGroup;
        finished = true;
    }

    Ratio slot;  // T, ticks per output packet
    CAnchorTimeline timeline;
    bool byRate;
    Walk walk;
    // The ring holds the packets from the oldest not yet pulled to the newest pushed, and the
    // slot of each one timed. Indices count input packets from the start of the stream.
    std::vector<std::uint8_t> ring;
    std::vector<std::uint64_t> slotOf;
    std::uint64_t mask = 0;
    std::uint64_t pulled = 0, timed = 0, pushed = 0;
    std::uint64_t nextFree = 0;  // the earliest slot the next packet may take
    std::uint64_t nextOut = 0;   // the slot Pull writes next
    std::uint64_t endSlot = 0;
    bool finished = false;
    RetimeCounts counts;
};

CRetimer::CRetimer(const CChannelClock& channel) : m_state(std::make_unique<State>(channel, std::nullopt)) {}
CRetimer::CRetimer(const CChannelClock& channel, std::uint64_t bitsPerSecond)
    : m_state(std::make_unique<State>(channel, bitsPerSecond)) {}
CRetimer::~CRetimer() = default;

void CRetimer::Push(const std::uint8_t* packets, std::size_t count) {
    while (count != 0) {
        std::size_t room = 0;
        std::uint8_t* to = Space(count, room);
        std::memcpy(to, packets, room * kTsPacketSize);
        Commit(room);
        packets += room * kTsPacketSize;
        count -= room;
    }
}

std::uint8_t* CRetimer::Space(std::size_t maxPackets, std::size_t& room) {
    State& s = *m_state;
    if (s.finished) throw std::logic_error("packets pushed after the end of the stream");
    s.RefuseToHoldMore();  // before the ring grows for nothing
    maxPackets = std::max<std::size_t>(maxPackets, 1);
    // Room for all of them, so that a reader is not held to small pieces by a full ring; the
    // ring stays within what is held plus one piece.
    while (s.mask + 1 - (s.pushed - s.pulled) < maxPackets) s.Grow(2 * (s.mask + 1));
    const std::uint64_t at = s.pushed & s.mask;
    room = static_cast<std::size_t>(std::min<std::uint64_t>(maxPackets, s.mask + 1 - at));
    return &s.ring[at * kTsPacketSize];
}

void CRetimer::Commit(std::size_t count) {
    State& s = *m_state;
    for (std::size_t k = 0; k < count; ++k) {
        s.RefuseToHoldMore();
        const std::uint64_t index = s.pushed++;
        ++s.counts.packetsIn;
        const std::uint8_t* packet = s.At(index);
        if (s.byRate || !(packet[3] & 0x20)) continue;
        const std::optional<Pcr> pcr = ReadPcr(packet);
        if (!pcr) continue;
        if (const auto interval = s.timeline.Observe(index, PacketPid(packet), *pcr)) s.Anchored(*interval);
    }
    if (s.byRate) s.WalkTo(s.pushed);
}

void CRetimer::Finish() {
    if (!m_state->finished) m_state->Finish();
}

std::size_t CRetimer::Pull(std::uint8_t* out, std::size_t maxPackets) {
    State& s = *m_state;
    std::size_t n = 0;
    const auto nulls = [&](std::uint64_t upTo) {
        const std::uint64_t k = std::min<std::uint64_t>(upTo - s.nextOut, maxPackets - n);
        for (std::uint64_t j = 0; j < k; ++j, ++n) std::memcpy(out + n * kTsPacketSize, NullPacket(), kTsPacketSize);
        s.nextOut += k;
        s.counts.nullsMade += k;
    };
    while (n < maxPackets) {
        if (s.pulled < s.timed) {
            const std::uint64_t slot = s.slotOf[s.pulled & s.mask];
            if (s.nextOut < slot) {
                nulls(slot);
                continue;
            }
            // A run of packets in consecutive slots, as far as the ring goes without wrapping.
            const std::uint64_t limit =
                std::min<std::uint64_t>({s.timed - s.pulled, maxPackets - n, s.mask + 1 - (s.pulled & s.mask)});
            std::uint64_t run = 1;
            while (run < limit && s.slotOf[(s.pulled + run) & s.mask] == slot + run) ++run;
            std::memcpy(out + n * kTsPacketSize, s.At(s.pulled), run * kTsPacketSize);
            s.pulled += run;
            s.nextOut += run;
            n += run;
            continue;
        }
        if (s.finished && s.nextOut < s.endSlot) {
            nulls(s.endSlot);
            continue;
        }
        break;
    }
    s.counts.packetsOut += n;
    return n;
}

std::size_t CRetimer::Held() const { return static_cast<std::size_t>(m_state->pushed - m_state->timed); }

const RetimeCounts& CRetimer::Counts() const { return m_state->counts; }
