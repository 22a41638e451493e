// The convolutional code's rates: the one table of their codes, names, fractions and
// puncturing patterns. Everything that names, parses or punctures a rate reads it here.
#pragma once

#include <string_view>

#include "coder/constants.h"

struct CodeRate {
    RateCode code;         // the byte the options carry
    const char* name;      // "3/4": how the command line, recordings and reports spell it
    unsigned numerator;    // useful bits ...
    unsigned denominator;  // ... per channel bits
    // One period of code bits X1 Y1 X2 Y2 ..., '1' for a bit sent, long enough that the sent
    // bits pair into whole symbols (I, Q): two of the standard's periods at 2/3.
    const char* pattern;

    // Input bits per pattern: the encoder sends whole patterns only.
    constexpr unsigned PatternBits() const {
        unsigned n = 0;
        while (pattern[n] != '\0') ++n;
        return n / 2;
    }
    constexpr bool Punctured() const { return numerator != 1; }
    constexpr double Fraction() const { return static_cast<double>(numerator) / denominator; }
    // Transport-stream bits a QPSK symbol carries: 2 x CR x 188/204. The channel's useful bit
    // rate is this times the symbol rate.
    constexpr double UsefulBitsPerSymbol() const {
        return 2 * Fraction() * static_cast<double>(kTsPacketSize) / static_cast<double>(kRsPacketSize);
    }
};

inline constexpr CodeRate kCodeRates[] = {
    {kRate1_2, "1/2", 1, 2, "11"},
    {kRate2_3, "2/3", 2, 3, "11011101"},        // I = X1 Y2 Y3, Q = Y1 X3 Y4
    {kRate3_4, "3/4", 3, 4, "110110"},          // I = X1 Y2, Q = Y1 X3
    {kRate5_6, "5/6", 5, 6, "1101100110"},      // I = X1 Y2 Y4, Q = Y1 X3 X5
    {kRate7_8, "7/8", 7, 8, "11010101100110"},  // I = X1 Y2 Y4 Y6, Q = Y1 Y3 X5 X7
};

// The row of a rate code; null for a code the table does not hold.
constexpr const CodeRate* FindCodeRate(RateCode code) {
    for (const CodeRate& r : kCodeRates)
        if (r.code == code) return &r;
    return nullptr;
}

// The row spelled name ("3/4"); null for anything else.
constexpr const CodeRate* CodeRateNamed(std::string_view name) {
    for (const CodeRate& r : kCodeRates)
        if (name == r.name) return &r;
    return nullptr;
}
