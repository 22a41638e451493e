// A slow, bit-serial model of the DVB-S channel coder, written straight from the standard
// (ETSI EN 300 421) and sharing no code with coder/. Every fast path is held to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "coder/constants.h"

namespace reference {

// Product in GF(2^8), polynomial x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t GfMul(std::uint8_t a, std::uint8_t b);

// Check bytes of one 188-byte packet: the remainder of packet(x) * x^16 divided by g(x),
// computed by long division bit by bit; element 0 is the coefficient of x^15.
std::array<std::uint8_t, 16> RsCheckBytes(const std::uint8_t* packet);

// A textbook RS(204,188) decoder (Peterson-Gorenstein-Zierler: the error locator and then
// the error values from linear systems solved by elimination): corrects the 204-byte
// codeword in place and returns the number of bytes changed, or -1, leaving it untouched,
// when no error pattern of at most 8 bytes explains the syndromes.
int RsDecode(std::uint8_t* codeword);

// The randomisation bytes of one group, indexed by position in the 1504-byte group: the
// PRBS 1 + x^14 + x^15, loaded with 100101010000000 at the inverted sync byte, its first
// bit applied to the first bit (bit 7) of the byte after it. Position 0 (the inverted sync
// byte) gets none and holds 0; the generator runs on, unapplied, through the other syncs.
std::vector<std::uint8_t> DispersalSequence();

// One TS group (1504 bytes) to one RS block (1632 bytes).
void FrameGroup(const std::uint8_t* in, std::uint8_t* out, bool scramble);

// The interleaver as twelve FIFOs fed in turn, state carried across calls.
class Interleaver {
public:
    Interleaver();
    void Run(const std::uint8_t* in, std::uint8_t* out, std::size_t n);

private:
    std::deque<std::uint8_t> m_fifos[12];
    std::size_t m_branch = 0;
};

// Puncturing and the I/Q split of EN 300 421, one period of input bits to its symbols.
struct Puncture {
    int period;     // input bits per period
    const char* i;  // e.g. "X1Y2Y3": code bits sent on I, in time order
    const char* q;
};
Puncture PunctureFor(RateCode rate);  // std::invalid_argument for unknown codes

// One QPSK symbol: the I bit and the Q bit.
struct Symbol {
    std::uint8_t i, q;
};

// The convolutional encoder bit by bit (G1 = 171 octal gives X, G2 = 133 octal gives Y)
// and the puncturer with the standard's tables; state carried across calls.
class ConvEncoder {
public:
    explicit ConvEncoder(RateCode rate);
    // Appends the symbols completed by the bits of in, MSB first, in time order.
    void Encode(const std::uint8_t* in, std::size_t n, std::vector<Symbol>& symbols);

private:
    RateCode m_rate;
    unsigned m_shift = 0;                              // the last six input bits, newest in bit 0
    std::vector<std::uint8_t> m_pendingX, m_pendingY;  // code bits of an incomplete period
};

// Symbols four to a byte, I in the high bit of each pair, a last partial byte zero-padded.
std::vector<std::uint8_t> PackSymbols(const std::vector<Symbol>& symbols);

struct Outputs {
    std::vector<std::uint8_t> rs, interleaved, iq;
};

// The three outputs of a whole conversion of ts, as the converter must write them.
Outputs Convert(const std::vector<std::uint8_t>& ts, bool scramble, bool interleave, RateCode rate);

}  // namespace reference
