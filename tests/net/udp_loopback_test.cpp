// The UDP back end of each platform (BSD sockets, Winsock) on loopback, with a sender of the
// test's own: datagrams come whole, in order, a large one cut to the buffer, none when none
// was sent; the relay hands their packets on through its pipe; a port taken is refused.
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/net/udp_input.h"
#include "job/udp_relay.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A port of this process's own, so that runs side by side do not meet.
std::uint16_t OwnPort(unsigned offset) {
#ifdef _WIN32
    const unsigned pid = static_cast<unsigned>(_getpid());
#else
    const unsigned pid = static_cast<unsigned>(getpid());
#endif
    return static_cast<std::uint16_t>(40000 + (pid * 4 + offset) % 20000);
}

// Sends datagrams to 127.0.0.1:port.
class CSender {
public:
    explicit CSender(std::uint16_t port) {
#ifdef _WIN32
        WSADATA data;
        EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
#endif
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~CSender() {
#ifdef _WIN32
        closesocket(m_socket);
        WSACleanup();
#else
        close(m_socket);
#endif
    }
    void Send(const Bytes& d) {
        const long long sent = sendto(m_socket, reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()), 0,
                                      reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
        EXPECT_EQ(sent, static_cast<long long>(d.size()));
    }

private:
#ifdef _WIN32
    SOCKET m_socket;
#else
    int m_socket;
#endif
    sockaddr_in m_to{};
};

// Seven packets of PID 0x100 from counter first, their bytes numbered.
Bytes Datagram(unsigned first) {
    Bytes d;
    for (unsigned k = 0; k < 7; ++k) {
        Bytes p(188, static_cast<std::uint8_t>(first + k));
        p[0] = 0x47, p[1] = 0x01, p[2] = 0x00, p[3] = static_cast<std::uint8_t>(0x10 | ((first + k) & 15));
        d.insert(d.end(), p.begin(), p.end());
    }
    return d;
}

// The same, behind an RTP header (version 2, payload type 33) with sequence number sequence.
Bytes RtpDatagram(unsigned first, std::uint16_t sequence) {
    Bytes d = {0x80, 33, static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence), 0, 0, 0, 0,
               1, 2, 3, 4};
    const Bytes ts = Datagram(first);
    d.insert(d.end(), ts.begin(), ts.end());
    return d;
}

int ReadSome(int fd, std::uint8_t* buffer, unsigned size) {
#ifdef _WIN32
    return _read(fd, buffer, size);
#else
    return static_cast<int>(read(fd, buffer, size));
#endif
}

}  // namespace

TEST(UdpLoopback, DatagramsComeWholeAndInOrder) {
    const std::uint16_t port = OwnPort(0);
    CUdpInput input("udp://@127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(input.Port(), port);
    CSender sender(port);
    const Bytes first = Datagram(0), second = RtpDatagram(7, 500), small = {1, 2, 3};
    for (const Bytes* d : {&first, &second, &small}) sender.Send(*d);
    std::vector<std::uint8_t> buffer(65536);
    for (const Bytes* d : {&first, &second, &small}) {
        const std::size_t got = input.Receive(buffer.data(), buffer.size(), 2000);
        ASSERT_EQ(got, d->size());
        EXPECT_TRUE(std::equal(d->begin(), d->end(), buffer.begin()));
    }
    // A datagram larger than the buffer, cut to it; then nothing more to come.
    sender.Send(first);
    EXPECT_EQ(input.Receive(buffer.data(), 200, 2000), 200u);
    EXPECT_EQ(buffer[0], 0x47);
    EXPECT_EQ(input.Receive(buffer.data(), buffer.size(), 50), 0u);

    // The port is taken: a second receiver is refused, naming the address.
    try {
        CUdpInput again("udp://@127.0.0.1:" + std::to_string(port));
        ADD_FAILURE() << "a second receiver bound the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("udp://@127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
    }
}

// Plain and RTP-wrapped datagrams through the relay's thread and pipe: their packets in order,
// the RTP headers gone, a sequence number skipped counted as a loss.
TEST(UdpLoopback, TheRelayHandsOnThePackets) {
    const std::uint16_t port = OwnPort(1);
    CUdpRelay relay("udp://@127.0.0.1:" + std::to_string(port));
    CSender sender(port);
    sender.Send(RtpDatagram(0, 65535));
    sender.Send(RtpDatagram(7, 0));
    sender.Send(RtpDatagram(14, 2));  // 1 lost on the way
    std::vector<std::uint8_t> ts;
    std::uint8_t buffer[4096];
    while (ts.size() < 3 * 7 * 188) {
        const int n = ReadSome(relay.ReadEnd(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        ts.insert(ts.end(), buffer, buffer + n);
    }
    relay.Stop();
    EXPECT_EQ(ReadSome(relay.ReadEnd(), buffer, sizeof buffer), 0);  // the end of the stream
    EXPECT_EQ(relay.Datagrams(), 3u);
    EXPECT_EQ(relay.Lost(), 1u);
    EXPECT_TRUE(relay.Rtp());
    Bytes expected;
    for (unsigned first : {0u, 7u, 14u}) {
        const Bytes d = Datagram(first);
        expected.insert(expected.end(), d.begin(), d.end());
    }
    EXPECT_TRUE(ts == expected);
}
