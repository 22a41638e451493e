// Samples from a radio: a thread of this class reads the radio's stream and writes the
// samples into a pipe, which the receiver reads as it reads a live pipe. The stream runs
// from the construction until Stop or the duration's last sample; then the pipe ends, so
// the receiver finishes and keeps everything received to that point.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "framework/radio/radio.h"

struct DeviceReceiveCounts {
    std::uint64_t samples = 0;    // delivered to the receiver
    std::uint64_t overflows = 0;  // times the device lost samples (the receiver was not told in-band)
    std::uint64_t timeouts = 0;   // reads that brought nothing within their timeout
};

class CDeviceInput {
public:
    // samples: how many to receive at most (0: until Stop). overflow, when given, is called from
    // the thread at each overflow with the samples delivered before it.
    CDeviceInput(CRadioStream& radio, std::size_t bytesPerSample, std::uint64_t samples,
                 std::function<void(std::uint64_t)> overflow = {});
    ~CDeviceInput();  // stops
    CDeviceInput(const CDeviceInput&) = delete;
    CDeviceInput& operator=(const CDeviceInput&) = delete;

    // Where the receiver reads the samples; the caller keeps it open until it is done.
    int ReadFd() const { return m_readFd; }

    // Ends the reception: the stream stops and the pipe ends after what was read. From any
    // thread (Ctrl-C); returns at once.
    void Stop() { m_stop = true; }
    // After the receiver has stopped reading ReadFd (which this closes): waits for the thread;
    // throws the device's failure, if there was one.
    void Finish();

    DeviceReceiveCounts Counts() const;

private:
    void Run();
    bool Deliver(const std::uint8_t* bytes, std::size_t n);

    CRadioStream& m_radio;
    const std::size_t m_bytesPerSample;
    const std::uint64_t m_limit;
    std::function<void(std::uint64_t)> m_overflow;
    int m_readFd = -1, m_writeFd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    DeviceReceiveCounts m_counts;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
