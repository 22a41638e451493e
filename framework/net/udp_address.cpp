#include "framework/net/udp_input.h"

#include <cstdlib>

bool IsUdpAddress(const std::string& text) { return text.rfind("udp://", 0) == 0 || text.rfind("rtp://", 0) == 0; }

std::optional<UdpEndpoint> ParseUdpAddress(const std::string& address, std::string& error) {
    if (!IsUdpAddress(address)) {
        error = "not a udp:// or rtp:// address";
        return std::nullopt;
    }
    std::string rest = address.substr(6);
    rest = rest.substr(0, rest.find('?'));
    if (!rest.empty() && rest[0] == '@') rest.erase(0, 1);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        error = "no port (udp://@:PORT, udp://HOST:PORT or udp://GROUP:PORT)";
        return std::nullopt;
    }
    UdpEndpoint endpoint;
    endpoint.host = rest.substr(0, colon);
    // An IPv6 address is written in brackets.
    if (endpoint.host.size() >= 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
        endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
    const std::string port = rest.substr(colon + 1);
    char* end = nullptr;
    const unsigned long value = port.empty() ? 0 : std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || port.find_first_not_of("0123456789") != std::string::npos || value == 0 ||
        value > 65535) {
        error = "'" + port + "' is not a port (1 to 65535)";
        return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(value);
    return endpoint;
}
