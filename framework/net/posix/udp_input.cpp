#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "framework/net/udp_input.h"

namespace {

// Room in the kernel for a burst: a second of 2 MS/s at rate 7/8 and more.
constexpr int kReceiveBuffer = 4 << 20;

[[noreturn]] void Fail(const std::string& address, const std::string& what, int err) {
    throw std::runtime_error(address + ": " + what + ": " + std::strerror(err));
}

bool IsMulticast(const sockaddr* a) {
    if (a->sa_family == AF_INET)
        return IN_MULTICAST(ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr));
    if (a->sa_family == AF_INET6) return IN6_IS_ADDR_MULTICAST(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
    return false;
}

}  // namespace

CUdpInput::CUdpInput(const std::string& address) {
    std::string error;
    const std::optional<UdpEndpoint> endpoint = ParseUdpAddress(address, error);
    if (!endpoint) throw std::runtime_error(address + ": " + error);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint->port);
    if (const int r = getaddrinfo(endpoint->host.empty() ? nullptr : endpoint->host.c_str(), port.c_str(), &hints,
                                  &found);
        r != 0)
        throw std::runtime_error(address + ": cannot resolve '" + endpoint->host + "': " + gai_strerror(r));
    // The first address that binds.
    int err = 0;
    for (addrinfo* a = found; a != nullptr && m_socket < 0; a = a->ai_next) {
        const int s = socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            err = errno;
            continue;
        }
        const int on = 1;
        const bool group = IsMulticast(a->ai_addr);
        // Several receivers of one group may share its port.
        if (group && setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) err = errno;
        // A smaller buffer than asked is no failure: the system's limit.
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
        if (bind(s, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            close(s);
            continue;
        }
        if (group) {
            int joined = -1;
            if (a->ai_family == AF_INET) {
                ip_mreq m{};
                m.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
                m.imr_interface.s_addr = htonl(INADDR_ANY);
                joined = setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
            } else {
                ipv6_mreq m{};
                m.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
                joined = setsockopt(s, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m);
            }
            if (joined != 0) {
                err = errno;
                close(s);
                continue;
            }
        }
        m_socket = s;
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                       : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    freeaddrinfo(found);
    if (m_socket < 0) Fail(address, "cannot receive on it", err);
}

CUdpInput::~CUdpInput() {
    if (m_socket >= 0) close(static_cast<int>(m_socket));
}

std::size_t CUdpInput::Receive(std::uint8_t* buffer, std::size_t size, int timeoutMs) {
    pollfd p{static_cast<int>(m_socket), POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    if (r <= 0) {
        if (r < 0 && errno != EINTR) throw std::runtime_error(std::string("UDP input: ") + std::strerror(errno));
        return 0;
    }
    const ssize_t got = recv(static_cast<int>(m_socket), buffer, size, 0);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) return 0;
        throw std::runtime_error(std::string("UDP input: ") + std::strerror(errno));
    }
    return static_cast<std::size_t>(got);
}
