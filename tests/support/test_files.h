// Scratch folders, whole-file reads and writes and transport-stream makers, shared by the
// job, command-line, file-layer and desktop tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/file/utf8_path.h"

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary one, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        std::random_device random;
        for (int attempt = 0; m_path.empty(); ++attempt) {
            if (attempt == 100) throw std::runtime_error("no fresh temporary folder");
            char name[32];
            std::snprintf(name, sizeof name, "vardelin-test-%08x", static_cast<unsigned>(random()));
            const auto path = std::filesystem::temp_directory_path() / name;
            if (std::filesystem::create_directory(path)) m_path = path;
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "vardelin-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of name in the folder, both in UTF-8 as the file layer takes them.
    std::string operator/(const std::string& name) const { return Utf8String(m_path / Utf8Path(name)); }

    // The names in the folder, sorted (hidden ones too).
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Whether anything has that name, a dangling link included.
inline bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// length bytes of 188-byte packets: the 0x47 sync byte, then bytes repeatable from the seed.
inline Bytes MakeTs(std::size_t length, unsigned seed = 1) {
    std::mt19937 rng(seed);
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = i % 188 == 0 ? 0x47 : static_cast<std::uint8_t>(rng());
    return data;
}
