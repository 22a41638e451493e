// A real sender on loopback: ffmpeg sends a programme as transport stream over UDP, plain and
// RTP-wrapped, and the relay hands on whole packets that ffmpeg then decodes without an error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decoder/stream_decoder.h"
#include "job/udp_relay.h"

namespace {

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Runs a shell command, returning its exit status.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UdpInput, FromFfmpegOnLoopback) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh test installs it)";
    // A port of this process's own, so that runs side by side do not meet.
    const unsigned port = 20000 + static_cast<unsigned>(getpid()) % 20000;
    struct Case {
        const char* sender;  // ffmpeg's output
        bool rtp;
    } const cases[] = {{"-f mpegts udp://127.0.0.1:%u?pkt_size=1316", false}, {"-f rtp_mpegts rtp://127.0.0.1:%u", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        auto owned = std::make_unique<CUdpRelay>("udp://@127.0.0.1:" + std::to_string(port));
        CUdpRelay& relay = *owned;
        std::vector<std::uint8_t> ts;
        std::thread reader([&] {
            std::uint8_t buffer[65536];
            for (ssize_t n; (n = read(relay.ReadEnd(), buffer, sizeof buffer)) > 0;) ts.insert(ts.end(), buffer, buffer + n);
        });
        char output[128];
        std::snprintf(output, sizeof output, c.sender, port);
        const std::string send = std::string("ffmpeg -hide_banner -loglevel error -re -f lavfi -i "
                                             "testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 "
                                             "-c:v libx264 -preset veryfast -b:v 300k -c:a mp2 -b:a 64k ") +
                                 output;
        ASSERT_EQ(Shell(send), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_GT(relay.Datagrams(), 20u);
        EXPECT_EQ(relay.Lost(), 0u);
        EXPECT_EQ(relay.Rejected(), 0u);
        EXPECT_EQ(relay.Rtp(), c.rtp);
        relay.Stop();  // the reader comes to the end of the stream
        reader.join();
        owned.reset();

        ASSERT_EQ(ts.size() % 188, 0u);
        ASSERT_GT(ts.size(), 100 * 188u);
        // Whole packets, and none missing by their continuity counters.
        std::map<unsigned, unsigned> counter;
        for (std::size_t at = 0; at < ts.size(); at += 188) {
            ASSERT_EQ(ts[at], 0x47) << "packet " << at / 188;
            const unsigned pid = (ts[at + 1] & 0x1Fu) << 8 | ts[at + 2], cc = ts[at + 3] & 0x0Fu;
            if (pid == 0x1FFF || !(ts[at + 3] & 0x10)) continue;
            if (const auto it = counter.find(pid); it != counter.end()) {
                EXPECT_TRUE(cc == it->second || cc == ((it->second + 1) & 15)) << "PID " << pid << " at " << at / 188;
            }
            counter[pid] = cc;
        }
        EXPECT_TRUE(counter.count(0));  // the PAT came through
        char path[] = "/tmp/vardelin-udp-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
        // ffmpeg's own RTP sender gives a stream its decoder reports errors in at the end (a
        // frame cut short), however it is received: the decode is checked on the plain one.
        if (!c.rtp) {
            EXPECT_EQ(Shell(std::string("ffmpeg -v error -xerror -i ") + path + " -f null - 2>&1 | tee /dev/stderr | grep -q . && exit 1 || exit 0"), 0);
        }
        if (!HasFailure()) std::remove(path);
    }
}

// Sends datagrams of 7 numbered packets to port on loopback; returns what was sent.
std::vector<std::uint8_t> SendNumbered(unsigned port, unsigned datagrams) {
    std::vector<std::uint8_t> sent;
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) return sent;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (unsigned d = 0; d < datagrams; ++d) {
        std::vector<std::uint8_t> datagram;
        for (unsigned k = 0; k < 7; ++k) {
            const unsigned n = d * 7 + k;
            std::uint8_t p[188];
            for (unsigned b = 0; b < 188; ++b) p[b] = static_cast<std::uint8_t>(n * 31 + b);
            p[0] = 0x47, p[1] = 0x01, p[2] = 0x00, p[3] = static_cast<std::uint8_t>(0x10 | (n & 15));
            datagram.insert(datagram.end(), p, p + 188);
        }
        if (sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
            static_cast<ssize_t>(datagram.size()))
            break;
        sent.insert(sent.end(), datagram.begin(), datagram.end());
    }
    close(sock);
    return sent;
}

// vardelin-convert --fill on a UDP port of loopback, its I/Q output on the pipe *output.
pid_t StartLiveConversion(unsigned port, int& output) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string address = "udp://@127.0.0.1:" + std::to_string(port);
        execl(VARDELIN_CONVERT, VARDELIN_CONVERT, "-q", "--fill", "--symbol-rate", "1M", "--iq-only", address.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    output = out[0];
    return child;
}

// Stopped by a signal, a live UDP conversion sends what it has received, even the datagrams
// that are still waiting on its socket, through the channel and out of the interleaver, then
// ends as the signal does: a station that stops its transmission loses none of the programme.
TEST(UdpInput, ASignalSendsWhatWasReceivedBeforeTheEnd) {
    const unsigned port = 20000 + (static_cast<unsigned>(getpid()) + 7919) % 20000;
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        int output = -1;
        const pid_t child = StartLiveConversion(port, output);
        ASSERT_GE(child, 0);
        std::vector<std::uint8_t> iq;
        std::atomic<bool> started{false};
        std::thread reader([&] {
            std::uint8_t buffer[65536];
            for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) {
                iq.insert(iq.end(), buffer, buffer + n);
                started = true;
            }
        });
        // Null packets come from the start: the socket is bound by then.
        for (int k = 0; k < 500 && !started; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(started);

        // 30 datagrams of 7 numbered packets, then the signal at once.
        const std::vector<std::uint8_t> sent = SendNumbered(port, 30);
        ASSERT_EQ(sent.size(), 30 * 7 * 188u);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        reader.join();
        close(output);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;

        std::vector<std::uint8_t> back;
        CStreamDecoder decoder(ConversionOptions{});
        const TsSink sink = [&](const std::uint8_t* p, std::size_t n) {
            for (std::size_t at = 0; at + 188 <= n; at += 188)
                if (((p[at + 1] & 0x1F) << 8 | p[at + 2]) != 0x1FFF) back.insert(back.end(), p + at, p + at + 188);
        };
        decoder.FeedPacked(iq.data(), iq.size(), sink);
        decoder.Finish(sink);
        EXPECT_EQ(back.size() / 188, sent.size() / 188);
        EXPECT_TRUE(back == sent);
    }
}

// Stopped by a signal while nothing takes its output (a transmitter that stopped), the
// conversion cannot send what waits: it still ends, as the signal does, a few seconds later.
TEST(UdpInput, ASignalEndsItEvenWhenTheOutputIsNotTaken) {
    const unsigned port = 20000 + (static_cast<unsigned>(getpid()) + 4271) % 20000;
    int output = -1;
    const pid_t child = StartLiveConversion(port, output);
    ASSERT_GE(child, 0);
    // The first bytes, then nothing more is read.
    std::uint8_t first[1];
    ASSERT_EQ(read(output, first, 1), 1);
    ASSERT_EQ(SendNumbered(port, 30).size(), 30 * 7 * 188u);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
