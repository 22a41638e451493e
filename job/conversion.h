// One transport-stream file through the whole chain into its three outputs.
#pragma once

#include <cstdint>
#include <string>

#include "coder/constants.h"

struct ConversionOptions {
    bool scramble = true;
    bool interleave = true;
    RateCode rate = kRate1_2;
};

// Where a conversion reports its progress: a range 0..high, then positions in it.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetRange(std::int32_t low, std::int32_t high) = 0;
    virtual void SetPos(std::int32_t pos) = 0;
};

// Converts the file at path, writing path + "204", path + "_interleave" and path + "IQ".
// Failures leave by CFileException or CMemoryException; outputs written so far stay.
void RunConversion(const std::string& path, const ConversionOptions& options,
                   ProgressSink& progress);
