// A live run of the converter as a transmitter sees it: a bursty encoder (a programme of
// 25 frames a second, a large frame every twelfth, a PCR at each frame) writes into
// vardelin-convert --fill in real time, stalls once, then delivers what it owes at once; a
// reader pulls the I/Q output at exactly the channel's rate, as an SDR does. Afterwards the
// output is decoded and matched packet for packet with what was written, and the run is
// printed as tables for gnuplot (the converter, run with -v, says its own figures on standard
// error):
//
//   live_run CONVERT RS SECONDS STALL_AT STALL_MS [PAUSE_AT PAUSE_MS [PPM [LOAD]]] [-- OPTION...] > live.dat
//
// Options after -- go to the converter (--pcr-interval 40ms, --lead 300ms).
// With PAUSE_AT and PAUSE_MS the reader itself stops for PAUSE_MS at PAUSE_AT seconds after
// its first byte (a transmitter's USB hiccup); PPM runs its clock that far off the machine's;
// LOAD starts that many busy-looping processes for the run.
//
// Block 0 (every 100 ms of the run): time in s, input kbit/s (what the encoder wrote), the
// channel's kbit/s (what left, null packets included), carried kbit/s (the encoder's packets
// among them). Block 1 (each PCR): time in s, PCR correction in ms. Standard error gets the
// summary: the reader's waits, packets lost or changed, latency from a packet's write to its
// place in the output.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "decoder/stream_decoder.h"
#include "ts/packet.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 0.04;
constexpr unsigned kVideoPid = 0x100;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// One frame's packets: the first carries the PCR (the encoder's clock at the frame) in its
// adaptation field; the payload bytes number the packet so that a loss shows.
void AppendFrame(std::vector<std::uint8_t>& ts, std::size_t packets, std::uint64_t pcr, unsigned& cc) {
    for (std::size_t k = 0; k < packets; ++k) {
        std::uint8_t p[188];
        std::memset(p, 0, sizeof p);
        p[0] = 0x47;
        p[1] = static_cast<std::uint8_t>(kVideoPid >> 8 | (k == 0 ? 0x40 : 0));
        p[2] = static_cast<std::uint8_t>(kVideoPid);
        const std::size_t serial = ts.size() / 188;
        if (k == 0) {
            p[3] = static_cast<std::uint8_t>(0x30 | (cc++ & 0xF));
            p[4] = 7;
            p[5] = 0x10;
            p[10] = 0x7E;
            WritePcr(p, pcr);
            for (int b = 12; b < 188; ++b) p[b] = static_cast<std::uint8_t>(serial * 7 + b);
        } else {
            p[3] = static_cast<std::uint8_t>(0x10 | (cc++ & 0xF));
            for (int b = 4; b < 188; ++b) p[b] = static_cast<std::uint8_t>(serial * 7 + b);
        }
        ts.insert(ts.end(), p, p + 188);
    }
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n != 0) {
        const ssize_t put = write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
}

// The packet without its PCR: what must arrive unchanged.
std::vector<std::uint8_t> WithoutPcr(const std::uint8_t* p) {
    std::vector<std::uint8_t> v(p, p + 188);
    if (ReadPcr(p)) std::fill(v.begin() + 6, v.begin() + 12, 0);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> extra;  // the converter's own options, after --
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") != 0) continue;
        extra.assign(argv + k + 1, argv + argc);
        argc = k;
        break;
    }
    if (argc < 6 || argc > 10) {
        std::fprintf(stderr,
                     "usage: live_run CONVERT RS SECONDS STALL_AT STALL_MS [PAUSE_AT PAUSE_MS [PPM [LOAD]]] [-- OPTION...]\n");
        return 2;
    }
    const double pauseAt = argc > 7 ? std::atof(argv[6]) : 0, pauseSeconds = argc > 7 ? std::atof(argv[7]) / 1000 : 0;
    const double ppm = argc > 8 ? std::atof(argv[8]) : 0;
    const int load = argc > 9 ? std::atoi(argv[9]) : 0;
    std::vector<pid_t> busy;
    for (int k = 0; k < load; ++k) {
        const pid_t b = fork();
        if (b == 0) {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        busy.push_back(b);
    }
    const char* convert = argv[1];
    const double rs = std::atof(argv[2]), seconds = std::atof(argv[3]), stallAt = std::atof(argv[4]);
    const double stall = std::atof(argv[5]) / 1000;
    const double ru = rs * 2 * 0.5 * 188 / 204;  // rate 1/2
    signal(SIGPIPE, SIG_IGN);

    // The programme: GOPs of twelve frames, an I frame of 24 packets and P frames of 5: about
    // 250 kbit/s on average, 900 kbit/s for an I frame's 40 ms.
    std::vector<std::uint8_t> ts;
    std::vector<std::size_t> frameStart;
    unsigned cc = 0;
    const std::size_t frames = static_cast<std::size_t>(seconds / kFrameSeconds);
    for (std::size_t f = 0; f < frames; ++f) {
        frameStart.push_back(ts.size() / 188);
        const auto pcr = static_cast<std::uint64_t>(static_cast<double>(f) * kFrameSeconds * 27e6) + 1'000'000'000;
        AppendFrame(ts, f % 12 == 0 ? 24 : 5, pcr, cc);
    }
    frameStart.push_back(ts.size() / 188);

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return 1;
    const std::string rsText = std::to_string(static_cast<long long>(rs));
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        std::vector<char*> args{const_cast<char*>(convert), const_cast<char*>("-v"), const_cast<char*>("--fill"),
                                const_cast<char*>("--symbol-rate"), const_cast<char*>(rsText.c_str()),
                                const_cast<char*>("--iq-only")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(const_cast<char*>("-"));
        args.push_back(nullptr);
        execv(convert, args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);

    const Clock::time_point start = Clock::now();
    std::vector<double> written(ts.size() / 188);  // when each packet was in the pipe, s
    std::thread writer([&] {
        bool stalled = false;
        for (std::size_t f = 0; f < frames; ++f) {
            double due = static_cast<double>(f) * kFrameSeconds;
            if (!stalled && due >= stallAt) {
                stalled = true;
                std::this_thread::sleep_until(start + std::chrono::duration<double>(due + stall));
            }
            std::this_thread::sleep_until(start + std::chrono::duration<double>(due));
            const std::size_t a = frameStart[f], b = frameStart[f + 1];
            WriteAll(in[1], ts.data() + a * 188, (b - a) * 188);
            const double now = Seconds(start, Clock::now());
            for (std::size_t k = a; k < b; ++k) written[k] = now;
        }
        close(in[1]);
    });

    // The transmitter: rs / 4 bytes a second (four symbols a byte) on its own clock, from its
    // first byte on, less its pause.
    const double byteRate = rs / 4 * (1 + ppm * 1e-6);
    std::vector<std::uint8_t> iq;
    std::vector<double> waits, promptWaits, promptAt;
    double firstByte = 0;
    std::thread reader([&] {
        std::uint8_t buffer[65536];
        if (read(out[0], buffer, 1) != 1) return;
        const Clock::time_point first = Clock::now();
        firstByte = Seconds(start, first);
        iq.push_back(buffer[0]);
        bool paused = pauseSeconds <= 0;
        for (Clock::time_point tick = first;;) {
            tick += std::chrono::milliseconds(2);
            std::this_thread::sleep_until(tick);
            if (!paused && Seconds(first, Clock::now()) >= pauseAt) {
                paused = true;
                std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
                tick = Clock::now();
            }
            const double pausedFor = paused && pauseSeconds > 0 ? pauseSeconds : 0;
            const auto owed = static_cast<std::size_t>((Seconds(first, Clock::now()) - pausedFor) * byteRate);
            // A wait counts only when the bytes owed were not in the pipe: the converter's, not
            // this thread's own lateness on a busy machine.
            int inPipe = 0;
            ioctl(out[0], FIONREAD, &inPipe);
            const bool short_ = iq.size() + static_cast<std::size_t>(inPipe) < owed;
            const Clock::time_point from = Clock::now();
            while (iq.size() < owed) {
                const ssize_t got = read(out[0], buffer, std::min(sizeof buffer, owed - iq.size()));
                if (got <= 0) return;
                iq.insert(iq.end(), buffer, buffer + got);
            }
            // This thread's own lateness past its tick: beyond the lead, bytes it was owed meanwhile
            // could not be in the pipe however prompt the converter (a radio's own buffer
            // would have covered it); such waits are told apart.
            if (const double w = Seconds(from, Clock::now()); short_ && w > 0.005) {
                waits.push_back(w);
                if (Seconds(tick, from) < 0.05) {
                    promptWaits.push_back(w);
                    promptAt.push_back(Seconds(start, from));
                }
            }
        }
    });
    writer.join();
    reader.join();
    int status = 0;
    waitpid(child, &status, 0);
    for (const pid_t b : busy) {
        kill(b, SIGKILL);
        waitpid(b, nullptr, 0);
    }
    close(out[0]);

    // Back to packets, slot by slot.
    std::vector<std::uint8_t> back;
    CStreamDecoder decoder(ConversionOptions{});
    const TsSink sink = [&](const std::uint8_t* p, std::size_t n) { back.insert(back.end(), p, p + n); };
    decoder.FeedPacked(iq.data(), iq.size(), sink);
    decoder.Finish(sink);

    // Slot j leaves at firstByte + j x 1504 / Ru on the reader's clock (the decoder loses none
    // before the first), later by the pause once past it.
    const double slotSeconds = 1504 / ru / (1 + ppm * 1e-6);
    const auto airTime = [&](std::size_t j) {
        const double t = static_cast<double>(j) * slotSeconds;
        return firstByte + t + (pauseSeconds > 0 && t >= pauseAt ? pauseSeconds : 0);
    };
    const double resume = firstByte + pauseAt + pauseSeconds;
    const std::size_t slots = back.size() / 188, inputs = ts.size() / 188;
    std::size_t dropped = 0;
    std::size_t next = 0, changed = 0, pcrOwn = 0, nullsAfter = 0, slotsAfter = 0;
    double latestAfter = 0, latestLater = 0, widestGap = 0;
    std::map<unsigned, std::size_t> lastPcrSlot;
    for (std::size_t j = 0; j < slots; ++j) {
        const std::uint8_t* p = &back[j * 188];
        const double at = airTime(j);
        if (pauseSeconds > 0 && at > resume + 1 && at < written.back()) {
            ++slotsAfter;
            nullsAfter += PacketPid(p) == kNullPid;
        }
        if (const auto pcr = ReadPcr(p)) {
            const auto it = lastPcrSlot.find(PacketPid(p));
            if (it != lastPcrSlot.end() && !(p[5] & 0x80))
                widestGap = std::max(widestGap, static_cast<double>(j - it->second) * slotSeconds);
            lastPcrSlot[PacketPid(p)] = j;
            if ((p[3] & 0x30) == 0x20) ++pcrOwn;
        }
    }
    std::vector<double> latency;
    std::vector<std::pair<double, double>> corrections;
    std::vector<double> carriedAt;
    for (std::size_t j = 0; j < slots; ++j) {
        const std::uint8_t* p = &back[j * 188];
        if (PacketPid(p) == kNullPid) continue;
        const double at = airTime(j);
        if ((p[3] & 0x30) == 0x20) continue;  // a PCR packet of the converter's own
        // Packets dropped past --max-latency: the next one found is further on.
        std::size_t match = next;
        while (match < inputs && WithoutPcr(p) != WithoutPcr(&ts[match * 188])) ++match;
        if (match >= inputs) {
            ++changed;
            continue;
        }
        dropped += match - next;
        next = match;
        if (const auto pcr = ReadPcr(p)) {
            const auto before = static_cast<std::int64_t>(ReadPcr(&ts[next * 188])->ticks);
            corrections.emplace_back(at, static_cast<double>(static_cast<std::int64_t>(pcr->ticks) - before) / 27e3);
        }
        latency.push_back(at - written[next]);
        if (pauseSeconds <= 0 || at > resume + 0.5) latestAfter = std::max(latestAfter, at - written[next]);
        if (pauseSeconds > 0 && at > resume + 30) latestLater = std::max(latestLater, at - written[next]);
        carriedAt.push_back(at);
        ++next;
    }

    // Block 0: rates in windows of 100 ms.
    const double window = 0.1, end = firstByte + static_cast<double>(slots) * slotSeconds;
    std::printf("# time_s input_kbps channel_kbps carried_kbps\n");
    for (double t = 0; t + window <= end; t += window) {
        const auto in = std::count_if(written.begin(), written.end(), [&](double w) { return w >= t && w < t + window; });
        const auto carried =
            std::count_if(carriedAt.begin(), carriedAt.end(), [&](double c) { return c >= t && c < t + window; });
        const double channel = t >= firstByte ? ru / 1000 : 0;
        std::printf("%.2f %.1f %.1f %.1f\n", t + window / 2, static_cast<double>(in) * 1.504 / window, channel,
                    static_cast<double>(carried) * 1.504 / window);
    }
    std::printf("\n\n# time_s pcr_correction_ms\n");
    for (const auto& [at, ms] : corrections) std::printf("%.3f %.3f\n", at, ms);

    std::sort(latency.begin(), latency.end());
    const double median = latency.empty() ? 0 : latency[latency.size() / 2];
    const double worst = latency.empty() ? 0 : latency.back();
    double starved = 0, promptStarved = 0;
    for (const double w : waits) starved += w;
    for (const double w : promptWaits) promptStarved += w;
    std::fprintf(stderr,
                 "live_run: converter exit %d; first sample after %.0f ms; %zu reader waits over 5 ms (%.0f ms "
                 "starved; %zu of them, %.0f ms, when the reader itself was on time); %zu of %zu packets out in order, %zu dropped, %zu changed; latency write to air median "
                 "%.0f ms, largest %.0f ms, largest after the pause %.0f ms (from 30 s after it %.0f ms); null share from 1 s after it %.1f %%; "
                 "widest PCR gap %.0f ms, %zu PCR packets made (channel %.1f kbit/s, a group is %.0f ms)\n",
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1, firstByte * 1000, waits.size(), starved * 1000,
                 promptWaits.size(), promptStarved * 1000,
                 latency.size(), inputs, dropped, changed, median * 1000, worst * 1000, latestAfter * 1000, latestLater * 1000,
                 slotsAfter ? 100.0 * static_cast<double>(nullsAfter) / static_cast<double>(slotsAfter) : 0,
                 widestGap * 1000, pcrOwn, ru / 1000, 8 * slotSeconds * 1000);
    // When the converter fell short with the reader on time: to set beside the converter's own
    // account of that moment (its -v lines).
    for (std::size_t k = 0; k < promptWaits.size() && k < 20; ++k)
        std::fprintf(stderr, "live_run: the reader, on time, waited %.0f ms at %.3f s\n", promptWaits[k] * 1000, promptAt[k]);
    return 0;
}
