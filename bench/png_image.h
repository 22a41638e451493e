// The benchmarks' pictures for README: an RGB canvas with lines and a few characters,
// written as PNG (zlib for the compression, the rest here).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Rgb = std::array<std::uint8_t, 3>;

struct Image {
    int w, h;
    std::vector<std::uint8_t> rgb;
    Image(int width, int height);
    void Set(int x, int y, Rgb c);
    void Line(double x0, double y0, double x1, double y1, Rgb c);
    // Every other dash of `dash` pixels.
    void DashedLine(double x0, double y0, double x1, double y1, Rgb c, int dash = 6);
    // Digits, '/', '.', '-', 'e' and spaces in a 3 x 5 font, each pixel scale x scale, the
    // top left corner at (x, y); other characters are left blank.
    void Text(int x, int y, const std::string& text, Rgb c, int scale = 2);
};

// False when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);
