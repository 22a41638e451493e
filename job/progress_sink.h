// Where a long job reports its progress: a range 0..high, then positions in it.
#pragma once

#include <cstdint>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetRange(std::int32_t low, std::int32_t high) = 0;
    virtual void SetPos(std::int32_t pos) = 0;
};
