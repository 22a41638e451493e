// Transport streams received over UDP, as OBS and ffmpeg send them: a port on every address
// (udp://@:5004), on one address (udp://192.168.1.10:5004), or a multicast group joined on
// the default interface (udp://239.0.0.1:5004 or udp://@239.0.0.1:5004). rtp:// is taken as
// udp://; options after '?' (ffmpeg's pkt_size=...) are ignored. POSIX and Win32 back ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct UdpEndpoint {
    std::string host;  // empty: every address
    std::uint16_t port = 0;
};

// The endpoint of a udp:// or rtp:// address; nothing, with error set, when it is not one.
std::optional<UdpEndpoint> ParseUdpAddress(const std::string& address, std::string& error);

// Whether text names a network input (starts with udp:// or rtp://).
bool IsUdpAddress(const std::string& text);

class CUdpInput {
public:
    // Binds (and joins a multicast group); failures throw std::runtime_error naming the
    // address and the cause.
    explicit CUdpInput(const std::string& address);
    ~CUdpInput();
    CUdpInput(const CUdpInput&) = delete;
    CUdpInput& operator=(const CUdpInput&) = delete;

    // Waits up to timeoutMs for one datagram and copies it to buffer; returns its size, 0
    // when none came in time. A datagram larger than size is cut (and so not TS).
    std::size_t Receive(std::uint8_t* buffer, std::size_t size, int timeoutMs);

    // The port bound (the one asked for, or the system's choice for port 0).
    std::uint16_t Port() const { return m_port; }

private:
    std::intptr_t m_socket = -1;
    std::uint16_t m_port = 0;
};
