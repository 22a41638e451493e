// A real sender on loopback: ffmpeg sends a programme as transport stream over UDP, plain and
// RTP-wrapped, and the relay hands on whole packets that ffmpeg then decodes without an error.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
