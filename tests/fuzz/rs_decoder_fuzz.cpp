// The RS decoder on arbitrary packets, held to the textbook decoder, and on codewords with up
// to eight byte errors, which it must give back exactly.
#include <algorithm>
#include <array>
#include <string>

#include "coder/constants.h"
#include "decoder/rs_decoder.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/reference/reference.h"

namespace {
using Packet = std::array<std::uint8_t, kRsPacketSize>;

std::string Describe(int fast, int slow) {
    return "the decoder returned " + std::to_string(fast) + ", the reference " + std::to_string(slow);
}
}  // namespace

int fuzz::RsDecoder(const std::uint8_t* data, std::size_t size) {
    CInput in(data, size);
    const std::uint8_t mode = in.Byte();
    const CRsDecoder decoder;
    Packet received{};
    if (mode & 1) {
        Packet sent{};
        for (std::size_t i = 0; i < kTsPacketSize; ++i) sent[i] = in.Byte();
        const auto check = reference::RsCheckBytes(sent.data());
        std::copy(check.begin(), check.end(), sent.begin() + kTsPacketSize);
        received = sent;
        for (int k = (mode >> 1) % 9; k > 0; --k) received[in.Word() % kRsPacketSize] ^= in.Byte();
        int errors = 0;
        for (std::size_t i = 0; i < kRsPacketSize; ++i) errors += received[i] != sent[i];
        Packet got = received;
        const int corrected = decoder.Decode(got.data());
        Require(corrected == errors && got == sent,
                "a codeword with " + std::to_string(errors) + " byte errors: " + Describe(corrected, errors));
        return 0;
    }
    for (auto& b : received) b = in.Byte();
    Packet fast = received, slow = received;
    const int corrected = decoder.Decode(fast.data());
    const int expected = reference::RsDecode(slow.data());
    Require(corrected == expected && fast == slow, Describe(corrected, expected));
    Require(corrected != CRsDecoder::kUncorrectable || fast == received, "an uncorrectable packet was changed");
    return 0;
}
