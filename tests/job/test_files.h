// Scratch directories and whole-file helpers shared by the job and command-line tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "job/conversion.h"

using Bytes = std::vector<std::uint8_t>;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vardelin-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The names in dir, sorted.
inline std::vector<std::string> Files(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Random bytes with the 0x47 sync byte every 188 bytes, as a transport stream has.
inline Bytes RandomTs(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = i % 188 == 0 ? 0x47 : static_cast<std::uint8_t>(rng());
    return data;
}

// Every call a sink receives, in order: ranges as ('R', high), positions as ('P', pos).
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
