// Inner coder: the K = 7 convolutional code (G1 = 171, G2 = 133 octal), punctured to the
// selected rate, split into the I and Q bits of QPSK, and the packing of those symbols
// four to a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coder/code_rate.h"
#include "coder/constants.h"
#include "coder/conv_step.h"
#include "cpu/code_path.h"

struct CoderKernels;

// Two I/Q bytes from bits 7..0 of I and Q: I7 Q7 I6 Q6 I5 Q5 I4 Q4, then I3 Q3 ... I0 Q0.
struct IqPair {
    std::uint8_t first;
    std::uint8_t second;
};
IqPair PackIq(std::uint32_t i, std::uint32_t q);

class CConvEncoder {
public:
    // Every encoder starts from a zero register.
    explicit CConvEncoder(CodePath path = ActiveCodePath());

    // Shifts b in, most significant bit first, and returns the punctured I and Q bits it
    // completes. An unknown rate code delivers nothing and leaves the bits pending.
    EncodedBits EncodeByte(std::uint8_t b, RateCode rate);

    // Encodes n bytes and appends the delivered symbols, four to a byte in time order
    // (I in the high bit of each pair), to out; returns the number of whole bytes written.
    // Symbols that do not fill a byte stay pending for the next call or FlushIq.
    // out must hold IqCapacity(n) bytes. At rate 1/2 from a fresh encoder this is exactly
    // PackIq of every EncodeByte result.
    std::size_t EncodeIq(const std::uint8_t* in, std::size_t n, RateCode rate, std::uint8_t* out);

    // Room EncodeIq may need for n bytes: 2n + 2 while every call used a known rate code;
    // bits left pending by unknown rate codes come out with the next known one.
    std::size_t IqCapacity(std::size_t n) const { return 2 * n + 2 + m_state.p / 4; }

    // Writes the pending symbols as a last byte, unused pairs zero; returns 0 or 1.
    std::size_t FlushIq(std::uint8_t* out);

    const ConvState& State() const { return m_state; }

private:
    ConvState m_state;
    const CoderKernels* m_kernels;
};

// True for the rate codes the encoder knows.
constexpr bool IsKnownRate(RateCode rate) { return FindCodeRate(rate) != nullptr; }
