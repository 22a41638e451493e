// The raw sample formats radios record, converted to the receiver's working form: complex
// float pairs (I, Q) with full scale 1.0. Besides the transmit formats of modem/ there is
// the RTL-SDR's unsigned 8-bit, whose zero lies between two steps (127.5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "modem/sample_format.h"

enum class RawFormat : int { kCu8, kCs8, kCs16, kCf32 };

struct RawFormatInfo {
    RawFormat format;
    const char* name;   // "cu8": how --format spells it
    const char* sigmf;  // the SigMF core:datatype
    const char* use;    // which radios write it
    std::size_t bytes;  // one complex sample
};

inline constexpr RawFormatInfo kRawFormats[] = {
    {RawFormat::kCu8, "cu8", "cu8", "unsigned 8-bit, RTL-SDR", 2},
    {RawFormat::kCs8, "cs8", "ci8", "signed 8-bit, HackRF", 2},
    {RawFormat::kCs16, "cs16", "ci16_le", "signed 16-bit, PlutoSDR, LimeSDR", 4},
    {RawFormat::kCf32, "cf32", "cf32_le", "float, GNU Radio", 8},
};

const RawFormatInfo& InfoOf(RawFormat format);
// By --format name or by SigMF datatype; nothing for anything else.
std::optional<RawFormat> ParseRawFormat(std::string_view name);
std::optional<RawFormat> RawFormatFromSigmf(std::string_view datatype);
// The transmit formats are raw formats too.
RawFormat RawFormatOf(SampleFormat format);

// n whole samples of raw bytes (little-endian) to 2n floats.
void ConvertRaw(RawFormat format, const std::uint8_t* in, std::size_t samples, float* out);

// Raw bytes as they arrive from a pipe, a sample possibly split between reads.
class CRawConverter {
public:
    explicit CRawConverter(RawFormat format) : m_format(format), m_bytes(InfoOf(format).bytes) {}

    // Most samples a call with n bytes gives.
    std::size_t MaxSamples(std::size_t n) const { return (n + m_bytes - 1) / m_bytes; }
    // Converts the whole samples among the held bytes and the n new ones to out (room for
    // 2 * MaxSamples(n) floats); keeps an incomplete last sample; returns the samples written.
    std::size_t Convert(const std::uint8_t* in, std::size_t n, float* out);

    RawFormat Format() const { return m_format; }

private:
    RawFormat m_format;
    std::size_t m_bytes;
    std::uint8_t m_partial[8] = {};
    std::size_t m_held = 0;
};
