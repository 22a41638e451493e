/*
 * Win32 back end of CUdpInput. The constructor parses the address, starts Winsock, resolves the
 * host passively with getaddrinfo, and tries each result in turn until one socket binds and, for a
 * multicast address, joins its group. That socket and the port it really got are kept for Receive,
 * which waits with select and then reads one datagram. The destructor closes the socket.
 * Construction failures throw std::runtime_error naming the address, and Receive throws on any
 * select or recv error except a cut datagram or a connection reset.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "framework/net/udp_input.h"

namespace {

// Receive buffer asked of the system: 4 << 20 = 4,194,304 bytes, so a burst of datagrams can wait
// while the reader is busy; the setsockopt result is not checked, so a smaller system limit does
// not stop construction.
constexpr int kReceiveBuffer = 4 << 20;

// Winsock started once for the process, and left running to its end.
void StartWinsock() {
    // The lambda runs once, on the first call, even when several threads call at once; its result
    // is kept, so a failed start throws again on every later call.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw std::runtime_error("UDP input: Winsock could not start");
}

std::string ErrorText(int err) { return "Winsock error " + std::to_string(err); }

bool IsMulticast(const sockaddr* a) {
    if (a->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) & 0xF0000000u) == 0xE0000000u;
    if (a->sa_family == AF_INET6) return reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr.s6_addr[0] == 0xFF;
    return false;
}

}  // namespace

CUdpInput::CUdpInput(const std::string& address) {
    std::string error;
    const std::optional<UdpEndpoint> endpoint = ParseUdpAddress(address, error);
    if (!endpoint) throw std::runtime_error(address + ": " + error);
    StartWinsock();
    // AI_PASSIVE with a null host yields the wildcard address, which is how an empty host binds
    // every address; AI_NUMERICSERV holds because the port is always given as digits.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint->port);
    if (getaddrinfo(endpoint->host.empty() ? nullptr : endpoint->host.c_str(), port.c_str(), &hints, &found) != 0)
        throw std::runtime_error(address + ": cannot resolve '" + endpoint->host + "'");
    int err = 0;
    // The loop ends at the first socket fully set up (m_socket no longer negative); err keeps the
    // code of the last failure for the final message.
    for (addrinfo* a = found; a != nullptr && m_socket < 0; a = a->ai_next) {
        const SOCKET s = socket(a->ai_family, SOCK_DGRAM, 0);
        if (s == INVALID_SOCKET) {
            err = WSAGetLastError();
            continue;
        }
        const BOOL on = TRUE;
        const bool group = IsMulticast(a->ai_addr);
        // SO_REUSEADDR is set only for groups, so several receivers on one machine can bind the
        // same multicast port.
        if (group) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBuffer), sizeof kReceiveBuffer);
        if (bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            err = WSAGetLastError();
            closesocket(s);
            continue;
        }
        if (group) {
            int joined = -1;
            if (a->ai_family == AF_INET) {
                ip_mreq m{};
                m.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
                // INADDR_ANY lets the system choose the interface to join on; the IPv6 request's
                // interface index stays 0 from value-initialisation, with the same meaning.
                m.imr_interface.s_addr = htonl(INADDR_ANY);
                joined = setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&m), sizeof m);
            } else {
                ipv6_mreq m{};
                m.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
                joined = setsockopt(s, IPPROTO_IPV6, IPV6_JOIN_GROUP, reinterpret_cast<const char*>(&m), sizeof m);
            }
            if (joined != 0) {
                err = WSAGetLastError();
                closesocket(s);
                continue;
            }
        }
        // Set only after binding and joining succeed, which also ends the loop.
        m_socket = static_cast<std::intptr_t>(s);
        sockaddr_storage bound{};
        int length = sizeof bound;
        // The port is read back so that port 0 reports the port the system chose; if getsockname
        // fails, m_port stays 0.
        if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                       : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    freeaddrinfo(found);
    if (m_socket < 0) throw std::runtime_error(address + ": cannot receive on it: " + ErrorText(err));
}

CUdpInput::~CUdpInput() {
    if (m_socket >= 0) closesocket(static_cast<SOCKET>(m_socket));
}

std::size_t CUdpInput::Receive(std::uint8_t* buffer, std::size_t size, int timeoutMs) {
    const SOCKET s = static_cast<SOCKET>(m_socket);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // Milliseconds split into seconds and microseconds: 1500 ms becomes {1, 500000}.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores select's first argument, so 0 is enough.
    const int r = select(0, &readable, nullptr, nullptr, &timeout);
    if (r <= 0) {
        if (r < 0) throw std::runtime_error("UDP input: " + ErrorText(WSAGetLastError()));
        return 0;
    }
    const int got = recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (got < 0) {
        const int err = WSAGetLastError();
        // A datagram larger than the buffer arrives cut; one refused on the way is no failure.
        if (err == WSAEMSGSIZE) return size;
        if (err == WSAECONNRESET) return 0;
        throw std::runtime_error("UDP input: " + ErrorText(err));
    }
    return static_cast<std::size_t>(got);
}
