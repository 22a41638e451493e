// The clock of whatever takes the live output: a transmitter pulling samples at its own
// crystal's rate. The live source paces the channel by what the consumer has taken, so that
// the channel runs at the transmitter's rate whatever its offset from this machine's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class CConsumerClock {
public:
    virtual ~CConsumerClock() = default;
    // Bytes written to the consumer that it has not taken yet: a pipe's unread bytes, a device
    // queue's fill; 0 for a device whose write blocks until it has taken the samples.
    virtual std::uint64_t Unread() = 0;
};

// The consumer behind descriptor fd when it has a clock to pace by: a pipe (its reader takes
// at its own rate). Null for anything else (a regular file, /dev/null, a Windows pipe), which
// the wall clock paces.
std::unique_ptr<CConsumerClock> ConsumerClockOf(int fd);

// What the live source needs to pace by a consumer: its clock, the bytes written to it so far
// (by the writer, from any thread), and how many output bytes one packet slot makes.
struct OutputPace {
    CConsumerClock* consumer = nullptr;
    std::function<std::uint64_t()> bytesWritten;
    double bytesPerSlot = 0;
};
