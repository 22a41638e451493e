/*
 * Works out, for a whole transport stream, which channel slot each packet leaves in, where null
 * packets fill the gaps and what each PCR is rewritten to, all in exact fractions of 27 MHz ticks
 * held in 128-bit integers. RetimeByPcrs gives every packet an intended time from the PCRs of the
 * first PCR PID, and RetimeAtRate spreads packets evenly at a stated bit rate. Both then hand
 * those times to LayOut, which turns them into slots of SlotTicks each and restamps PCRs by how
 * far each packet's slot time is from its intended time. RestampLive instead takes the slots from
 * the caller and rewrites each PID's PCRs along a line from that PID's latest anchor. PCR values
 * wrap at kTsPcrModulus, so every PCR difference and rewrite goes through Mod.
 */
#include "tests/reference/ts_timing.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace reference {
namespace {

using Int = __int128;

constexpr Int kTicksPerSecond = 27'000'000;
constexpr Int kModulus = static_cast<Int>(kTsPcrModulus);
// One second of ticks; a forward PCR step of zero or above this starts a new timeline rather than
// measuring a rate.
constexpr Int kLongestGap = kTicksPerSecond;  // a larger PCR step is a jump, not time passing

Int Gcd(Int a, Int b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const Int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// An exact fraction, always reduced with a positive denominator. The magnitudes met here
// (ticks of streams lasting days, denominators of symbol rates times packet counts) stay far
// inside 127 bits.
class Q {
public:
    // Fractions are normalised on construction, so Q(4, -6) becomes -2/3, and a zero numerator
    // reduces to 0/1 because Gcd(0, d) is d.
    Q(Int n = 0, Int d = 1) : m_n(n), m_d(d) {
        if (m_d == 0) throw std::logic_error("fraction with denominator 0");
        if (m_d < 0) m_n = -m_n, m_d = -m_d;
        const Int g = Gcd(m_n, m_d);
        if (g > 1) m_n /= g, m_d /= g;
    }
    friend Q operator+(const Q& a, const Q& b) { return Q(a.m_n * b.m_d + b.m_n * a.m_d, a.m_d * b.m_d); }
    friend Q operator-(const Q& a, const Q& b) { return Q(a.m_n * b.m_d - b.m_n * a.m_d, a.m_d * b.m_d); }
    friend Q operator*(const Q& a, const Q& b) { return Q(a.m_n * b.m_n, a.m_d * b.m_d); }
    friend Q operator/(const Q& a, const Q& b) { return Q(a.m_n * b.m_d, a.m_d * b.m_n); }
    // Cross-multiplying keeps the order only because both denominators are kept positive.
    friend bool operator<=(const Q& a, const Q& b) { return a.m_n * b.m_d <= b.m_n * a.m_d; }

    // C++ division truncates toward zero, so a negative inexact quotient is stepped down: -7/2
    // gives q = -3 with remainder -1, so it becomes -4.
    Int Floor() const {
        Int q = m_n / m_d;
        if (m_n % m_d != 0 && m_n < 0) --q;
        return q;
    }
    // Ceiling as -floor(-x): 7/2 gives -floor(-7/2) = -(-4) = 4.
    Int Ceil() const { return -Q(-m_n, m_d).Floor(); }
    // Halves round up: 5/2 gives 3, and -5/2 gives -2.
    Int Round() const { return (*this + Q(1, 2)).Floor(); }

private:
    Int m_n, m_d;
};

// Result lies in [0, m) even when x is negative.
Int Mod(Int x, Int m) {
    const Int r = x % m;
    return r < 0 ? r + m : r;
}

// Ticks per output slot: 1504 bits at Ru = Rs * 2 * (n/d) * 188/204.
Q SlotTicks(const TsChannel& ch) { return Q(kTicksPerSecond * 816 * ch.d, static_cast<Int>(ch.symbolRate) * ch.n); }

// PID 0x1FFF, payload only, continuity counter 0, and a payload of 0xFF bytes.
TsPacket NullPacket() {
    TsPacket p;
    p.fill(0xFF);
    p[0] = 0x47;
    p[1] = 0x1F;
    p[2] = 0xFF;
    p[3] = 0x10;
    return p;
}

// Rules 5 and 6 once the intended times are known: slots, nulls, restamped PCRs, and the
// tail that completes the last group of eight and adds two more.
void LayOut(const std::vector<TsPacket>& in, const std::vector<Q>& times, const Q& t, TsRetiming& r) {
    // The first packet takes slot 0. Each later one takes the first slot whose start is not before
    // its time since the first packet, but at least one past the previous slot. For example, with
    // t = 100 and sinceStart = 250, it takes slot ceil(2.5) = 3.
    const Q start = times.empty() ? Q() : times[0];
    Int previous = -1;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Q sinceStart = times[i] - start;
        const Int slot = i == 0 ? 0 : std::max(previous + 1, (sinceStart / t).Ceil());
        for (Int s = previous + 1; s < slot; ++s) r.output.push_back(NullPacket()), ++r.nullsMade;
        TsPacket p = in[i];
        if (TsHasPcr(p)) {
            // The PCR moves by the slot's time minus the intended time, rounded to whole ticks and
            // added modulo the PCR wrap.
            const Int correction = (Q(slot) * t - sinceStart).Round();
            TsWritePcr(p, static_cast<std::uint64_t>(Mod(static_cast<Int>(TsReadPcr(p)) + correction, kModulus)));
            const Int magnitude = correction < 0 ? -correction : correction;
            r.largestCorrection = std::max(r.largestCorrection, static_cast<std::uint64_t>(magnitude));
        }
        r.output.push_back(p);
        r.slots.push_back(static_cast<std::uint64_t>(slot));
        previous = slot;
    }
    while (r.output.size() % 8 != 0) r.output.push_back(NullPacket()), ++r.nullsMade;
    for (int k = 0; k < 16; ++k) r.output.push_back(NullPacket()), ++r.nullsMade;
}

std::uint64_t CountPcrs(const std::vector<TsPacket>& in) {
    return static_cast<std::uint64_t>(std::count_if(in.begin(), in.end(), TsHasPcr));
}

}  // namespace

unsigned TsPid(const TsPacket& p) { return static_cast<unsigned>((p[1] & 0x1F) << 8 | p[2]); }

// This needs the sync byte, an adaptation field (bit 0x20 of byte 3), a field length of at least 7
// to hold the flags and the six PCR bytes, and the PCR flag 0x10.
bool TsHasPcr(const TsPacket& p) { return p[0] == 0x47 && (p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10); }

// The 33-bit base runs from byte 6 to the top bit of byte 10, and the 9-bit extension is the low
// bit of byte 10 plus byte 11.
std::uint64_t TsReadPcr(const TsPacket& p) {
    const std::uint64_t base = std::uint64_t{p[6]} << 25 | std::uint64_t{p[7]} << 17 | std::uint64_t{p[8]} << 9 |
                               std::uint64_t{p[9]} << 1 | std::uint64_t{p[10]} >> 7;
    const std::uint64_t ext = std::uint64_t{p[10] & 1u} << 8 | p[11];
    return base * 300 + ext;
}

void TsWritePcr(TsPacket& p, std::uint64_t ticks) {
    const std::uint64_t base = ticks / 300, ext = ticks % 300;
    p[6] = static_cast<std::uint8_t>(base >> 25);
    p[7] = static_cast<std::uint8_t>(base >> 17);
    p[8] = static_cast<std::uint8_t>(base >> 9);
    p[9] = static_cast<std::uint8_t>(base >> 1);
    // The six reserved bits between base and extension (0x7E) are kept as they were.
    p[10] = static_cast<std::uint8_t>((base & 1) << 7 | (p[10] & 0x7E) | ext >> 8);
    p[11] = static_cast<std::uint8_t>(ext);
}

TsRetiming RetimeByPcrs(const std::vector<TsPacket>& in, const TsChannel& channel) {
    TsRetiming r;
    r.pcrPackets = CountPcrs(in);
    const Int n = static_cast<Int>(in.size());
    const Q t = SlotTicks(channel);

    // Anchors: the PCRs of the first PCR PID.
    std::vector<Int> at;  // packet index of each anchor
    // Anchors are the first PCR PID's PCRs only; PCRs on other PIDs are restamped later but time
    // nothing.
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!TsHasPcr(in[i])) continue;
        if (!at.empty() && TsPid(in[i]) != TsPid(in[static_cast<std::size_t>(at[0])])) continue;
        at.push_back(static_cast<Int>(i));
    }
    // Packets up to the second anchor wait for it, then each gap between anchors does, and the
    // tail after the last anchor does too. With fewer than two anchors, the whole stream waits.
    r.longestWait = static_cast<std::uint64_t>(at.size() < 2 ? n : at[1] + 1);
    for (std::size_t k = 2; k < at.size(); ++k)
        r.longestWait = std::max(r.longestWait, static_cast<std::uint64_t>(at[k] - at[k - 1]));
    if (!at.empty()) r.longestWait = std::max(r.longestWait, static_cast<std::uint64_t>(n - 1 - at.back()));
    if (at.empty()) return r.verdict = TsVerdict::kNoPcr, r;
    if (at.size() < 2) return r.verdict = TsVerdict::kOnePcr, r;

    // Anchor times, whether the interval ending at each anchor is a break, and the current
    // rate (ticks per packet) as it stands at each anchor.
    const std::size_t anchors = at.size();
    std::vector<Q> time(anchors), rate(anchors);
    std::vector<bool> broken(anchors, false);
    time[0] = 0;
    rate[0] = t;
    for (std::size_t k = 1; k < anchors; ++k) {
        const TsPacket& p = in[static_cast<std::size_t>(at[k])];
        const Int delta =
            Mod(static_cast<Int>(TsReadPcr(p)) - static_cast<Int>(TsReadPcr(in[static_cast<std::size_t>(at[k - 1])])),
                kModulus);
        const Int packets = at[k] - at[k - 1];
        // A discontinuity indicator (0x80 of byte 5), a zero step or a step over a second breaks
        // the interval. Time then advances by the packet count at the previous rate, floored, and
        // that rate carries on. Otherwise the rate is delta over packets, for example 27000 ticks
        // over 10 packets gives 2700.
        broken[k] = (p[5] & 0x80) || delta == 0 || delta > kLongestGap;
        if (broken[k]) {
            time[k] = time[k - 1] + Q((Q(packets) * rate[k - 1]).Floor());
            rate[k] = rate[k - 1];
        } else {
            time[k] = time[k - 1] + Q(delta);
            rate[k] = Q(delta, packets);
        }
    }

    // The intended time of every packet.
    std::vector<Q> times(in.size());
    // Packets before the first anchor are extrapolated backwards at the first interval's rate, or
    // at the slot rate if that interval is broken.
    const Q before = broken[1] ? t : rate[1];
    std::size_t k = 0;  // the last anchor at or before i
    for (Int i = 0; i < n; ++i) {
        while (k + 1 < anchors && at[k + 1] <= i) ++k;
        Q& s = times[static_cast<std::size_t>(i)];
        if (i < at[0]) {
            s = Q(-(at[0] - i)) * before;
        } else if (i == at[k]) {
            s = time[k];
        } else if (k + 1 < anchors && !broken[k + 1]) {
            // Between two anchors joined by an unbroken interval, times are interpolated linearly.
            // Past a break or the last anchor, they are extrapolated at rate[k].
            s = time[k] + Q(i - at[k]) * (time[k + 1] - time[k]) / Q(at[k + 1] - at[k]);
        } else {
            s = time[k] + Q(i - at[k]) * rate[k];
        }
    }

    const Q span = times.back() - times.front();
    r.spanTicks = static_cast<std::uint64_t>(span.Floor());
    // The channel fits when (n - 1) * t <= span, with t = 27e6 * 816 * d / (Rs * n). Solving this
    // for Rs gives the lowest symbol rate.
    const Int carried = (n - 1) * kTicksPerSecond * 816 * channel.d;
    r.lowestSymbolRate = static_cast<std::uint64_t>((Q(carried) / (span * Q(channel.n))).Ceil());
    r.verdict = Q(n - 1) * t <= span ? TsVerdict::kRetimed : TsVerdict::kCannotFit;
    LayOut(in, times, t, r);
    return r;
}

TsRetiming RetimeAtRate(const std::vector<TsPacket>& in, std::uint64_t bitsPerSecond, const TsChannel& channel) {
    TsRetiming r;
    r.pcrPackets = CountPcrs(in);
    const Int b = static_cast<Int>(bitsPerSecond);
    std::vector<Q> times;
    // Packet i is due i * 1504 bits / b seconds after the first, expressed in ticks.
    for (std::size_t i = 0; i < in.size(); ++i) times.emplace_back(static_cast<Int>(i) * 1504 * kTicksPerSecond, b);
    if (!in.empty()) r.spanTicks = static_cast<std::uint64_t>(times.back().Floor());
    // Ru = Rs * 2 * (n/d) * 188/204 >= b gives Rs >= b * 204 * d / (376 * n). The next line checks
    // the same inequality in integers.
    r.lowestSymbolRate = static_cast<std::uint64_t>(Q(b * 204 * channel.d, Int{376} * channel.n).Ceil());
    const bool fits = b * 204 * channel.d <= static_cast<Int>(channel.symbolRate) * 2 * channel.n * 188;
    r.verdict = fits ? TsVerdict::kRetimed : TsVerdict::kCannotFit;
    LayOut(in, times, SlotTicks(channel), r);
    return r;
}

TsLiveRestamp RestampLive(const std::vector<TsPacket>& in, const std::vector<std::uint64_t>& slots,
                          const TsChannel& channel, std::uint64_t budget) {
    struct Line {
        Int anchorValue, anchorSlot, lastValue;
    };
    std::map<unsigned, Line> lines;
    const Q t = SlotTicks(channel);
    TsLiveRestamp r;
    r.packets = in;
    for (std::size_t k = 0; k < in.size(); ++k) {
        TsPacket& p = r.packets[k];
        if (!TsHasPcr(p)) continue;
        ++r.pcrPackets;
        const Int value = static_cast<Int>(TsReadPcr(p)), slot = static_cast<Int>(slots.at(k));
        auto found = lines.find(TsPid(p));
        // A PID's first PCR, a discontinuity indicator, or a zero or over-a-second step from that
        // PID's last PCR starts a new line anchored at this PCR.
        bool anchor = found == lines.end() || (p[5] & 0x80);
        if (!anchor) {
            const Int delta = Mod(value - found->second.lastValue, kModulus);
            anchor = delta == 0 || delta > kLongestGap;
        }
        if (anchor) lines[TsPid(p)] = Line{value, slot, value};
        Line& line = lines[TsPid(p)];
        line.lastValue = value;
        // For example, with anchor 1000, budget 0 and t = 100.5, a PCR three slots later becomes
        // 1000 + round(301.5) = 1302.
        const Int restamped =
            Mod(line.anchorValue - static_cast<Int>(budget) + (Q(slot - line.anchorSlot) * t).Round(), kModulus);
        TsWritePcr(p, static_cast<std::uint64_t>(restamped));
        Int correction = Mod(restamped - value, kModulus);
        // This folds the wrapped difference into a signed one, so a restamp just behind the
        // original counts as a small negative correction.
        if (correction > kModulus / 2) correction -= kModulus;
        const Int magnitude = correction < 0 ? -correction : correction;
        r.largestCorrection = std::max(r.largestCorrection, static_cast<std::uint64_t>(magnitude));
    }
    return r;
}

}  // namespace reference
