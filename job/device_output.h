// Samples to a radio: the conversion writes its samples into a pipe as it would to standard
// output, and a thread of this class hands them to the radio's stream with blocking writes,
// so the device's own clock paces the whole chain behind it. The transmitter is on only
// while there are samples: the stream starts with the first of them and stops at the end of
// the input, on Abort (Ctrl-C) and on any failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "framework/radio/radio.h"

// How long one transfer may wait before it counts as a timeout: a device frees (or fills) its
// buffers a transfer at a time, so a wait of a few transfers' worth of samples is the pace, not
// a fault; never under 0.1 s. Abort and Stop are seen within it.
long TransferTimeoutUs(std::size_t transferSamples, double sampleRate);

// What the device took, as the thread goes; read from any thread.
struct DeviceTransmitCounts {
    std::uint64_t samples = 0;     // taken by the device's writes: its clock, in samples
    std::uint64_t underflows = 0;  // the device ran dry (reported by a write or by its status)
    std::uint64_t timeouts = 0;    // writes that moved nothing within their timeout
    std::uint64_t late = 0;        // writes the device reported as late
    bool started = false;          // the stream was activated
    bool stopped = false;          // and deactivated again
};

class CDeviceOutput {
public:
    // bytesPerSample: one I/Q sample in the stream's format. report, when given, is called from
    // the thread after each second of samples by the device's clock.
    CDeviceOutput(CRadioStream& radio, std::size_t bytesPerSample,
                  std::function<void(const DeviceTransmitCounts&)> report = {});
    ~CDeviceOutput();  // aborts when Finish was not called
    CDeviceOutput(const CDeviceOutput&) = delete;
    CDeviceOutput& operator=(const CDeviceOutput&) = delete;

    // Where the samples are written, as to a pipe; closed by Finish.
    int WriteFd() const { return m_writeFd; }

    // The input has ended: what is in the pipe goes to the device, then the transmitter goes
    // off. Throws the device's failure, if there was one.
    void Finish();
    // Stops at once and turns the transmitter off; returns when it is off. From any thread.
    void Abort();
    // The device's failure, if it failed (then the pipe's reading end is closed, so a writer
    // gets EPIPE); null otherwise.
    std::exception_ptr Failure() const;

    DeviceTransmitCounts Counts() const;
    // The device's clock: seconds of samples it has taken. For pacing that follows the device
    // rather than the wall clock.
    double DeviceSeconds() const;

private:
    void Run();
    void Send(const std::uint8_t* bytes, std::size_t samples, bool endOfBurst);
    void Note(RadioStatus status);

    CRadioStream& m_radio;
    const std::size_t m_bytesPerSample;
    const double m_sampleRate;
    const long m_timeoutUs;
    std::function<void(const DeviceTransmitCounts&)> m_report;
    int m_readFd = -1, m_writeFd = -1;
    int m_wakeRead = -1, m_wakeWrite = -1;  // Abort wakes the thread from its wait for samples
    std::atomic<bool> m_abort{false};
    mutable std::mutex m_mutex;  // guards what follows
    DeviceTransmitCounts m_counts;
    std::exception_ptr m_failure;
    std::uint64_t m_nextReport = 0;
    std::thread m_thread;
    std::mutex m_joinMutex;
};
