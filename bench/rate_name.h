// Benchmark names for the rate codes.
#pragma once

#include <string>

#include "coder/constants.h"

inline const RateCode kRates[] = {kRate1_2, kRate2_3, kRate3_4, kRate5_6, kRate7_8};

inline std::string RateName(RateCode rate) {
    switch (rate) {
    case kRate1_2: return "1/2";
    case kRate2_3: return "2/3";
    case kRate3_4: return "3/4";
    case kRate5_6: return "5/6";
    default: return "7/8";
    }
}
