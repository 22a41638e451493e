// A slow, bit-serial model of the DVB-S2 transmitter, written straight from the standard
// (ETSI EN 302 307-1): one bit per byte, polynomial long division, the LDPC parity
// equations as written, the interleaver as a matrix, the PLS code from its definition and
// the scrambling sequences by their recurrences. It shares with s2/ only the standard's
// tables (sizes, BCH polynomials, LDPC addresses, ring ratios and points), never an
// algorithm.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/modcod.h"

namespace reference {

using Bits = std::vector<std::uint8_t>;  // one bit per element, in the order sent

Bits BytesToBits(const std::uint8_t* bytes, std::size_t n);

// CRC-8, x^8 + x^7 + x^6 + x^4 + x^2 + 1, by long division of the bits.
std::uint8_t S2Crc8(const Bits& bits);

// Mode adaptation of a whole stream: each packet's sync byte replaced by the CRC-8 of the
// packet before it (0 for the first), the packets' bits cut into data fields of Kbch - 80
// bits, each behind its BBHEADER; with finish, the rest in one last frame padded with zeros.
// Unscrambled.
std::vector<Bits> S2BbFrames(const std::uint8_t* ts, std::size_t packets, int kbch, int rollOffField, bool finish);

// The BB scrambler: PRBS 1 + x^14 + x^15 from 100101010000000, added to every bit.
void S2BbScramble(Bits& frame);

// The BCH codeword: the message, then the remainder of m(x) x^(16t or 14t) by the product
// of g1..gt.
Bits S2BchEncode(const Bits& message, S2FrameSize size, int t);

// The LDPC codeword, from the address table by the standard's accumulation.
Bits S2LdpcEncode(const Bits& info, S2FrameSize size, S2CodeRate rate);

// Bit interleaving (columns written, rows read) and mapping, in double precision.
std::vector<std::complex<double>> S2Map(const Bits& frame, S2Constellation c, S2CodeRate rate);

// The PLHEADER's 90 bits: SOF and the scrambled PLS code.
Bits S2PlHeaderBits(int modcod, bool shortFrame, bool pilots);
// Rn(i) for the first n symbols after the header, gold code `code`.
std::vector<int> S2PlScrambling(std::uint32_t code, std::size_t n);
// A PLFRAME from its data symbols; modcod 0 with no data gives the dummy frame.
std::vector<std::complex<double>> S2PlFrame(const std::vector<std::complex<double>>& data, int modcod, bool shortFrame,
                                            bool pilots, std::uint32_t goldCode);

struct S2Config {
    S2FrameSize size;
    S2Constellation constellation;
    S2CodeRate rate;
    bool pilots;
    int rollOffField;  // 0: 0.35, 1: 0.25, 2: 0.20
    std::uint32_t goldCode;
};
// The whole chain, one PLFRAME's symbols per element.
std::vector<std::vector<std::complex<double>>> S2Transmit(const std::uint8_t* ts, std::size_t packets,
                                                          const S2Config& config, bool finish);

}  // namespace reference
