// The live progress line on a terminal: percent, throughput and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "job/progress_sink.h"

// Progress nobody sees: pipes and --quiet.
struct CQuietProgress : ProgressSink {
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPos(std::int32_t) override {}
};

class CTerminalProgress : public ProgressSink {
public:
    // length: the input's size in bytes, to turn positions back into bytes.
    CTerminalProgress(std::FILE* out, std::string name, std::uint64_t length);

    void SetRange(std::int32_t low, std::int32_t high) override;
    void SetPos(std::int32_t pos) override;

    // Removes the line, leaving the cursor at the start of an empty one.
    void Clear();

private:
    void Draw(std::int32_t pos);

    std::FILE* m_out;
    std::string m_name;
    std::uint64_t m_length;
    std::int32_t m_high = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    bool m_bDrawn = false;
};

// Runs work(ProgressSink&): with the live line for name (length bytes long) when show,
// silently otherwise. The line is gone when it returns or throws.
template <class Work>
auto RunWithProgress(bool show, const std::string& name, std::uint64_t length, Work work) {
    if (!show) {
        CQuietProgress quiet;
        return work(quiet);
    }
    CTerminalProgress progress(stderr, name, length);
    try {
        auto result = work(progress);
        progress.Clear();
        return result;
    } catch (...) {
        progress.Clear();
        throw;
    }
}

// "1.5 MB", "230 MB/s" style figures.
std::string HumanBytes(double bytes);
