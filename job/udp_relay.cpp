#include "job/udp_relay.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ts/datagram.h"

namespace {

// The largest UDP datagram.
constexpr std::size_t kLargestDatagram = 65536;
// How often the receiving thread looks whether it should stop.
constexpr int kLookMs = 100;

bool MakePipe(int fds[2]) {
#ifdef _WIN32
    return _pipe(fds, 1 << 20, _O_BINARY) == 0;
#else
    return pipe(fds) == 0;
#endif
}

// Writes everything; false when the reading end has gone or stop was asked meanwhile.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t n, const std::atomic<bool>& stop) {
    while (n != 0) {
#ifdef _WIN32
        (void)stop;
        const int put = _write(fd, data, static_cast<unsigned>(n));
#else
        const ssize_t put = write(fd, data, n);
        if (put < 0 && errno == EAGAIN) {
            // A full pipe: its reader is holding the stream back; wait, looking whether to stop.
            if (stop) return false;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, kLookMs);
            continue;
        }
#endif
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

void Close(int& fd) {
    if (fd < 0) return;
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    fd = -1;
}

}  // namespace

CUdpRelay::CUdpRelay(const std::string& address) : m_input(address) {
    int fds[2];
    if (!MakePipe(fds)) throw std::runtime_error(address + ": no pipe for its stream: " + std::strerror(errno));
    m_read = fds[0];
    m_write = fds[1];
#ifndef _WIN32
    // The thread never blocks on a full pipe for good: it waits in poll, and can be stopped.
    fcntl(m_write, F_SETFL, fcntl(m_write, F_GETFL) | O_NONBLOCK);
    // The thread takes no signal: termination reaches the main thread, and a closed pipe
    // fails its write instead of ending the process.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    m_thread = std::thread(&CUdpRelay::Run, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#else
    m_thread = std::thread(&CUdpRelay::Run, this);
#endif
}

CUdpRelay::~CUdpRelay() {
#ifdef _WIN32
    Close(m_read);  // a write blocked on a full pipe fails now
#endif
    Stop();
    Close(m_read);
}

void CUdpRelay::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    Close(m_write);
}

void CUdpRelay::RethrowFailure() const {
    std::lock_guard lock(m_mutex);
    if (m_failure) std::rethrow_exception(m_failure);
}

void CUdpRelay::Run() {
    std::vector<std::uint8_t> datagram(kLargestDatagram);
    CDatagramUnwrapper unwrapper;
    try {
        while (!m_stop) {
            const std::size_t got = m_input.Receive(datagram.data(), datagram.size(), kLookMs);
            if (got == 0) continue;
            std::size_t count = 0;
            const std::uint8_t* ts = unwrapper.Unwrap(datagram.data(), got, count);
            m_datagrams = unwrapper.Datagrams();
            m_lost = unwrapper.Lost();
            m_rejected = unwrapper.Rejected();
            m_rtp = unwrapper.Rtp();
            if (count != 0 && !WriteAll(m_write, ts, count, m_stop)) break;
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_failure = std::current_exception();
    }
    // The stream ends for its reader.
    Close(m_write);
}
