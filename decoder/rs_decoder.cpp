// Syndromes by Horner's rule, Berlekamp-Massey for the error locator, Chien search over the
// 204 positions that exist in the shortened code, Forney for the error values.
#include "decoder/rs_decoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "coder/constants.h"
#include "coder/rs_parity.h"

namespace {

constexpr int kParity = static_cast<int>(kCheckBytes);
constexpr int kT = kParity / 2;
constexpr int kLength = static_cast<int>(kRsPacketSize);

struct GaloisTables {
    std::uint8_t exp[512];                  // exp[i] = λ^i, doubled so that sums of two logs need no modulo
    std::uint8_t log[256];                  // log[0] unused
    std::uint8_t mulByPower[kParity][256];  // mulByPower[j][a] = a λ^j, for the syndromes

    GaloisTables() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = static_cast<std::uint8_t>(x);
            log[x] = static_cast<std::uint8_t>(i);
            x <<= 1;
            if (x & 0x100) x ^= kGfPolynomial;
        }
        exp[510] = exp[0];
        exp[511] = exp[1];
        log[0] = 0;
        for (int j = 0; j < kParity; ++j) {
            mulByPower[j][0] = 0;
            for (int a = 1; a < 256; ++a) mulByPower[j][a] = exp[log[a] + j];
        }
    }

    std::uint8_t Mul(std::uint8_t a, std::uint8_t b) const { return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]]; }
    std::uint8_t Div(std::uint8_t a, std::uint8_t b) const {  // b != 0
        return a == 0 ? 0 : exp[log[a] + 255 - log[b]];
    }
};

const GaloisTables kGf;

// p(x) at x = λ^e, coefficients p[0] (constant) .. p[degree].
std::uint8_t EvaluateAtPower(const std::uint8_t* p, int degree, int e) {
    std::uint8_t sum = 0;
    for (int i = degree; i >= 0; --i)
        sum = static_cast<std::uint8_t>((sum == 0 ? 0 : kGf.exp[kGf.log[sum] + e]) ^ p[i]);
    return sum;
}

// Whether a packet is a codeword: its data coded again gives its parity. Most packets
// are, and this is several times quicker than the syndromes. The 16-byte register is held
// as two words (byte 0, sent first, lowest), so each step is a shift and two XORs.
struct ParityRows {
    std::uint64_t lo[256], hi[256];  // CRsParity's product rows as two little-endian words
    ParityRows() {
        for (int f = 0; f < 256; ++f) {
            std::memcpy(&lo[f], CRsParity::ProductRow(static_cast<std::uint8_t>(f)), 8);
            std::memcpy(&hi[f], CRsParity::ProductRow(static_cast<std::uint8_t>(f)) + 8, 8);
        }
    }
};
const ParityRows kRows;

// The register after the data of `count` packets coded side by side: each step waits for
// its table lookups, so two packets at once take little longer than one.
template <int count>
void ParityOf(const std::uint8_t* const* packets, std::uint8_t (*reg)[kParity]) {
    constexpr int kData = kLength - kParity;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t lo[count] = {}, hi[count] = {};
        for (int i = 0; i < kData; ++i) {
            for (int p = 0; p < count; ++p) {
                const std::uint8_t f = static_cast<std::uint8_t>(packets[p][i] ^ lo[p]);
                lo[p] = ((lo[p] >> 8) | (hi[p] << 56)) ^ kRows.lo[f];
                hi[p] = (hi[p] >> 8) ^ kRows.hi[f];
            }
        }
        for (int p = 0; p < count; ++p) {
            std::memcpy(reg[p], &lo[p], 8);
            std::memcpy(reg[p] + 8, &hi[p], 8);
        }
    } else {
        for (int p = 0; p < count; ++p) {
            std::memset(reg[p], 0, kParity);
            for (int i = 0; i < kData; ++i) CRsParity::RsStep(reg[p], packets[p][i]);
        }
    }
}

bool HasParity(const std::uint8_t* packet, const std::uint8_t* reg) {
    return std::memcmp(reg, packet + (kLength - kParity), kParity) == 0;
}

}  // namespace

int CRsDecoder::Decode(std::uint8_t* packet) const {
    const std::uint8_t* packets[1] = {packet};
    std::uint8_t reg[1][kParity];
    ParityOf<1>(packets, reg);
    return HasParity(packet, reg[0]) ? 0 : Correct(packet);
}

void CRsDecoder::DecodeTwo(std::uint8_t* first, std::uint8_t* second, int corrected[2]) const {
    const std::uint8_t* packets[2] = {first, second};
    std::uint8_t reg[2][kParity];
    ParityOf<2>(packets, reg);
    corrected[0] = HasParity(first, reg[0]) ? 0 : Correct(first);
    corrected[1] = HasParity(second, reg[1]) ? 0 : Correct(second);
}

int CRsDecoder::Correct(std::uint8_t* packet) const {
    std::uint8_t s[kParity] = {};
    for (int i = 0; i < kLength; ++i) {
        const std::uint8_t c = packet[i];
        for (int j = 0; j < kParity; ++j) s[j] = static_cast<std::uint8_t>(kGf.mulByPower[j][s[j]] ^ c);
    }
    std::uint8_t any = 0;
    for (int j = 0; j < kParity; ++j) any |= s[j];
    if (any == 0) return 0;

    // Berlekamp-Massey: the shortest register lambda that generates the syndromes.
    std::uint8_t lambda[kParity + 1] = {1};
    std::uint8_t prev[kParity + 1] = {1};
    int length = 0, shift = 1;
    std::uint8_t prevDiscrepancy = 1;
    for (int n = 0; n < kParity; ++n) {
        std::uint8_t d = s[n];
        for (int i = 1; i <= length; ++i) d ^= kGf.Mul(lambda[i], s[n - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        const std::uint8_t scale = kGf.Div(d, prevDiscrepancy);
        std::uint8_t saved[kParity + 1];
        std::memcpy(saved, lambda, sizeof lambda);
        for (int i = 0; i + shift <= kParity; ++i) lambda[i + shift] ^= kGf.Mul(scale, prev[i]);
        if (2 * length <= n) {
            length = n + 1 - length;
            std::memcpy(prev, saved, sizeof prev);
            prevDiscrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (length > kT) return kUncorrectable;

    // Chien search: byte i is the coefficient of x^(203 - i); it is in error when lambda
    // vanishes at the inverse of its locator λ^(203 - i).
    int positions[kT];
    int found = 0;
    for (int i = 0; i < kLength; ++i) {
        const int e = kLength - 1 - i;
        if (EvaluateAtPower(lambda, length, (255 - e) % 255) == 0) {
            if (found == length) return kUncorrectable;
            positions[found++] = i;
        }
    }
    if (found != length) return kUncorrectable;  // roots outside the shortened code

    // Forney, first root λ^0: value = X omega(1/X) / lambda'(1/X), omega = s lambda mod x^16.
    std::uint8_t omega[kParity] = {};
    for (int i = 0; i < kParity; ++i)
        for (int j = 0; j <= length && j <= i; ++j) omega[i] ^= kGf.Mul(s[i - j], lambda[j]);
    std::uint8_t derivative[kParity] = {};  // odd terms of lambda, one degree down
    for (int i = 1; i <= length; i += 2) derivative[i - 1] = lambda[i];

    std::uint8_t values[kT];
    for (int k = 0; k < found; ++k) {
        const int e = kLength - 1 - positions[k];
        const int inverse = (255 - e) % 255;
        const std::uint8_t num = EvaluateAtPower(omega, kParity - 1, inverse);
        const std::uint8_t den = EvaluateAtPower(derivative, length - 1, inverse);
        if (den == 0) return kUncorrectable;
        const std::uint8_t value = kGf.Mul(kGf.exp[e], kGf.Div(num, den));
        if (value == 0) return kUncorrectable;
        values[k] = value;
    }
    for (int k = 0; k < found; ++k) packet[positions[k]] ^= values[k];
    return found;
}
