// Transport-stream packets out of datagrams, written out by hand: plain and RTP-wrapped,
// losses counted by RTP's sequence numbers or by the packets' continuity counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/net/udp_input.h"
#include "ts/datagram.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Packet(unsigned pid, unsigned cc, std::uint8_t fill) {
    Bytes p(188, fill);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(pid >> 8);
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>(0x10 | (cc & 15));
    return p;
}

// Seven packets of PID 0x100 from counter first, then `extra` bytes of anything.
Bytes Datagram(unsigned first, std::size_t extra = 0) {
    Bytes d;
    for (unsigned k = 0; k < 7; ++k) {
        const Bytes p = Packet(0x100, first + k, static_cast<std::uint8_t>(first + k));
        d.insert(d.end(), p.begin(), p.end());
    }
    d.insert(d.end(), extra, 0xAA);
    return d;
}

// RTP version 2, payload type 33, with csrcs sources listed and an extension of extWords.
Bytes Rtp(std::uint16_t sequence, const Bytes& payload, unsigned csrcs = 0, unsigned extWords = 0) {
    const std::size_t header = 12 + 4 * csrcs + (extWords ? 4 + 4 * extWords : 0);
    Bytes d(header + payload.size(), 0x11);
    d[0] = static_cast<std::uint8_t>(0x80 | (extWords ? 0x10 : 0) | csrcs);
    d[1] = 33;
    d[2] = static_cast<std::uint8_t>(sequence >> 8);
    d[3] = static_cast<std::uint8_t>(sequence);
    if (extWords) {
        const std::size_t at = 12 + 4 * csrcs;
        d[at] = 0xBE, d[at + 1] = 0xDE, d[at + 2] = 0, d[at + 3] = static_cast<std::uint8_t>(extWords);
    }
    std::copy(payload.begin(), payload.end(), d.begin() + static_cast<std::ptrdiff_t>(header));
    return d;
}

TEST(Datagram, PlainPacketsAndLossesByTheirCounters) {
    CDatagramUnwrapper u;
    std::size_t count = 0;
    const Bytes a = Datagram(0, 5);
    const std::uint8_t* ts = u.Unwrap(a.data(), a.size(), count);
    ASSERT_EQ(count, 7 * 188u);  // the cut bytes after the last whole packet are not TS
    EXPECT_EQ(ts, a.data());
    EXPECT_FALSE(u.Rtp());
    const Bytes b = Datagram(7), lostOne = Datagram(21), repeat = Datagram(27);
    u.Unwrap(b.data(), b.size(), count);
    EXPECT_EQ(u.Lost(), 0u);
    u.Unwrap(lostOne.data(), lostOne.size(), count);  // 14..20 never came
    EXPECT_EQ(u.Lost(), 1u);
    u.Unwrap(repeat.data(), repeat.size(), count);  // 27 repeats the last one's counter: allowed
    EXPECT_EQ(u.Lost(), 1u);
    Bytes broken = Datagram(28);  // its third packet lost its sync byte: the rest is no stream
    broken[2 * 188] = 0x00;
    EXPECT_EQ(u.Unwrap(broken.data(), broken.size(), count), broken.data());
    EXPECT_EQ(count, 2 * 188u);
    const Bytes junk(100, 0x00);
    EXPECT_EQ(u.Unwrap(junk.data(), junk.size(), count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(u.Rejected(), 1u);
    EXPECT_EQ(u.Datagrams(), 6u);
}

TEST(Datagram, RtpHeadersAndLossesBySequence) {
    CDatagramUnwrapper u;
    std::size_t count = 0;
    const Bytes payload = Datagram(0);
    const Bytes first = Rtp(65534, payload), withSources = Rtp(65535, payload, 2, 3), after = Rtp(2, payload),
                late = Rtp(1, payload);
    const std::uint8_t* ts = u.Unwrap(first.data(), first.size(), count);
    EXPECT_EQ(ts, first.data() + 12);
    EXPECT_EQ(count, 7 * 188u);
    EXPECT_TRUE(u.Rtp());
    ts = u.Unwrap(withSources.data(), withSources.size(), count);
    EXPECT_EQ(ts, withSources.data() + 12 + 8 + 4 + 12);
    EXPECT_EQ(count, 7 * 188u);
    u.Unwrap(after.data(), after.size(), count);  // across the wrap: 0 and 1 lost
    EXPECT_EQ(u.Lost(), 2u);
    u.Unwrap(late.data(), late.size(), count);  // a late one is no further loss
    EXPECT_EQ(u.Lost(), 2u);
    Bytes otherType = Rtp(3, payload);
    otherType[1] = 96;
    EXPECT_EQ(u.Unwrap(otherType.data(), otherType.size(), count), nullptr);
}

TEST(UdpAddress, Forms) {
    struct Case {
        const char* text;
        const char* host;
        unsigned port;
    } const good[] = {{"udp://@:5004", "", 5004},
                      {"udp://:1234", "", 1234},
                      {"udp://127.0.0.1:5004", "127.0.0.1", 5004},
                      {"udp://@239.0.0.1:5004?pkt_size=1316", "239.0.0.1", 5004},
                      {"rtp://239.1.2.3:5000", "239.1.2.3", 5000},
                      {"udp://[ff02::1]:5004", "ff02::1", 5004}};
    for (const Case& c : good) {
        std::string error;
        const auto e = ParseUdpAddress(c.text, error);
        ASSERT_TRUE(e.has_value()) << c.text << ": " << error;
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port);
    }
    for (const char* bad : {"udp://@", "udp://host", "udp://@:0", "udp://@:70000", "udp://@:50x", "http://a:1", "file.ts"}) {
        std::string error;
        EXPECT_FALSE(ParseUdpAddress(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
