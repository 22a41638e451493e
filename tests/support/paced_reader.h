// Live pipelines under test: a reader that pulls a pipe at a fixed byte rate on a clock, as a
// transmitter does, noting every time it had to wait for bytes it was owed; and a writer that
// hands packets to a pipe in bursts with stalls between, as a live encoder does.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

using TestClock = std::chrono::steady_clock;

inline double MsBetween(TestClock::time_point a, TestClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Pulls fd (not owned) from the first byte on at bytesPerSecond on a clock of its own (ppm
// fast, or slow below zero, against this machine's), a few ms at a time, to its end. It may
// start late (its first read that long after it was made) and pause once (for pauseFor, at
// pauseAt on its own clock after the first byte), as a transmitter's tool does.
class CPacedReader {
public:
    struct Plan {
        double ppm = 0;
        std::chrono::milliseconds lateStart{0};
        std::chrono::milliseconds pauseAt{0}, pauseFor{0};
    };

    CPacedReader(int fd, double bytesPerSecond) : CPacedReader(fd, bytesPerSecond, Plan{}) {}
    CPacedReader(int fd, double bytesPerSecond, Plan plan)
        : m_rate(bytesPerSecond * (1 + plan.ppm * 1e-6)), m_plan(plan), m_thread([this, fd] { Run(fd); }) {}
    ~CPacedReader() { Join(); }

    // Until the input has ended.
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

    const std::vector<std::uint8_t>& Data() const { return m_data; }
    // Each wait longer than 5 ms for bytes already owed, in ms, after the first byte.
    const std::vector<double>& Waits() const { return m_waits; }
    // When each of them began, in ms after the first byte.
    const std::vector<double>& WaitedAt() const { return m_waitedAt; }
    TestClock::time_point FirstByte() const { return m_first; }
    // What waited in the pipe after each of its reads, in bytes, and when.
    const std::vector<std::pair<TestClock::time_point, std::size_t>>& Backlog() const { return m_backlog; }
    // When byte b was due by the reader's clock: the moment a transmitter sends it.
    TestClock::time_point Due(std::uint64_t b) const {
        double seconds = static_cast<double>(b) / m_rate;
        const double pauseAt = std::chrono::duration<double>(m_plan.pauseAt).count();
        if (m_plan.pauseFor.count() > 0 && seconds >= pauseAt)
            seconds += std::chrono::duration<double>(m_plan.pauseFor).count();
        return m_first + std::chrono::duration_cast<TestClock::duration>(std::chrono::duration<double>(seconds));
    }

private:
    void Run(int fd) {
        std::uint8_t buffer[65536];
        std::this_thread::sleep_for(m_plan.lateStart);
        // The first byte starts the clock, as a transmitter starts when its samples come.
        ssize_t got;
        while ((got = read(fd, buffer, 1)) < 0) {
        }
        if (got == 0) return;
        m_first = TestClock::now();
        m_data.push_back(buffer[0]);
        const auto pauseAt = m_first + m_plan.pauseAt;
        bool paused = m_plan.pauseFor.count() == 0;
        for (auto tick = m_first;;) {
            tick += std::chrono::milliseconds(2);
            std::this_thread::sleep_until(tick);
            if (!paused && TestClock::now() >= pauseAt) {
                paused = true;
                std::this_thread::sleep_for(m_plan.pauseFor);
                tick = TestClock::now();
            }
            const auto owed = static_cast<std::size_t>(
                std::chrono::duration<double>(TestClock::now() - Due(0)).count() * m_rate -
                (paused && m_plan.pauseFor.count() > 0 && TestClock::now() >= pauseAt
                     ? std::chrono::duration<double>(m_plan.pauseFor).count() * m_rate
                     : 0));
            // Bytes already in the pipe are no wait, however long this thread itself is held up.
            int ready = 0;
            const bool there =
                ioctl(fd, FIONREAD, &ready) == 0 && m_data.size() + static_cast<std::size_t>(ready) >= owed;
            const auto waitFrom = TestClock::now();
            while (m_data.size() < owed) {
                const std::size_t want = std::min(sizeof buffer, owed - m_data.size());
                got = read(fd, buffer, want);
                if (got == 0) return;
                if (got > 0) m_data.insert(m_data.end(), buffer, buffer + got);
            }
            if (const double waited = MsBetween(waitFrom, TestClock::now()); !there && waited > 5) {
                m_waits.push_back(waited);
                m_waitedAt.push_back(MsBetween(m_first, waitFrom));
            }
            if (ioctl(fd, FIONREAD, &ready) == 0) m_backlog.emplace_back(TestClock::now(), static_cast<std::size_t>(ready));
        }
    }

    double m_rate;
    std::vector<std::pair<TestClock::time_point, std::size_t>> m_backlog;
    std::vector<double> m_waitedAt;
    Plan m_plan;
    std::vector<std::uint8_t> m_data;
    std::vector<double> m_waits;
    TestClock::time_point m_first;
    std::thread m_thread;
};

// Writes packets to fd (owned, closed at the end) in bursts of burst packets every interval,
// with one stall before the packet index stallAt, after which the bursts it owes come back
// to back; notes when each packet was in the pipe.
class CBurstyWriter {
public:
    struct Plan {
        std::size_t burst = 8;
        std::chrono::milliseconds interval{10};
        std::size_t stallAt = SIZE_MAX;
        std::chrono::milliseconds stall{400};
    };

    CBurstyWriter(int fd, std::vector<std::uint8_t> packets, Plan plan)
        : m_packets(std::move(packets)),
          m_arrival(m_packets.size() / 188),
          m_thread([this, fd, plan] { Run(fd, plan); }) {}
    ~CBurstyWriter() { Join(); }

    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // When packet i was whole in the pipe (its burst's write returned).
    const std::vector<TestClock::time_point>& Arrival() const { return m_arrival; }

private:
    void Run(int fd, Plan plan) {
        const std::size_t count = m_arrival.size();
        auto next = TestClock::now();
        for (std::size_t i = 0; i < count;) {
            std::size_t n = std::min(plan.burst, count - i);
            if (i < plan.stallAt && plan.stallAt < i + n) n = plan.stallAt - i;
            std::this_thread::sleep_until(next);
            // A stalled encoder then delivers what it owes at once.
            if (i == plan.stallAt) std::this_thread::sleep_for(plan.stall);
            for (std::size_t done = 0; done < n * 188;) {
                const ssize_t put = write(fd, m_packets.data() + i * 188 + done, n * 188 - done);
                if (put < 0 && errno != EINTR) break;
                if (put < 0) continue;
                done += static_cast<std::size_t>(put);
            }
            const auto now = TestClock::now();
            for (std::size_t k = 0; k < n; ++k) m_arrival[i + k] = now;
            i += n;
            next += plan.interval;
        }
        close(fd);
    }

    std::vector<std::uint8_t> m_packets;
    std::vector<TestClock::time_point> m_arrival;
    std::thread m_thread;
};
