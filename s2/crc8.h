// The CRC-8 of DVB-S2's mode adaptation (x^8 + x^7 + x^6 + x^4 + x^2 + 1, register
// cleared, bits in from the first byte's MSB): over each BBHEADER, and over each user
// packet, whose value takes the next packet's sync byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kS2Crc8Polynomial = 0xD5;

std::uint8_t S2Crc8(const std::uint8_t* data, std::size_t n);
