#include "job/live_source.h"

#ifdef _WIN32
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "cpu/partial_record.h"
#include "framework/file/exceptions.h"
#include "job/live_lead.h"
#include "ts/retimer.h"
#include "ts/live_restamper.h"
#include "ts/packet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kTicksPerMs = kPcrTicksPerSecond / 1000;
// Input read in pieces of this many packets at most.
constexpr std::size_t kReadPackets = 348;
// Null packets after the last input packet's group: they carry it out through the interleaver.
constexpr int kTailGroups = 2;
// Output not taken for this long past its channel time: whatever reads it stalled. Longer
// than a loaded machine stops a process, shorter than any stall worth a word.
constexpr std::uint64_t kOutputStallTicks = 250 * kTicksPerMs;
// A consumer that took nothing for this long has paused (a USB hiccup, a tool still opening its
// device): longer than the few tens of ms a radio tool takes in one read.
constexpr auto kConsumerPause = std::chrono::milliseconds(200);
// The input held back this long without a break, its reader taking all along, is faster than
// the channel: judged then, never on the first burst.
constexpr auto kJudgeRate = std::chrono::seconds(2);
// How much faster than the channel's rate a consumer may take, at most, on average.
constexpr double kFastestConsumer = 1.1;
// The longest wait between looks at a consumer's backlog.
constexpr std::uint64_t kLongestLook = 10 * kTicksPerMs;
// The lead is raised at most to this share of --max-latency (to a second without one): the
// rest stays for the queue behind large frames and a paused consumer.
constexpr double kMostLeadShare = 0.5;
constexpr std::chrono::milliseconds kMostLeadWithoutBound{1000};

#ifdef _WIN32
// Windows cannot wait for a pipe or a console to become readable with a time limit: a thread
// of its own blocks on the reads and hands over what arrives. It reads again only once the
// last piece was taken, so that a source held back waits on its pipe as on Linux. The thread
// is left to end on its own (at the input's end, a failure or the process's end): a read
// cannot be called off, and everything it touches is its own.
class CArrivals {
public:
    CArrivals(const CFile& input, std::size_t piece) : m_shared(std::make_shared<Shared>()) {
        m_shared->file.Attach(input.GetHandle(), input.GetFilePath());
        m_shared->piece.resize(piece);
        std::thread(Run, m_shared).detach();
    }
    ~CArrivals() {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->changed.notify_all();
    }
    CArrivals(const CArrivals&) = delete;
    CArrivals& operator=(const CArrivals&) = delete;

    // Whether Take has something to give (bytes, the end or a failure) at once.
    bool Ready() {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->ReadyLocked();
    }
    // Waits up to timeout for Ready.
    bool WaitReady(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(m_shared->mutex);
        return m_shared->changed.wait_for(lock, timeout, [this] { return m_shared->ReadyLocked(); });
    }
    // Up to n bytes of what arrived; 0 at the end; the read's failure is thrown here.
    std::size_t Take(std::uint8_t* out, std::size_t n) {
        std::lock_guard lock(m_shared->mutex);
        Shared& s = *m_shared;
        if (s.count != 0) {
            const std::size_t k = std::min(n, s.count);
            std::memcpy(out, s.piece.data() + s.offset, k);
            s.offset += k;
            s.count -= k;
            if (s.count == 0) s.changed.notify_all();
            return k;
        }
        if (s.failure) std::rethrow_exception(s.failure);
        return 0;
    }

private:
    struct Shared {
        bool ReadyLocked() const { return count != 0 || ended; }
        CFile file;  // the caller's descriptor, not closed here
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::uint8_t> piece;
        std::size_t offset = 0, count = 0;
        bool ended = false, stop = false;
        std::exception_ptr failure;
    };

    static void Run(std::shared_ptr<Shared> shared) {
        Shared& s = *shared;
        std::vector<std::uint8_t> buffer(s.piece.size());
        for (;;) {
            std::size_t got = 0;
            std::exception_ptr failure;
            try {
                got = s.file.ReadArrived(buffer.data(), buffer.size(), 1);
            } catch (...) {
                failure = std::current_exception();
            }
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return s.stop || s.count == 0; });
            if (s.stop) return;
            std::memcpy(s.piece.data(), buffer.data(), got);
            s.offset = 0;
            s.count = got;
            s.failure = failure;
            s.ended = got == 0;
            s.changed.notify_all();
            if (s.ended) return;
            // Held back: read again only once this piece is taken.
            s.changed.wait(lock, [&] { return s.stop || s.count == 0; });
            if (s.stop) return;
        }
    }

    std::shared_ptr<Shared> m_shared;
};
#endif

}  // namespace

struct CLiveSource::State {
    State(CFile& in, const CChannelClock& ch, const FillOptions& opt, const OutputPace* outputPace)
        : input(in),
          channel(ch),
          restamper(ch, static_cast<std::uint64_t>(std::max<std::int64_t>(opt.pcrInterval.count(), 0)) * kTicksPerMs,
                    static_cast<std::uint64_t>(kPcrBudget.count()) * kTicksPerMs),
          options(opt),
          start(Clock::now()),
          givenLeadTicks(static_cast<std::int64_t>(SettledLead(opt).count()) * kTicksPerMs) {
        if (outputPace != nullptr && outputPace->consumer != nullptr && outputPace->bytesPerSlot > 0) pace = *outputPace;
        groupTicks = static_cast<std::int64_t>(ch.TicksAt(kPacketsPerGroup));
        // The queue holds what may wait for the channel within the latency bound, less what
        // waits downstream; without a bound, half a second. Never less than a few groups.
        const double slotsPerSecond = ch.UsefulBitRate() / (kTsPacketSize * 8);
        const double seconds = opt.maxLatency.count() > 0
                                   ? std::max(0.0, static_cast<double>((opt.maxLatency - SettledLead(opt)).count()) / 1000)
                                   : 0.5;
        limit = std::max(static_cast<std::size_t>(seconds * slotsPerSecond) + 1, 8 * kPacketsPerGroup);
        const double mostLeadMs = opt.maxLatency.count() > 0
                                      ? static_cast<double>(opt.maxLatency.count()) * kMostLeadShare
                                      : static_cast<double>(kMostLeadWithoutBound.count());
        const std::int64_t mostLeadTicks = static_cast<std::int64_t>(mostLeadMs) * static_cast<std::int64_t>(kTicksPerMs);
        // Chosen here and paced by a transmitter: a margin for the first hold-ups, settling.
        const std::int64_t firstLeadTicks =
            opt.lead.count() == 0 && pace.consumer != nullptr
                ? static_cast<std::int64_t>(kFirstLead.count()) * static_cast<std::int64_t>(kTicksPerMs)
                : givenLeadTicks;
        lead = CLiveLead(givenLeadTicks, firstLeadTicks, mostLeadTicks);
        ring.resize(limit * kTsPacketSize);
        staging.resize(kReadPackets * kTsPacketSize);
#ifdef _WIN32
        arrivals = std::make_unique<CArrivals>(in, staging.size());
#endif
        report.live = true;
        report.pacedByConsumer = pace.consumer != nullptr;
        report.priority = opt.priority;
        report.channelBitRate = ch.UsefulBitRate();
        nextReport = start + std::chrono::seconds(1);
        lastTaken = start;
        // Short groups are woken for a few at a time, within 10 ms: fewer wake-ups for the
        // whole chain, and still well inside the lead and the latency a packet may see.
        wakeGroups = 1 + 10 * kTicksPerMs / ch.TicksAt(kPacketsPerGroup);
    }

    // Ticks of the channel's clock since construction, by the wall clock.
    std::uint64_t Now() const {
        const auto ns = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        return ns / 1000 * (kPcrTicksPerSecond / 1'000'000) + ns % 1000 * (kPcrTicksPerSecond / 1'000'000) / 1000;
    }

    // The channel's time made but not yet taken downstream, in ticks: by the consumer, what
    // was made less what it has taken; by the wall clock, how far the output is ahead of it
    // (below zero when behind).
    std::int64_t Backlog() {
        if (pace.consumer == nullptr)
            return static_cast<std::int64_t>(channel.TicksAt(report.packetsOut)) - static_cast<std::int64_t>(Now());
        const std::uint64_t written = pace.bytesWritten(), unread = pace.consumer->Unread();
        const std::uint64_t taken = written > unread ? written - unread : 0;
        if (taken > takenBytes) {
            takenBytes = taken;
            lastTaken = Clock::now();
            if (pausedSince) EndPause();
        }
        const double takenSlots = static_cast<double>(takenBytes) / pace.bytesPerSlot;
        const double waiting = static_cast<double>(report.packetsOut) - takenSlots;
        const auto byConsumer = static_cast<std::int64_t>(waiting * static_cast<double>(channel.SlotTicksNum()) /
                                                          static_cast<double>(channel.SlotTicksDen()));
        // A reader with no clock of its own (cat into a file) takes whatever comes: the
        // channel never runs more than 10 % ahead of the wall clock on average, faster than
        // any transmitter's crystal is off.
        const auto ceiling = static_cast<std::int64_t>(channel.TicksAt(report.packetsOut)) -
                             static_cast<std::int64_t>(static_cast<double>(Now()) * kFastestConsumer);
        return std::max(byConsumer, ceiling);
    }
    // The consumer took nothing for a while though it was owed: it paused, or has not started.
    bool ConsumerPaused() const { return pace.consumer != nullptr && Clock::now() - lastTaken > kConsumerPause; }

    std::uint8_t* At(std::size_t i) { return &ring[(head + i) % limit * kTsPacketSize]; }
    // The packets that may wait here: the ring, less what a raised lead keeps downstream, so
    // that the latency bound still holds.
    std::size_t Capacity() const {
        const auto above = static_cast<std::uint64_t>(std::max<std::int64_t>(0, lead.Ticks() - givenLeadTicks));
        const auto raised = static_cast<std::size_t>(above * channel.SlotTicksDen() / channel.SlotTicksNum());
        return limit > raised + 8 * kPacketsPerGroup ? limit - raised : std::min(limit, 8 * kPacketsPerGroup);
    }
    bool Full() const { return size >= Capacity(); }
    bool Reading() const { return !ended && !(Full() && nullsQueued == 0 && !ConsumerPaused()); }

    void Drain(bool readable);
    void Enqueue(const std::uint8_t* packet);
    void DropQueuedNulls();
    void DropOldest(std::size_t count);
    void EndPause();
    void Wait(std::uint64_t ticks);
    void Build(std::uint8_t* out);
    void InputEnded();
    void HoldBack();
    void FollowConsumer(std::int64_t backlog);
    void OutputStalled(std::uint64_t lagTicks);
    double InputBitRate() const;

    CFile& input;
    CChannelClock channel;
    CLiveRestamper restamper;
    FillOptions options;
    OutputPace pace;
    Clock::time_point start;
    std::int64_t givenLeadTicks;    // --lead, or the default: where the lead settles
    CLiveLead lead{0, 0, 0};         // the channel's time kept waiting downstream
    Clock::time_point lastLook;     // the last look at the backlog downstream
    std::int64_t groupTicks = 0;
    std::uint64_t wakeGroups = 1;

    // What the consumer has taken, in output bytes, and when that last grew.
    std::uint64_t takenBytes = 0;
    Clock::time_point lastTaken;
    std::optional<Clock::time_point> pausedSince;  // packets dropped in this pause, from then
    std::uint64_t droppedInPause = 0;

    CInputMeter meter;
    // Whole input packets waiting for their slots: a ring of limit packets from head.
    std::vector<std::uint8_t> ring;
    std::size_t limit = 0, head = 0, size = 0;
    std::size_t nullsQueued = 0;  // the input's own null packets among them
    // Running ahead: the input's null packets are left out until the queue has drained to half.
    bool dropping = false;
    // Held back without a break since then, with the consumer taking all along.
    std::optional<Clock::time_point> holdingSince;
    bool warnedRate = false;
    // What a read brings, and the start of a packet it cut off, not yet queued.
    std::vector<std::uint8_t> staging;
    CPartialRecord<std::uint8_t, kTsPacketSize> partial{kTsPacketSize};

    bool ended = false;
    int tailGroups = -1;                 // null groups still to send once the input has ended
    int groupsSinceInput = kTailGroups;  // whole groups sent since the last input packet
    Clock::time_point firstByte, endTime;
    bool sawByte = false;
    Clock::time_point nextReport;
    // Until then, a held-back input is the output stall's doing: its writer, blocked meanwhile,
    // catches up in a rush.
    Clock::time_point stallAftermath;
    FillReport report;
#ifdef _WIN32
    std::unique_ptr<CArrivals> arrivals;
#endif
};

void CLiveSource::State::Enqueue(const std::uint8_t* packet) {
    ++report.packetsIn;
    const bool null = IsNullPacket(packet);
    if (null && dropping) {
        ++report.inputNullsDropped;
        return;
    }
    std::memcpy(At(size), packet, kTsPacketSize);
    ++size;
    if (null) ++nullsQueued;
}

void CLiveSource::State::DropQueuedNulls() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t* packet = At(i);
        if (IsNullPacket(packet)) continue;
        if (kept != i) std::memcpy(At(kept), packet, kTsPacketSize);
        ++kept;
    }
    report.inputNullsDropped += size - kept;
    size = kept;
    nullsQueued = 0;
}

// The consumer paused past the latency bound: the oldest packets go, whole, and each PCR
// timeline starts again at its next PCR, so that the picture comes back at the bound's delay.
void CLiveSource::State::DropOldest(std::size_t count) {
    count = std::min(count, size);
    for (std::size_t i = 0; i < count; ++i)
        if (IsNullPacket(At(i))) --nullsQueued;
    head = (head + count) % limit;
    size -= count;
    report.packetsDropped += count;
    droppedInPause += count;
    if (!pausedSince) pausedSince = lastTaken;
    restamper.Restart();
}

void CLiveSource::State::EndPause() {
    const auto paused = std::chrono::duration<double>(Clock::now() - *pausedSince).count();
    pausedSince.reset();
    if (options.warn) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "the output's reader took nothing for %.1f s: the oldest %llu packets were dropped to keep the "
                      "latency within --max-latency %.3g s; the programme goes on from there",
                      paused, static_cast<unsigned long long>(droppedInPause),
                      static_cast<double>(options.maxLatency.count()) / 1000);
        options.warn(text);
    }
    droppedInPause = 0;
}

void CLiveSource::State::InputEnded() {
    ended = true;
    endTime = Clock::now();
    // With nothing queued the output stands at a group's end; the groups of null packets
    // already sent since the last input packet count towards its tail.
    if (size == 0) tailGroups = report.packetsIn == 0 ? 0 : std::max(0, kTailGroups - groupsSinceInput);
}

void CLiveSource::State::OutputStalled(std::uint64_t lagTicks) {
    const auto lag = std::chrono::microseconds(lagTicks / (kPcrTicksPerSecond / 1'000'000));
    stallAftermath = Clock::now() + 2 * lag + std::chrono::seconds(1);
    if (report.outputStalled) return;
    report.outputStalled = true;
    if (!options.warn) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "the output fell %.1f s behind the channel, not the input (it was not taken in time: whatever "
                  "reads it stalled, or this machine could not keep up); the packets of that time leave late",
                  static_cast<double>(lagTicks) / kPcrTicksPerSecond);
    options.warn(text);
}

// Held back: said once, and only when it shows the input's rate, not a burst after a stall. The
// input must have been held back for a while without a break, and its own clock, when it has
// PCRs, must say it runs faster than the channel: a file sent as fast as a pipe takes it is
// held back without a word.
void CLiveSource::State::HoldBack() {
    const auto now = Clock::now();
    if (report.outputStalled && now < stallAftermath) return;
    if (!holdingSince) holdingSince = now;
    report.heldBack = true;
    if (warnedRate || now - *holdingSince < kJudgeRate) return;
    const std::optional<double> own = meter.Pcr().BitRate();
    if (own && *own <= report.channelBitRate) return;
    warnedRate = true;
    if (!options.warn) return;
    std::string text = "the input runs faster than the channel's " + Mbits(report.channelBitRate);
    if (own) {
        text += " (its PCRs say " + Mbits(*own);
        const std::uint64_t lowest =
            LowestSymbolRate(static_cast<std::uint64_t>(std::ceil(*own)), channel.Ratio());
        char rs[64];
        std::snprintf(rs, sizeof rs, "; --symbol-rate %llu carries it", static_cast<unsigned long long>(lowest));
        text += rs;
        text += ")";
    }
    options.warn(text + "; holding it back (its encoder waits). This channel carries at most " +
                 Mbits(report.channelBitRate) +
                 " of transport stream: mux the encoder below it (--encoder-hint says how)");
}

// A look at the consumer's backlog comes every 10 ms at most; one that came later because this
// process was held up while the consumer went on taking shows what the lead must bridge.
void CLiveSource::State::FollowConsumer(std::int64_t backlog) {
    const Clock::time_point now = Clock::now(), previous = std::exchange(lastLook, now);
    if (pace.consumer == nullptr) return;
    const auto sinceLast = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - previous).count() * (kPcrTicksPerSecond / 1'000'000));
    lead.Look(backlog, sinceLast);
    if (lead.Raised() != 0) report.leadRaisedMs = static_cast<double>(lead.Raised()) / static_cast<double>(kTicksPerMs);
}

double CLiveSource::State::InputBitRate() const {
    if (!sawByte) return 0;
    const double seconds = std::chrono::duration<double>((ended ? endTime : Clock::now()) - firstByte).count();
    return seconds > 0 ? static_cast<double>(meter.BytesRead()) * 8 / seconds : 0;
}

void CLiveSource::State::Drain(bool readable) {
    while (!ended) {
        if (Full()) {
            // The consumer paused past the bound: the input goes on and the oldest give way.
            if (ConsumerPaused() && options.maxLatency.count() > 0) {
                DropOldest(size - Capacity() + kPacketsPerGroup);
            } else {
                // Running ahead of the channel: the input's own null packets go first; then the
                // input waits (the encoder blocks on its pipe).
                dropping = true;
                if (nullsQueued != 0) DropQueuedNulls();
            }
            if (Full()) {
                if (!readable) {
#ifdef _WIN32
                    readable = arrivals->Ready();
#else
                    pollfd p{input.GetHandle(), POLLIN, 0};
                    readable = poll(&p, 1, 0) > 0;
#endif
                }
                if (readable && !ConsumerPaused()) HoldBack();
                return;
            }
        }
        if (!readable) {
#ifdef _WIN32
            if (!arrivals->Ready()) return;
#else
            pollfd p{input.GetHandle(), POLLIN, 0};
            const int r = poll(&p, 1, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return;
#endif
        }
        readable = false;
        const std::size_t room = (Capacity() - size) * kTsPacketSize - partial.Held();
        if (const int err = CFile::InjectedFault(CFile::Op::read, input.GetFilePath()))
            throw CFileException(CFileException::CauseFromErrno(err), input.GetFilePath(), err);
        const std::size_t want = std::min(room, staging.size());
#ifdef _WIN32
        const std::size_t got = arrivals->Take(staging.data(), want);
#else
        const ssize_t got = ::read(input.GetHandle(), staging.data(), want);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            const int err = errno;
            throw CFileException(CFileException::CauseFromErrno(err), input.GetFilePath(), err);
        }
#endif
        if (got == 0) {
            InputEnded();
            return;
        }
        const auto n = static_cast<std::size_t>(got);
        if (!sawByte) {
            sawByte = true;
            firstByte = Clock::now();
        }
        meter.Feed(staging.data(), n);
        partial.Feed(staging.data(), n, [this](const std::uint8_t* packets, std::size_t count) {
            for (std::size_t k = 0; k < count; ++k) Enqueue(packets + k * kTsPacketSize);
        });
    }
}

void CLiveSource::State::Wait(std::uint64_t ticks) {
    const std::uint64_t ns = (ticks * 1000 + 26) / 27;
#ifdef _WIN32
    // Not watching the input while it is held back or has ended: sleep to the due time.
    if (!Reading()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    } else if (arrivals->WaitReady(std::chrono::nanoseconds(ns))) {
        Drain(true);
    }
#else
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd p{input.GetHandle(), POLLIN, 0};
    // Not watching the input while it is held back or has ended: sleep to the due time.
    const int r = ppoll(&p, Reading() ? 1 : 0, &timeout, nullptr);
    if (r > 0) Drain(true);
#endif
}

void CLiveSource::State::Build(std::uint8_t* out) {
    bool carried = false;
    for (std::size_t k = 0; k < kPacketsPerGroup; ++k, out += kTsPacketSize) {
        const std::uint64_t slot = report.packetsOut++;
        if (tailGroups < 0 && restamper.MakePcrPacket(slot, out)) {
            ++report.pcrPacketsMade;
        } else if (tailGroups < 0 && size != 0) {
            std::uint8_t* packet = At(0);
            std::memcpy(out, packet, kTsPacketSize);
            if (IsNullPacket(packet)) --nullsQueued;
            head = (head + 1) % limit;
            --size;
            restamper.Restamp(out, slot);
            carried = true;
        } else {
            WriteNullPacket(out);
            ++report.nullsMade;
        }
    }
    if (tailGroups > 0) --tailGroups;
    groupsSinceInput = carried ? 0 : groupsSinceInput + 1;
    if (ended && size == 0 && tailGroups < 0) tailGroups = kTailGroups;
    if (dropping && size <= Capacity() / 2) dropping = false;
    // A queue clearly below full ends a hold-back.
    if (size + 2 * kPacketsPerGroup < Capacity()) holdingSince.reset();
}

CLiveSource::CLiveSource(CFile& input, const CChannelClock& channel, const FillOptions& options,
                         const OutputPace* pace)
    : m_state(std::make_unique<State>(input, channel, options, pace)) {}

CLiveSource::~CLiveSource() = default;

std::size_t CLiveSource::NextGroups(std::uint8_t* out, std::size_t maxGroups) {
    State& s = *m_state;
    if (maxGroups == 0) return 0;
    const bool byConsumer = s.pace.consumer != nullptr;
    for (;;) {
        s.Drain(false);  // what came since
        if (s.tailGroups == 0) return 0;
        const std::int64_t backlog = s.Backlog();
        s.FollowConsumer(backlog);
        if (!byConsumer && backlog < -static_cast<std::int64_t>(kOutputStallTicks))
            s.OutputStalled(static_cast<std::uint64_t>(-backlog));
        if (backlog > s.lead.Ticks()) {
            // Watching the input meanwhile, so that its packets are queued as they come. By the
            // wall clock, until a few groups are due; by a consumer, a look at its backlog at
            // least every 10 ms, as it may take in bursts and at any rate.
            const auto ahead = static_cast<std::uint64_t>(backlog - s.lead.Ticks()) +
                               (s.wakeGroups - 1) * static_cast<std::uint64_t>(s.groupTicks);
            s.Wait(byConsumer ? std::clamp<std::uint64_t>(ahead, kTicksPerMs / 2, kLongestLook) : ahead);
            continue;
        }
        std::size_t groups = 0;
        do {
            s.Build(out + groups++ * kTsGroupSize);
            s.Drain(false);
        } while (groups < maxGroups && s.tailGroups != 0 &&
                 backlog + static_cast<std::int64_t>(groups) * s.groupTicks <= s.lead.Ticks());
        if (s.options.report && Clock::now() >= s.nextReport) {
            s.nextReport = Clock::now() + std::chrono::seconds(1);
            s.options.report(Report());
        }
        return groups;
    }
}

const CInputMeter& CLiveSource::Input() const { return m_state->meter; }

std::uint64_t CLiveSource::TrailingBytes() const { return m_state->partial.Held(); }

FillReport CLiveSource::Report() const {
    State& s = *m_state;
    FillReport r = s.report;
    r.largestCorrection = s.restamper.LargestCorrection();
    r.inputBitRate = s.InputBitRate();
    r.backlogMs = static_cast<double>(s.Backlog()) / static_cast<double>(kTicksPerMs);
    return r;
}
