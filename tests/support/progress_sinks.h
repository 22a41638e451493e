// Progress sinks for tests of the jobs.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "job/progress_sink.h"

// Every call a sink receives, in order: ('L', low), ('R', high), positions as ('P', pos).
struct RecordingSink : ProgressSink {
    std::vector<std::pair<char, std::int64_t>> calls;
    void SetRange(std::int32_t low, std::int32_t high) override {
        calls.emplace_back('L', low);
        calls.emplace_back('R', high);
    }
    void SetPos(std::int32_t pos) override { calls.emplace_back('P', pos); }
};

struct NullSink : ProgressSink {
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPos(std::int32_t) override {}
};
