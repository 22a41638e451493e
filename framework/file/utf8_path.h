// std::filesystem paths for the file layer's UTF-8 names and back: the same bytes on Linux,
// and whole names on Windows, where a narrow string would pass through the ANSI code page.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8String(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
