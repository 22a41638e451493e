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
#include <chrono>
#include <cstdlib>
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

std::atomic<int> g_stopSignal{0};

#ifndef _WIN32
// Stopped by a signal, the relay ends its stream and waits this long for the conversion to send
// what it received (the queue, the lead, the interleaver's tail: about two seconds at most);
// longer, the output is not being taken (a stopped transmitter) and the program ends.
constexpr auto kDrainBound = std::chrono::seconds(5);

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];
std::atomic<bool> g_installed[3];

// Async-signal-safe: sigaction is.
void RestoreSignals() {
    for (int i = 0; i < 3; ++i)
        if (g_installed[i].exchange(false)) sigaction(kTerminationSignals[i], &g_previous[i], nullptr);
}

extern "C" void OnStopSignal(int sig) {
    int none = 0;
    if (g_stopSignal.compare_exchange_strong(none, sig)) return;
    // A second one: as the signal would have done (pending until this handler returns).
    RestoreSignals();
    raise(sig);
}
#endif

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
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable()) m_thread.join();
    Close(m_write);
#ifndef _WIN32
    if (m_onSignals) RestoreSignals();
#endif
    m_onSignals = false;
}

void CUdpRelay::StopOnTerminationSignals() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        if (sigaction(kTerminationSignals[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN)
            continue;
        g_installed[i] = sigaction(kTerminationSignals[i], &action, nullptr) == 0;
    }
    m_onSignals = true;
#endif
}

int UdpStopSignal() { return g_stopSignal.load(); }

void EndAsTheSignalAsked(int sig) {
#ifndef _WIN32
    RestoreSignals();
    raise(sig);
#endif
    std::_Exit(128 + sig);
}

void CUdpRelay::RethrowFailure() const {
    std::lock_guard lock(m_mutex);
    if (m_failure) std::rethrow_exception(m_failure);
}

void CUdpRelay::Run() {
    std::vector<std::uint8_t> datagram(kLargestDatagram);
    CDatagramUnwrapper unwrapper;
    try {
        for (bool last = false; !m_stop && !last;) {
            // Stopped by a signal: what the socket holds yet is the last of the stream.
            last = m_onSignals && g_stopSignal != 0;
            const std::size_t got = m_input.Receive(datagram.data(), datagram.size(), last ? 0 : kLookMs);
            if (got == 0) continue;
            if (last) last = false;  // until the socket is empty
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
#ifndef _WIN32
    if (const int sig = g_stopSignal; m_onSignals && sig != 0) {
        std::unique_lock lock(m_mutex);
        if (!m_stopped.wait_for(lock, kDrainBound, [this] { return m_stop.load(); })) {
            // What was received is not being taken: ended as the signal asked, without it.
            RestoreSignals();
            kill(getpid(), sig);
        }
    }
#endif
}
