/*
 * Brings a radio's samples to a receiver through a pipe. The constructor opens the pipe, activates
 * the radio and starts a thread in Run. Run reads radio transfers and writes them into the pipe
 * through Deliver until Stop, the sample limit, or the receiver closing its end. The thread and
 * callers share the counts and the failure under m_mutex. Finish closes the read end, joins the
 * thread and rethrows any failure.
 */
#include "job/device_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "job/device_output.h"


CDeviceInput::CDeviceInput(CRadioStream& radio, std::size_t bytesPerSample, std::uint64_t samples,
                           std::function<void(std::uint64_t)> overflow)
    : m_radio(radio), m_bytesPerSample(bytesPerSample), m_limit(samples), m_overflow(std::move(overflow)) {
    int fds[2];
    if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "making a pipe from the radio");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // The radio is activated before the thread starts, so Run's first Read already has a running
    // stream.
    m_radio.Activate();
    m_thread = std::thread([this] { Run(); });
}

CDeviceInput::~CDeviceInput() {
    Stop();
    // Stop only sets a flag, which Run checks between reads, so this join can wait up to one read
    // timeout.
    if (m_thread.joinable()) m_thread.join();
    if (m_writeFd >= 0) close(m_writeFd);
    if (m_readFd >= 0) close(m_readFd);
}

void CDeviceInput::Finish() {
    // The receiver is done reading: a write into the pipe fails rather than waiting for it.
    if (m_readFd >= 0) close(m_readFd);
    m_readFd = -1;
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failure) std::rethrow_exception(m_failure);
}

DeviceReceiveCounts CDeviceInput::Counts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

// Writes all of n bytes into the pipe; false when the receiver has gone (EPIPE).
bool CDeviceInput::Deliver(const std::uint8_t* bytes, std::size_t n) {
    while (n != 0) {
        const ssize_t put = write(m_writeFd, bytes, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) return false;
            throw std::system_error(errno, std::generic_category(), "handing samples to the receiver");
        }
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

void CDeviceInput::Run() {
    try {
        // The buffer holds whole samples, at least 1024, even when the radio reports a smaller
        // transfer.
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(m_radio.TransferSamples(), 1024) * m_bytesPerSample);
        const std::size_t most = buffer.size() / m_bytesPerSample;
        const long timeoutUs = TransferTimeoutUs(m_radio.TransferSamples(), m_radio.SampleRate());
        std::uint64_t delivered = 0;
        while (!m_stop && (m_limit == 0 || delivered < m_limit)) {
            std::size_t want = most;
            // The last read is cut to the samples still owed. For example, with a limit of 5000
            // and 4096 delivered, want becomes 904, so delivered never passes m_limit.
            if (m_limit != 0) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, m_limit - delivered));
            const RadioTransfer t = m_radio.Read(buffer.data(), want, timeoutUs);
            if (t.status == RadioStatus::kOverflow) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_counts.overflows;
                }
                if (m_overflow) m_overflow(delivered);
            } else if (t.status == RadioStatus::kTimeout) {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_counts.timeouts;
            }
            // An overflow or timeout that brought nothing loops back, so m_stop is checked again.
            if (t.samples == 0) continue;
            if (!Deliver(buffer.data(), t.samples * m_bytesPerSample)) break;
            delivered += t.samples;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_counts.samples = delivered;
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::current_exception();
    }
    // Reached on every way out of the loop, whether it ends normally or on an exception, so the
    // radio is deactivated either way.
    DeactivateKeepingFirstFailure(m_radio, m_failure, m_mutex);
    close(m_writeFd);  // the receiver sees the end of its input
    m_writeFd = -1;
}
