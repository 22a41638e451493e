// The live source against the wall clock: input from pipes written in bursts, stalls and
// floods, the output pulled as a transmitter pulls it.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/file/exceptions.h"
#include "framework/file/file.h"
#include "job/conversion.h"
#include "job/live_lead.h"
#include "job/live_priority.h"
#include "job/live_source.h"
#include "decoder/stream_decoder.h"
#include "tests/reference/ts_timing.h"
#include "tests/support/progress_sinks.h"
#include "tests/support/in_child.h"
#include "tests/support/paced_reader.h"
#include "ts/channel_clock.h"

namespace {

constexpr std::size_t P = 188;
using reference::TsPacket;

// 2 MS/s at rate 1/2: a slot of 27e6 x 816 x 2 / 2e6 = 22032 ticks (0.816 ms), a group of
// 6.528 ms, Ru = 1.843 Mbit/s: groups short enough to be woken for two at a time, as a
// transmitter of this rate sees them.
constexpr std::uint64_t kSymbolRate = 2'000'000;
constexpr std::uint64_t kSlotTicks = 22032;
constexpr double kChannelBitRate = 1843137.25;
// More lead than the default: this shared machine, loaded, has stopped a process for 150 ms.
// Still well below the writer's 400 ms stall, which the null packets must bridge.
constexpr std::chrono::milliseconds kLead{200};

// Input packets carry their index in the last eight bytes, nulls included, so that each one
// can be found in the output.
TsPacket Packet(unsigned pid, std::uint64_t index, std::optional<std::uint64_t> pcr = {}) {
    TsPacket p;
    p.fill(pid == 0x1FFF ? 0xFF : static_cast<std::uint8_t>(index * 7));
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(pid >> 8);
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>(0x10 | (index & 15));
    if (pcr) {
        p[3] |= 0x20;
        p[4] = 7;
        p[5] = 0x10;
        p[10] = 0x7E;  // reserved bits as muxers set them
        reference::TsWritePcr(p, *pcr);
    }
    for (int k = 0; k < 8; ++k) p[P - 8 + k] = static_cast<std::uint8_t>(index >> (8 * k));
    return p;
}

std::uint64_t IndexOf(const std::uint8_t* p) {
    std::uint64_t index = 0;
    for (int k = 0; k < 8; ++k) index |= std::uint64_t{p[P - 8 + k]} << (8 * k);
    return index;
}

TsPacket At(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    TsPacket p;
    std::memcpy(p.data(), &bytes[i * P], P);
    return p;
}

// A null packet as the channel's filler: payload only, counter 0, all 0xFF.
bool IsFiller(const std::uint8_t* p) {
    static const std::vector<std::uint8_t> filler = [] {
        std::vector<std::uint8_t> f(P, 0xFF);
        f[0] = 0x47, f[1] = 0x1F, f[2] = 0xFF, f[3] = 0x10;
        return f;
    }();
    return std::memcmp(p, filler.data(), P) == 0;
}

// Input of count packets: PCRs on PID 0x100 every tenth (40 ms apart on its clock) and on
// PID 0x200 every 25th (another programme, its clock near the wrap), the input's own null
// packets every nullEvery-th, payload otherwise.
// pcrStep: PID 0x100's clock from one PCR to the next.
std::vector<std::uint8_t> MakeInput(std::size_t count, std::size_t nullEvery = 7, std::uint64_t pcrStep = 1'080'000) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        TsPacket p;
        if (i % nullEvery == nullEvery - 1)
            p = Packet(0x1FFF, i);
        else if (i % 10 == 0)
            p = Packet(0x100, i, 5'000'000 + i / 10 * pcrStep);
        else if (i % 25 == 1)
            p = Packet(0x200, i,
                       (reference::kTsPcrModulus - 50'000'000 + i / 25 * 2'700'000) % reference::kTsPcrModulus);
        else
            p = Packet(0x100, i);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        read = fds[0], write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    int TakeWrite() { return std::exchange(write, -1); }
};

// What a consumer pulling groups as fast as the source gives them saw.
struct Consumed {
    std::vector<std::uint8_t> out;
    TestClock::time_point start;              // just before the source was made
    std::vector<TestClock::time_point> left;  // when each group came
    std::vector<FillReport> reports;
    std::vector<std::string> warnings;
    FillReport report;
    std::uint64_t trailing = 0;
};

// pauseAfter: the consumer stops for pause after that many calls, as a stalled reader does.
Consumed Consume(int fd, FillOptions options = {}, std::size_t pauseAfter = SIZE_MAX,
                 std::chrono::milliseconds pause = {}) {
    Consumed run;
    CFile input;
    input.Attach(fd, "live input");
    options.symbolRate = kSymbolRate;
    options.lead = kLead;
    options.report = [&](const FillReport& r) { run.reports.push_back(r); };
    options.warn = [&](const std::string& text) { run.warnings.push_back(text); };
    run.start = TestClock::now();
    CLiveSource source(input, CChannelClock(kSymbolRate, 1, 2), options);
    std::uint8_t group[4 * kTsGroupSize];
    for (std::size_t n, calls = 0; (n = source.NextGroups(group, 4)) != 0;) {
        if (++calls == pauseAfter) std::this_thread::sleep_for(pause);
        EXPECT_LE(n, 4u);
        run.out.insert(run.out.end(), group, group + n * kTsGroupSize);
        run.left.insert(run.left.end(), n, TestClock::now());
    }
    run.report = source.Report();
    run.trailing = source.TrailingBytes();
    return run;
}

// A packet the source made to carry a PCR: an adaptation field alone.
bool IsPcrOnly(const std::uint8_t* p) { return p[0] == 0x47 && (p[3] & 0x30) == 0x20 && p[4] == 183 && (p[5] & 0x10); }

// The input's packets found in the output, by index, and their slots; fails on anything
// that is neither an input packet, a filler nor a PCR packet.
struct Found {
    std::vector<std::uint64_t> index, slot;
};

Found Find(const std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& in) {
    Found f;
    for (std::size_t s = 0; s < out.size() / P; ++s) {
        if (IsFiller(&out[s * P]) || IsPcrOnly(&out[s * P])) continue;
        const std::uint64_t i = IndexOf(&out[s * P]);
        EXPECT_LT(i, in.size() / P) << "slot " << s;
        if (i >= in.size() / P) continue;
        f.index.push_back(i);
        f.slot.push_back(s);
    }
    return f;
}

// The input packets found are those the reference makes of them in their slots: unchanged
// but for the PCRs, each PID's restamped along its own timeline. Returns its largest correction.
std::uint64_t ExpectAsReference(const std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& in,
                                const Found& found, std::uint64_t symbolRate = kSymbolRate) {
    std::vector<TsPacket> sent;
    for (std::uint64_t i : found.index) sent.push_back(At(in, i));
    const reference::TsLiveRestamp expected = reference::RestampLive(
        sent, found.slot, {symbolRate, 1, 2}, static_cast<std::uint64_t>(kPcrBudget.count()) * 27'000);
    for (std::size_t k = 0; k < sent.size(); ++k)
        EXPECT_TRUE(At(out, found.slot[k]) == expected.packets[k]) << "packet " << found.index[k];
    return expected.largestCorrection;
}

// The longest gap between PCRs on each PID of the output, in ms of the channel's time; a PCR
// marked as a discontinuity starts a new timeline, and no gap ends there.
std::map<unsigned, double> LongestPcrGaps(const std::vector<std::uint8_t>& out, double slotMs) {
    std::map<unsigned, std::size_t> last;
    std::map<unsigned, double> longest;
    for (std::size_t s = 0; s < out.size() / P; ++s) {
        const TsPacket p = At(out, s);
        if (!reference::TsHasPcr(p)) continue;
        const unsigned pid = reference::TsPid(p);
        if (const auto it = last.find(pid); it != last.end() && !(p[5] & 0x80))
            longest[pid] = std::max(longest[pid], static_cast<double>(s - it->second) * slotMs);
        last[pid] = s;
    }
    return longest;
}

// Groups leave no earlier than their due time (channel time less the lead) and no later than
// their channel time counted from the first: a transmitter that starts on the first group
// and pulls at the channel's rate never waits.
void ExpectPaced(const Consumed& run) {
    for (std::size_t g = 0; g < run.left.size(); ++g) {
        const double channelMs = static_cast<double>(g * 8 * kSlotTicks) / 27e3;
        const double leftMs = MsBetween(run.start, run.left[g]);
        EXPECT_GE(leftMs + 0.1, channelMs - kLead.count()) << "group " << g << " early";
        EXPECT_LE(MsBetween(run.left[0], run.left[g]), channelMs) << "group " << g << " late: the transmitter waits";
    }
}

}  // namespace

// A bursty encoder at two thirds of the channel's rate that stalls for 400 ms and then
// delivers what it owes at once: the output never falls behind, every input packet leaves
// once and in order (its own null packets too), none waits in the queue while a filler goes
// out, and the end brings the tail of null packets.
TEST(LiveSource, BurstsAndAStall) {
    const std::vector<std::uint8_t> in = MakeInput(900);
    Pipe pipe;
    CBurstyWriter writer(pipe.TakeWrite(), in,
                         {.burst = 48, .interval = std::chrono::milliseconds(60), .stallAt = 450});
    const Consumed run = Consume(pipe.read);
    writer.Join();

    ExpectPaced(run);
    const Found found = Find(run.out, in);
    EXPECT_EQ(run.report.largestCorrection, ExpectAsReference(run.out, in, found));
    ASSERT_EQ(found.index.size(), 900u);
    for (std::size_t k = 0; k < found.index.size(); ++k) ASSERT_EQ(found.index[k], k);

    // A filler in slot n left at the time of its group: every packet in the pipe 20 ms
    // before then must have gone earlier. So a packet waits at most for the next group.
    const auto arrival = writer.Arrival();
    for (std::size_t s = 0, i = 0; s < run.out.size() / P; ++s) {
        if (!IsFiller(&run.out[s * P])) {
            ++i;
            continue;
        }
        for (; i < arrival.size() && MsBetween(arrival[i], run.left[s / 8]) >= 20; ++i)
            ADD_FAILURE() << "packet " << i << " waited past the group of slot " << s;
    }

    // The tail: two groups of null packets at least after the last input packet's group.
    const std::size_t lastGroup = found.slot.back() / 8, groups = run.out.size() / kTsGroupSize;
    EXPECT_GE(groups - 1 - lastGroup, 2u);
    EXPECT_EQ(groups - 1 - lastGroup, 2u) << "(more only if the end of input came late)";

    EXPECT_TRUE(run.report.live);
    EXPECT_EQ(run.report.packetsIn, 900u);
    EXPECT_EQ(run.report.packetsOut, run.out.size() / P);
    EXPECT_EQ(run.report.nullsMade + run.report.pcrPacketsMade, run.out.size() / P - 900);
    EXPECT_EQ(run.report.inputNullsDropped, 0u);
    // Through the stall each programme's PCRs still came within 100 ms: packets of our own
    // carried them, as many as the output holds.
    std::size_t made = 0;
    for (std::size_t s = 0; s < run.out.size() / P; ++s) made += IsPcrOnly(&run.out[s * P]);
    EXPECT_EQ(run.report.pcrPacketsMade, made);
    EXPECT_GT(made, 0u);
    const auto gaps = LongestPcrGaps(run.out, static_cast<double>(kSlotTicks) / 27e3);
    ASSERT_EQ(gaps.size(), 2u);
    for (const auto& [pid, ms] : gaps) EXPECT_LE(ms, 100.0) << "PID " << pid;
    EXPECT_FALSE(run.report.heldBack);
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_NEAR(run.report.channelBitRate, kChannelBitRate, 0.1);
    // 900 packets over about 1.5 s of writing and the stall.
    EXPECT_GT(run.report.inputBitRate, 600e3);
    EXPECT_LT(run.report.inputBitRate, kChannelBitRate);
    EXPECT_GT(run.report.largestCorrection, 0u);
    EXPECT_GE(run.reports.size(), 1u);
    for (const FillReport& r : run.reports) EXPECT_TRUE(r.live);
}

// An input far faster than the channel, with null packets of its own between its data: its
// nulls are dropped first, then it is held back, and every data packet still leaves once and
// in order. A stream whose clock says it fits (a file sent as fast as a pipe takes it) is held
// back without a word; one whose clock says it runs faster is warned of once it has been held
// back for two seconds, with the symbol rate that carries it.
TEST(LiveSource, InputRunningAheadIsHeldBack) {
    struct Case {
        std::size_t packets;
        std::size_t nullEvery;
        std::uint64_t pcrStep;  // 10 packets of PID 0x100 from one PCR to the next
        bool warned;
    } const cases[] = {{2400, 2, 1'080'000, false}, {4000, 50, 100'000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcrStep);
        const std::vector<std::uint8_t> in = MakeInput(c.packets, c.nullEvery, c.pcrStep);
        Pipe pipe;
        CBurstyWriter writer(pipe.TakeWrite(), in, {.burst = 1000});
        // A queue of 0.3 s (the bound less the lead): a burst of 1000 packets overfills it.
        FillOptions options;
        options.maxLatency = std::chrono::milliseconds(500);
        const Consumed run = Consume(pipe.read, options);
        writer.Join();

        ExpectPaced(run);
        const Found found = Find(run.out, in);
        ExpectAsReference(run.out, in, found);
        std::vector<std::uint64_t> data, expected;
        for (std::uint64_t i : found.index)
            if (i % c.nullEvery != c.nullEvery - 1) data.push_back(i);
        for (std::uint64_t i = 0; i < c.packets; ++i)
            if (i % c.nullEvery != c.nullEvery - 1) expected.push_back(i);
        ASSERT_EQ(data, expected);
        for (std::size_t k = 1; k < found.index.size(); ++k) ASSERT_LT(found.index[k - 1], found.index[k]);

        EXPECT_TRUE(run.report.heldBack);
        EXPECT_GT(run.report.inputNullsDropped, 0u);
        EXPECT_EQ(run.report.inputNullsDropped + found.index.size(), c.packets);
        if (!c.warned) {
            EXPECT_TRUE(run.warnings.empty()) << run.warnings[0];
            continue;
        }
        ASSERT_EQ(run.warnings.size(), 1u);
        // 10 x 1504 bits in 100000 ticks: 4.061 Mbit/s, carried from 4406 kS/s at rate 1/2.
        for (const char* part : {"faster than the channel's 1.843 Mbit/s", "its PCRs say 4.061 Mbit/s",
                                 "--symbol-rate 4406", "holding it back"})
            EXPECT_NE(run.warnings[0].find(part), std::string::npos) << run.warnings[0];
    }
}

// A reader of the output that stalls for 1.5 s while the encoder keeps its pace: the encoder,
// blocked meanwhile, then delivers what it owes at once. That is said as the output's stall,
// never as an input faster than the channel; every packet still leaves once and in order.
TEST(LiveSource, AnOutputStallIsNotTakenForAFastInput) {
    const std::vector<std::uint8_t> in = MakeInput(3000, 100000);  // no null packets of its own
    Pipe pipe;
    CBurstyWriter writer(pipe.TakeWrite(), in, {.burst = 48, .interval = std::chrono::milliseconds(60)});
    const Consumed run = Consume(pipe.read, {}, 5, std::chrono::milliseconds(1500));
    writer.Join();

    const Found found = Find(run.out, in);
    ASSERT_EQ(found.index.size(), 3000u);
    for (std::size_t k = 0; k < found.index.size(); ++k) ASSERT_EQ(found.index[k], k);
    EXPECT_TRUE(run.report.outputStalled);
    EXPECT_FALSE(run.report.heldBack);
    ASSERT_EQ(run.warnings.size(), 1u) << run.warnings[1];
    EXPECT_EQ(run.warnings[0].rfind("the output fell ", 0), 0u) << run.warnings[0];
    EXPECT_NE(run.warnings[0].find(" s behind the channel, not the input"), std::string::npos) << run.warnings[0];
}

// Whatever the input held when it ended: its whole packets, then fillers to the end of the
// group and two groups more; a partial packet is left over; no input, no output.
TEST(LiveSource, EndOfInput) {
    struct Case {
        std::size_t bytes, groups;
    } const cases[] = {{0, 0}, {100, 0}, {P + 50, 3}, {8 * P, 3}, {9 * P, 4}, {16 * P + 187, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<std::uint8_t> in = MakeInput(c.bytes / P + 1, 1000);
        in.resize(c.bytes);
        Pipe pipe;
        ASSERT_EQ(write(pipe.write, in.data(), in.size()), static_cast<ssize_t>(in.size()));
        close(pipe.TakeWrite());
        const Consumed run = Consume(pipe.read);
        EXPECT_EQ(run.out.size(), c.groups * kTsGroupSize);
        EXPECT_EQ(run.trailing, c.bytes % P);
        const Found found = Find(run.out, in);
        ExpectAsReference(run.out, in, found);
        ASSERT_EQ(found.index.size(), c.bytes / P);
        for (std::size_t k = 0; k < found.index.size(); ++k) EXPECT_EQ(found.slot[k], k);
    }
}

TEST(LiveSource, ReadFailureIsReported) {
    Pipe pipe;
    ASSERT_EQ(write(pipe.write, "x", 1), 1);
    CFile::SetFaultHook([](CFile::Op op, const std::string&) { return op == CFile::Op::read ? EIO : 0; });
    try {
        Consume(pipe.read);
        ADD_FAILURE() << "no failure";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::hardIO);
        EXPECT_EQ(e.GetFileName(), "live input");
    }
    CFile::SetFaultHook(nullptr);
}

namespace {

// A consumer with a clock of its own, without a pipe: it takes bytesPerSecond from the first
// group on, what was written so far at most, and notes each look that found less than it was
// owed. The source under test hands its groups straight to it.
class CClockedConsumer : public CConsumerClock {
public:
    explicit CClockedConsumer(double bytesPerSecond) : m_rate(bytesPerSecond) {}
    void Wrote(std::uint64_t bytes) {
        if (m_written == 0) m_first = TestClock::now();
        m_written += bytes;
    }
    std::uint64_t Written() const { return m_written; }
    std::uint64_t Unread() override {
        if (m_written == 0) return 0;
        const auto owed = static_cast<std::uint64_t>(MsBetween(m_first, TestClock::now()) / 1000 * m_rate);
        if (owed > m_written) m_shortAt.push_back(MsBetween(m_first, TestClock::now()));
        m_taken = std::max(m_taken, std::min(owed, m_written));
        return m_written - m_taken;
    }
    // When a look found it short, in ms after the first group.
    const std::vector<double>& ShortAt() const { return m_shortAt; }

private:
    double m_rate;
    TestClock::time_point m_first;
    std::uint64_t m_written = 0, m_taken = 0;
    std::vector<double> m_shortAt;
};

struct HeldUpRun {
    FillReport report;
    std::vector<double> shortAt;
};

// The source paced by a consumer at the channel's rate (2 MS/s, packed I/Q: 408 bytes a slot),
// with this thread held up for holdUp at each of the given moments, as a loaded machine holds
// up a live conversion while the transmitter goes on taking.
HeldUpRun RunHeldUp(FillOptions options, std::chrono::milliseconds holdUp, std::vector<double> atMs, double seconds) {
    constexpr double kBytesPerSlot = 408;
    CClockedConsumer consumer(kBytesPerSlot * 27e6 / kSlotTicks);
    OutputPace pace;
    pace.consumer = &consumer;
    pace.bytesWritten = [&consumer] { return consumer.Written(); };
    pace.bytesPerSlot = kBytesPerSlot;
    Pipe input;  // open and silent: the channel carries null packets
    CFile file;
    file.Attach(input.read, "live input");
    options.symbolRate = kSymbolRate;
    CLiveSource source(file, CChannelClock(kSymbolRate, 1, 2), options, &pace);
    std::uint8_t groups[4 * kTsGroupSize];
    const auto start = TestClock::now();
    std::size_t next = 0;
    while (MsBetween(start, TestClock::now()) < seconds * 1000) {
        const std::size_t n = source.NextGroups(groups, 4);
        consumer.Wrote(static_cast<std::uint64_t>(n * kPacketsPerGroup * kBytesPerSlot));
        if (next < atMs.size() && MsBetween(start, TestClock::now()) >= atMs[next]) {
            ++next;
            std::this_thread::sleep_for(holdUp);
        }
    }
    return {source.Report(), consumer.ShortAt()};
}

}  // namespace

// Held up longer than the lead (a loaded machine, or a virtual one whose host stops it), the
// source finds the transmitter ran dry once, and raises the lead to twice the hold-up: the same
// hold-up again leaves the transmitter something to take. Never past half --max-latency, and
// not for a hold-up that the lead bridges by half.
TEST(LivePacing, TheLeadGrowsPastAHoldUp) {
    FillOptions options;
    options.lead = std::chrono::milliseconds(100);
    const HeldUpRun run = RunHeldUp(options, std::chrono::milliseconds(140), {500, 1200, 1900}, 2.5);
    EXPECT_GE(run.report.leadRaisedMs, 2 * 100.0);
    EXPECT_LE(run.report.leadRaisedMs, 500.0);
    for (const double ms : run.shortAt)
        if (ms > 1000) ADD_FAILURE() << "the consumer found too little at " << ms << " ms, past the first hold-up";

    options.maxLatency = std::chrono::milliseconds(300);
    const HeldUpRun bounded = RunHeldUp(options, std::chrono::milliseconds(140), {500, 1200}, 1.5);
    EXPECT_EQ(bounded.report.leadRaisedMs, 150.0);

    // Held up for less than half the lead: as it was.
    options.lead = std::chrono::milliseconds(400);
    options.maxLatency = std::chrono::milliseconds(1000);
    const HeldUpRun brief = RunHeldUp(options, std::chrono::milliseconds(60), {500, 900}, 1.5);
    EXPECT_EQ(brief.report.leadRaisedMs, 0.0);
    EXPECT_TRUE(brief.shortAt.empty());
}

namespace {

constexpr std::int64_t kTicksPerMs = 27'000;

// Looks every 10 ms for the given seconds with this process running freely: the consumer finds
// the backlog 5 ms short of the lead, as between two groups.
void RunFreely(CLiveLead& lead, double seconds) {
    for (double t = 0; t < seconds; t += 0.01) lead.Look(lead.Ticks() - 5 * kTicksPerMs, 10 * kTicksPerMs);
}

// Held up for ms while the consumer took as much.
void HoldUp(CLiveLead& lead, std::int64_t ms) { lead.Look(lead.Ticks() - ms * kTicksPerMs, ms * kTicksPerMs); }

}  // namespace

// With no --lead given a cold start has a margin for the first hold-up (a virtual machine
// stops its processes for about 110 ms a few times a minute, before any was seen), and the
// lead settles to the default at a millisecond a second while nothing holds this process up;
// a hold-up seen meanwhile stops it at twice that hold-up, for good.
TEST(LiveLead, AChosenLeadStartsWideAndSettlesAboveTheHoldUpsSeen) {
    CLiveLead quiet(100 * kTicksPerMs, 300 * kTicksPerMs, 500 * kTicksPerMs);
    EXPECT_EQ(quiet.Ticks(), 300 * kTicksPerMs);
    quiet.Look(301 * kTicksPerMs, 10 * kTicksPerMs);  // filled
    RunFreely(quiet, 100);
    EXPECT_NEAR(static_cast<double>(quiet.Ticks()), 200.0 * kTicksPerMs, kTicksPerMs);
    RunFreely(quiet, 200);
    EXPECT_EQ(quiet.Ticks(), 100 * kTicksPerMs);
    RunFreely(quiet, 100);
    EXPECT_EQ(quiet.Ticks(), 100 * kTicksPerMs);
    EXPECT_EQ(quiet.Raised(), 0);

    CLiveLead loaded(100 * kTicksPerMs, 300 * kTicksPerMs, 500 * kTicksPerMs);
    loaded.Look(301 * kTicksPerMs, 10 * kTicksPerMs);
    RunFreely(loaded, 30);
    HoldUp(loaded, 110);  // bridged by the margin: not raised
    EXPECT_EQ(loaded.Raised(), 0);
    RunFreely(loaded, 1000);
    EXPECT_EQ(loaded.Ticks(), 220 * kTicksPerMs);
    // One longer than half of what is left: raised at once, to twice it or by half.
    HoldUp(loaded, 150);
    EXPECT_EQ(loaded.Ticks(), 330 * kTicksPerMs);
    EXPECT_EQ(loaded.Raised(), 330 * kTicksPerMs);
    RunFreely(loaded, 1000);
    EXPECT_EQ(loaded.Ticks(), 300 * kTicksPerMs);
}

// What does not count as a hold-up of ours, and the bounds.
TEST(LiveLead, WhatRaisesItAndHowFar) {
    struct Case {
        const char* what;
        std::int64_t settled, first, most;  // ms
        bool fill;                          // filled to the lead before the look
        std::int64_t backlogShort, late;    // the look: ms short of the lead, ms since the last
        std::int64_t expected;              // ms
    };
    const Case cases[] = {
        {"given: starts there, raised past a hold-up", 100, 100, 500, true, 80, 80, 160},
        {"raised to twice the hold-up", 100, 100, 500, true, 90, 200, 180},
        {"a late look while the consumer took little (it paused)", 100, 100, 500, true, 5, 200, 100},
        {"a quick look that finds the backlog low (taken in a burst)", 100, 100, 500, true, 90, 10, 100},
        {"before the output was first filled: the start's", 100, 100, 500, false, 100, 200, 100},
        {"never past the most", 100, 100, 150, true, 90, 200, 150},
        {"the first margin within the most", 100, 300, 150, true, 5, 10, 150},
        {"a given lead above the first", 400, 300, 500, true, 5, 10, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLiveLead lead(c.settled * kTicksPerMs, c.first * kTicksPerMs, c.most * kTicksPerMs);
        if (c.fill) lead.Look(lead.Ticks() + kTicksPerMs, 10 * kTicksPerMs);
        lead.Look(lead.Ticks() - c.backlogShort * kTicksPerMs, c.late * kTicksPerMs);
        // Within a millisecond: a chosen lead settles meanwhile by a hundredth of that.
        EXPECT_NEAR(static_cast<double>(lead.Ticks()), static_cast<double>(c.expected * kTicksPerMs), kTicksPerMs);
    }
}

// The whole live chain: an encoder's pipe into ConvertStream, packed I/Q out to a transmitter
// that pulls exactly the channel's rate from its first byte on. Through bursts and a 400 ms
// stall it never waits, and the decoded output holds every input packet once and in order,
// with null packets between.
TEST(LiveChain, ATransmitterNeverWaitsThroughAStall) {
    // 500 kS/s at rate 1/2: packed I/Q at 2 bits a symbol is 125 kB/s; Ru = 460.8 kbit/s (306
    // packets a second), and the encoder writes 200 a second in bursts of 12.
    constexpr std::uint64_t kRs = 500'000;
    const std::vector<std::uint8_t> in = MakeInput(400);
    Pipe input, output;
    CBurstyWriter writer(input.TakeWrite(), in,
                         {.burst = 12, .interval = std::chrono::milliseconds(60), .stallAt = 200});
    CPacedReader transmitter(output.read, kRs * 2 / 8.0);
    FillOptions fill;
    fill.symbolRate = kRs;
    fill.lead = kLead;
    NullSink progress;
    const ConversionSummary summary = ConvertStream(input.read, "standard input", output.write, "standard output",
                                                    {true, true, kRate1_2}, progress, nullptr, &fill);
    close(output.TakeWrite());
    writer.Join();
    transmitter.Join();

    for (double ms : transmitter.Waits()) ADD_FAILURE() << "the transmitter waited " << ms << " ms";
    ASSERT_TRUE(summary.fill.has_value());
    EXPECT_TRUE(summary.fill->live);
    EXPECT_EQ(summary.fill->packetsIn, 400u);

    std::vector<std::uint8_t> decoded;
    CStreamDecoder decoder({true, true, kRate1_2});
    const TsSink sink = [&](const std::uint8_t* ts, std::size_t n) { decoded.insert(decoded.end(), ts, ts + n); };
    decoder.FeedPacked(transmitter.Data().data(), transmitter.Data().size(), sink);
    decoder.Finish(sink);
    // All but the packets still in the interleaver's delay: the end's null packets.
    EXPECT_EQ(decoded.size() / P + kInterleaverHeldPackets, summary.fill->packetsOut);
    const Found found = Find(decoded, in);
    ASSERT_EQ(found.index.size(), 400u);
    for (std::size_t k = 0; k < found.index.size(); ++k) ASSERT_EQ(found.index[k], k);
    EXPECT_GT(decoded.size() / P, 400u + 16);
    ExpectAsReference(decoded, in, found, kRs);
}

namespace {

// 500 kS/s at rate 1/2, packed I/Q: 125000 bytes a second, 408 a slot of 4.08 ms; Ru =
// 460.8 kbit/s, 306.4 packets a second. The encoder writes 9 packets every 32 ms, 281.25 a
// second (92 % of Ru), and its PCRs say so: 960000 ticks for ten packets of PID 0x100.
constexpr std::uint64_t kPacedRs = 500'000;
constexpr double kPacedBytesPerSecond = kPacedRs * 2 / 8.0;
constexpr std::size_t kBytesPerSlot = 408;
constexpr double kPacedSlotMs = 1000.0 * kBytesPerSlot / kPacedBytesPerSecond;
constexpr std::uint64_t kSteadyPcrStep = 960'000;
const CBurstyWriter::Plan kSteady{.burst = 9, .interval = std::chrono::milliseconds(32)};

// The whole live chain into a pipe that a transmitter pulls on its own clock.
struct PacedRun {
    ConversionSummary summary;
    std::vector<std::string> warnings;
    std::vector<std::uint8_t> decoded;  // the transport stream the transmitter sent, slot by slot
    std::vector<TestClock::time_point> arrival;
    std::unique_ptr<CPacedReader> transmitter;
};

PacedRun RunPaced(const std::vector<std::uint8_t>& in, CPacedReader::Plan plan, FillOptions fill) {
    PacedRun run;
    Pipe input, output;
    CBurstyWriter writer(input.TakeWrite(), in, kSteady);
    run.transmitter = std::make_unique<CPacedReader>(output.read, kPacedBytesPerSecond, plan);
    fill.symbolRate = kPacedRs;
    fill.lead = kLead;
    fill.warn = [&](const std::string& text) { run.warnings.push_back(text); };
    NullSink progress;
    run.summary = ConvertStream(input.read, "standard input", output.write, "standard output",
                                {true, true, kRate1_2}, progress, nullptr, &fill);
    close(output.TakeWrite());
    writer.Join();
    run.transmitter->Join();
    run.arrival = writer.Arrival();
    CStreamDecoder decoder({true, true, kRate1_2});
    const TsSink sink = [&](const std::uint8_t* ts, std::size_t n) { run.decoded.insert(run.decoded.end(), ts, ts + n); };
    decoder.FeedPacked(run.transmitter->Data().data(), run.transmitter->Data().size(), sink);
    decoder.Finish(sink);
    return run;
}

}  // namespace

// The transmitter pauses for 1.5 s (a USB hiccup) while the encoder goes on at 92 % of the
// channel. Nothing is wrong with the input: no word about its rate, and its packets are still
// read; past --max-latency the oldest are dropped whole, counted and said once, and each PCR
// timeline starts again with a discontinuity. Afterwards the backlog drains at the channel's
// rate with no null packet while input waits, every packet after the pause reaches the air
// within the bound, PCRs come within 100 ms, and the transmitter never waits.
TEST(LivePacing, APauseOfTheTransmitter) {
    const std::vector<std::uint8_t> in = MakeInput(1700, 100000, kSteadyPcrStep);
    FillOptions fill;
    fill.maxLatency = std::chrono::milliseconds(500);
    const auto pauseAt = std::chrono::milliseconds(1500), pauseFor = std::chrono::milliseconds(1500);
    const PacedRun run = RunPaced(in, {.pauseAt = pauseAt, .pauseFor = pauseFor}, fill);
    const CPacedReader& tx = *run.transmitter;

    for (std::size_t k = 0; k < tx.Waits().size(); ++k)
        ADD_FAILURE() << "the transmitter waited " << tx.Waits()[k] << " ms at " << tx.WaitedAt()[k] << " ms";
    ASSERT_TRUE(run.summary.fill.has_value());
    const FillReport& r = *run.summary.fill;
    EXPECT_TRUE(r.pacedByConsumer);
    // Held back at most for a moment once it resumes, its queue full at the bound: never said.
    ASSERT_EQ(run.warnings.size(), 1u) << run.warnings[1];
    EXPECT_NE(run.warnings[0].find("the oldest " + std::to_string(r.packetsDropped) + " packets were dropped"),
              std::string::npos)
        << run.warnings[0];

    // Every packet out once and in order, or dropped: 1.5 s of input less the bound's worth.
    const Found found = Find(run.decoded, in);
    for (std::size_t k = 1; k < found.index.size(); ++k) ASSERT_LT(found.index[k - 1], found.index[k]);
    EXPECT_EQ(found.index.size() + r.packetsDropped, in.size() / P);
    EXPECT_GT(r.packetsDropped, 250u);
    EXPECT_LT(r.packetsDropped, 450u);

    // What was downstream when it paused (the lead and a group) goes first when it resumes.
    const auto resume = tx.FirstByte() + pauseAt + pauseFor, recovered = resume + kLead + std::chrono::milliseconds(100);
    const TestClock::time_point lastWrite = run.arrival.back();
    std::size_t fillersWhileWaiting = 0, discontinuities = 0;
    double latest = 0;
    for (std::size_t k = 0; k < found.index.size(); ++k) {
        const auto air = tx.Due((found.slot[k] + 11) * kBytesPerSlot);  // the interleaver's spread included
        if (tx.Due(found.slot[k] * kBytesPerSlot) >= recovered)
            latest = std::max(latest, MsBetween(run.arrival[found.index[k]], air));
        const TsPacket p = At(run.decoded, found.slot[k]);
        if (reference::TsHasPcr(p) && (p[5] & 0x80)) ++discontinuities;
    }
    for (std::size_t s = 0; s < run.decoded.size() / P; ++s) {
        const auto due = tx.Due(s * kBytesPerSlot);
        // The 92 packets the queue held at the bound take over three seconds to drain at 8 %
        // of the channel: for the first second at least, not one filler.
        if (due > recovered && due < std::min(lastWrite, recovered + std::chrono::seconds(1)) &&
            IsFiller(&run.decoded[s * P])) {
            ++fillersWhileWaiting;
            ADD_FAILURE() << "a filler in slot " << s << ", " << MsBetween(resume, due) << " ms after the resumption";
        }
    }
    EXPECT_EQ(fillersWhileWaiting, 0u);
    EXPECT_LE(latest, 500.0 + 150.0);
    EXPECT_GT(latest, 300.0);  // the queue it had built up drains at 8 % of the channel
    EXPECT_GE(discontinuities, 1u);
    EXPECT_LE(discontinuities, 2u);  // once on each PID at most
    for (const auto& [pid, ms] : LongestPcrGaps(run.decoded, kPacedSlotMs)) EXPECT_LE(ms, 100.0) << "PID " << pid;
}

// The transmitter's clock off the machine's, the channel follows it: 1000 ppm as the figure
// asks, and 8 % either way so that three seconds show what hours would at a few ppm (by the
// wall clock a fast one would find the pipe empty within 2.5 s, and a slow one would let
// 240 ms pile up in it). The transmitter never waits, and what waits for it stays at the lead.
TEST(LivePacing, TheTransmittersClockPacesTheChannel) {
    for (const double ppm : {1000.0, 80000.0, -80000.0}) {
        SCOPED_TRACE(ppm);
        const std::vector<std::uint8_t> in = MakeInput(850, 100000, kSteadyPcrStep);
        const PacedRun run = RunPaced(in, {.ppm = ppm}, FillOptions{});
        const CPacedReader& tx = *run.transmitter;
        for (std::size_t k = 0; k < tx.Waits().size(); ++k)
            ADD_FAILURE() << "the transmitter waited " << tx.Waits()[k] << " ms at " << tx.WaitedAt()[k] << " ms";
        ASSERT_TRUE(run.summary.fill.has_value());
        EXPECT_TRUE(run.summary.fill->pacedByConsumer);
        EXPECT_TRUE(run.warnings.empty()) << run.warnings[0];
        const Found found = Find(run.decoded, in);
        ASSERT_EQ(found.index.size(), 850u);
        for (std::size_t k = 0; k < found.index.size(); ++k) ASSERT_EQ(found.index[k], k);
        // In the pipe in the last second of input: the lead, give or take a group, the 10 ms
        // between looks and what a loaded machine holds this process up (117 ms seen at load 9).
        const double lead = static_cast<double>(kLead.count());
        double most = 0, least = 1e9;
        for (const auto& [when, bytes] : tx.Backlog()) {
            if (when < run.arrival.back() - std::chrono::seconds(1) || when > run.arrival.back()) continue;
            most = std::max(most, 1000.0 * static_cast<double>(bytes) / kPacedBytesPerSecond);
            least = std::min(least, 1000.0 * static_cast<double>(bytes) / kPacedBytesPerSecond);
        }
        // The lead as raised, if this machine held the process up for more than half of it.
        EXPECT_LE(most, std::max(lead, run.summary.fill->leadRaisedMs) + 8 * kPacedSlotMs + 10 + 60);
        EXPECT_GE(least, lead - 10 - 150);
    }
}

// A reader with no clock of its own takes whatever comes (cat into a file): the channel runs
// no more than 10 % ahead of the wall clock on average, never at the machine's full speed.
TEST(LivePacing, AReaderWithoutAClockGetsNoMoreThanATenthExtra) {
    const std::vector<std::uint8_t> in = MakeInput(570, 100000, kSteadyPcrStep);  // 2 s of input
    const PacedRun run = RunPaced(in, {.ppm = 500000}, FillOptions{});  // asks 50 % more
    const CPacedReader& tx = *run.transmitter;
    const double seconds = std::chrono::duration<double>(run.arrival.back() - tx.FirstByte()).count();
    const double most = (seconds * 1.1 + static_cast<double>(kLead.count()) / 1000 + 0.3) * kPacedBytesPerSecond;
    EXPECT_LE(static_cast<double>(tx.Data().size()), most);
    EXPECT_GE(static_cast<double>(tx.Data().size()), seconds * kPacedBytesPerSecond);
    EXPECT_FALSE(tx.Waits().empty());  // it asked for more than it got
}

// An ordinary user is refused real-time priority for want of permission, and the report says
// so and how to grant it, whatever the fallback to a better nice value met with after it (an
// ordinary user may not lower its nice value either). Run in a child without privileges.
TEST(LivePriority, ARefusalForWantOfPermissionIsToldAsSuch) {
    int status = 0;
    const std::string said = InChild(
        [](int) {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_RTPRIO, &none);
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("setuid failed");
            return TakeLivePriority();
        },
        &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(said.find("no real-time priority (not permitted: run as root, or grant CAP_SYS_NICE or an RLIMIT_RTPRIO"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("memory not locked"), std::string::npos) << said;
}
