// Datagrams as a network hands them over, anything at all: each is a length (two bytes) and
// that many bytes. What the unwrapper gives must lie inside its datagram, be whole packets that
// start with a sync byte, and its counts only grow.
#include "tests/fuzz/fuzz_targets.h"
#include "ts/datagram.h"

int fuzz::Datagram(const std::uint8_t* data, std::size_t size) {
    CInput in(data, size);
    CDatagramUnwrapper unwrapper;
    std::uint64_t lost = 0, datagrams = 0;
    while (in.RestSize() != 0) {
        std::size_t length = in.Word() % 2048;
        if (length > in.RestSize()) length = in.RestSize();
        const std::uint8_t* datagram = in.Rest();
        for (std::size_t k = 0; k < length; ++k) in.Byte();
        std::size_t count = 0;
        const std::uint8_t* ts = unwrapper.Unwrap(datagram, length, count);
        if (count != 0) {
            Require(ts >= datagram && ts + count <= datagram + length, "packets outside the datagram");
            Require(count % 188 == 0, "not whole packets");
            for (std::size_t at = 0; at < count; at += 188) Require(ts[at] == 0x47, "a packet without its sync byte");
        }
        Require(unwrapper.Lost() >= lost && unwrapper.Datagrams() == datagrams + 1, "counts went back");
        lost = unwrapper.Lost();
        datagrams = unwrapper.Datagrams();
    }
    return 0;
}
