#include "job/device_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

namespace {


// Silence after the last samples, marked as the end of the burst: the filter's tail already
// ends at zero, and a device that plays out a burst needs it marked.
constexpr std::size_t kTailSamples = 64;

void MakePipe(int& readFd, int& writeFd) {
    int fds[2];
    if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "making a pipe to the radio");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    readFd = fds[0];
    writeFd = fds[1];
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

long TransferTimeoutUs(std::size_t transferSamples, double sampleRate) {
    const double transfers = sampleRate > 0 ? 3e6 * static_cast<double>(transferSamples) / sampleRate : 0;
    return static_cast<long>(std::clamp(transfers, 100'000.0, 10'000'000.0));
}

CDeviceOutput::CDeviceOutput(CRadioStream& radio, std::size_t bytesPerSample,
                             std::function<void(const DeviceTransmitCounts&)> report)
    : m_radio(radio),
      m_bytesPerSample(bytesPerSample),
      m_sampleRate(radio.SampleRate()),
      m_timeoutUs(TransferTimeoutUs(radio.TransferSamples(), m_sampleRate)),
      m_report(std::move(report)) {
    MakePipe(m_readFd, m_writeFd);
    MakePipe(m_wakeRead, m_wakeWrite);
    m_nextReport = static_cast<std::uint64_t>(m_sampleRate);
    m_thread = std::thread([this] { Run(); });
}

CDeviceOutput::~CDeviceOutput() {
    Abort();
    CloseFd(m_writeFd);
    CloseFd(m_readFd);
    CloseFd(m_wakeRead);
    CloseFd(m_wakeWrite);
}

void CDeviceOutput::Finish() {
    CloseFd(m_writeFd);  // the thread reads to the end of the pipe
    {
        std::lock_guard<std::mutex> join(m_joinMutex);
        if (m_thread.joinable()) m_thread.join();
    }
    if (std::exception_ptr failure = Failure()) std::rethrow_exception(failure);
}

void CDeviceOutput::Abort() {
    m_abort = true;
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        if (write(m_wakeWrite, &byte, 1) < 0) {
            // The thread still sees the flag within one write's timeout.
        }
    }
    std::lock_guard<std::mutex> join(m_joinMutex);
    if (m_thread.joinable()) m_thread.join();
}

std::exception_ptr CDeviceOutput::Failure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

DeviceTransmitCounts CDeviceOutput::Counts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

double CDeviceOutput::DeviceSeconds() const {
    return static_cast<double>(Counts().samples) / m_sampleRate;
}

void CDeviceOutput::Note(RadioStatus status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (status == RadioStatus::kUnderflow) ++m_counts.underflows;
    if (status == RadioStatus::kTimeout) ++m_counts.timeouts;
    if (status == RadioStatus::kLate) ++m_counts.late;
}

// Hands samples to the device, as many writes as it takes; returns early on Abort.
void CDeviceOutput::Send(const std::uint8_t* bytes, std::size_t samples, bool endOfBurst) {
    if (!m_radio.Active()) {
        m_radio.Activate();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counts.started = true;
    }
    const std::size_t most = m_radio.TransferSamples();
    while (samples != 0 && !m_abort) {
        const std::size_t n = std::min(samples, most);
        const RadioTransfer t = m_radio.Write(bytes, n, m_timeoutUs, endOfBurst && n == samples);
        if (t.status != RadioStatus::kOk) Note(t.status);
        if (t.samples == 0) continue;  // an underflow or a timeout moved nothing: the same samples again
        bytes += t.samples * m_bytesPerSample;
        samples -= t.samples;
        const std::uint64_t reported = m_radio.TakeReportedUnderflows(0);
        DeviceTransmitCounts counts;
        bool report = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_counts.samples += t.samples;
            m_counts.underflows += reported;
            if (m_counts.samples >= m_nextReport) {
                m_nextReport += static_cast<std::uint64_t>(m_sampleRate);
                report = static_cast<bool>(m_report);
                counts = m_counts;
            }
        }
        if (report) m_report(counts);
    }
}

void CDeviceOutput::Run() {
    try {
        // A few of the device's transfers at a time, whole samples only: a sample cut between
        // two reads waits for its rest.
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(m_radio.TransferSamples(), 1024) * 4 * m_bytesPerSample);
        std::size_t held = 0;
        for (;;) {
            pollfd fds[2] = {{m_readFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "waiting for samples");
            }
            if (m_abort) break;
            const ssize_t got = read(m_readFd, buffer.data() + held, buffer.size() - held);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "reading samples for the radio");
            }
            if (got == 0) {  // the input has ended: silence marks the end of the burst
                std::vector<std::uint8_t> tail(kTailSamples * m_bytesPerSample, 0);
                if (m_radio.Active()) Send(tail.data(), kTailSamples, true);
                break;
            }
            held += static_cast<std::size_t>(got);
            const std::size_t samples = held / m_bytesPerSample;
            Send(buffer.data(), samples, false);
            if (m_abort) break;
            const std::size_t used = samples * m_bytesPerSample;
            std::memmove(buffer.data(), buffer.data() + used, held - used);
            held -= used;
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::current_exception();
    }
    // On every way out the transmitter goes off, and a writer still at the pipe learns it.
    DeactivateKeepingFirstFailure(m_radio, m_failure, m_mutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counts.stopped = m_counts.started;
    }
    if (m_failure || m_abort) CloseFd(m_readFd);
}
