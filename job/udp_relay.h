// A UDP input as a live source takes it: a thread receives the datagrams, takes the transport
// stream out of them (plain or RTP-wrapped), counts what was lost on the way, and writes the
// packets into a pipe whose read end the conversion reads as it reads standard input.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/net/udp_input.h"

// The termination signal that stopped a relay (StopOnTerminationSignals), 0 if none did.
int UdpStopSignal();
// Ends the program as that signal does, once everything received was sent.
[[noreturn]] void EndAsTheSignalAsked(int sig);

class CUdpRelay {
public:
    // Binds the address; its failure is thrown here (std::runtime_error).
    explicit CUdpRelay(const std::string& address);
    ~CUdpRelay();  // Stop, then the read end closed
    // Stops receiving and closes the pipe's write end: its reader comes to the end of the stream.
    void Stop();
    CUdpRelay(const CUdpRelay&) = delete;
    CUdpRelay& operator=(const CUdpRelay&) = delete;

    // The pipe's read end, open while the relay lives: the transport stream received.
    int ReadEnd() const { return m_read; }
    std::uint16_t Port() const { return m_input.Port(); }

    std::uint64_t Datagrams() const { return m_datagrams.load(); }
    std::uint64_t Lost() const { return m_lost.load(); }      // datagrams lost on the way
    std::uint64_t Rejected() const { return m_rejected.load(); }  // datagrams that carried no TS
    bool Rtp() const { return m_rtp.load(); }
    // Rethrows what stopped the receiving thread, if anything did.
    void RethrowFailure() const;

    // From now until the relay ends, SIGINT, SIGTERM and SIGHUP stop the receiving instead of
    // the program: what the socket already holds is still handed on, then the reader comes to
    // the end of the stream, so that the conversion sends everything received. A second
    // signal, or the relay not ended within a few seconds (its output no longer taken), ends
    // the program as the signal does. Signals ignored by whoever started us stay ignored.
    // Nothing on Windows.
    void StopOnTerminationSignals();

private:
    void Run();

    CUdpInput m_input;
    int m_read = -1, m_write = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_datagrams{0}, m_lost{0}, m_rejected{0};
    std::atomic<bool> m_rtp{false};
    std::atomic<bool> m_onSignals{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;  // Stop was called
    std::exception_ptr m_failure;
    std::thread m_thread;
};
