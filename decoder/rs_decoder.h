// RS(204,188, t = 8) decoder: the shortened RS(255,239) code of CRsParity, roots λ^0..λ^15.
#pragma once

#include <cstdint>

class CRsDecoder {
public:
    static constexpr int kUncorrectable = -1;

    // Corrects the 204-byte packet in place (byte 0 is the coefficient of x^203) and
    // returns the number of bytes changed, 0..8. When more errors than the code can
    // correct are detected, the packet is left as received and kUncorrectable returned.
    int Decode(std::uint8_t* packet) const;
    // Decode on two packets at once, results in corrected[0] and [1]: quicker than two calls.
    void DecodeTwo(std::uint8_t* first, std::uint8_t* second, int corrected[2]) const;

private:
    int Correct(std::uint8_t* packet) const;  // a packet known not to be a codeword
};
