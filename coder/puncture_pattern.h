// The puncturing patterns of the punctured code rates: the one place they are written.
#pragma once

#include "constants.h"

// The code bits a punctured rate keeps of one period, X1 Y1 X2 Y2 ... in time order, '1'
// for kept; the symbols are the kept bits taken two by two (I, Q). Null for other codes.
constexpr const char* PuncturePattern(RateCode rate) {
    switch (rate) {
    case kRate2_3: return "11011101";        // I = X1 Y2 Y3, Q = Y1 X3 Y4
    case kRate3_4: return "110110";          // I = X1 Y2, Q = Y1 X3
    case kRate5_6: return "1101100110";      // I = X1 Y2 Y4, Q = Y1 X3 X5
    case kRate7_8: return "11010101100110";  // I = X1 Y2 Y4 Y6, Q = Y1 Y3 X5 X7
    default: return nullptr;
    }
}
