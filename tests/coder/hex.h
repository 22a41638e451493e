// Byte vectors written as hex text in the tests, e.g. Hex("7E 34 A4").
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    unsigned v;
    while (in >> std::hex >> v) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

template <typename It>
std::vector<std::uint8_t> Bytes(It begin, std::size_t n) {
    return std::vector<std::uint8_t>(begin, begin + n);
}
