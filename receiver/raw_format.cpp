#include "receiver/raw_format.h"

#include <algorithm>
#include <cstring>

const RawFormatInfo& InfoOf(RawFormat format) { return kRawFormats[static_cast<int>(format)]; }

std::optional<RawFormat> ParseRawFormat(std::string_view name) {
    for (const RawFormatInfo& info : kRawFormats)
        if (name == info.name) return info.format;
    return std::nullopt;
}

std::optional<RawFormat> RawFormatFromSigmf(std::string_view datatype) {
    for (const RawFormatInfo& info : kRawFormats)
        if (datatype == info.sigmf) return info.format;
    return std::nullopt;
}

RawFormat RawFormatOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::kCs16:
        return RawFormat::kCs16;
    case SampleFormat::kCs8:
        return RawFormat::kCs8;
    case SampleFormat::kCf32:
        break;
    }
    return RawFormat::kCf32;
}

void ConvertRaw(RawFormat format, const std::uint8_t* in, std::size_t samples, float* out) {
    const std::size_t values = 2 * samples;
    switch (format) {
    case RawFormat::kCu8:
        for (std::size_t i = 0; i < values; ++i) out[i] = (static_cast<float>(in[i]) - 127.5f) * (1.0f / 127.5f);
        break;
    case RawFormat::kCs8:
        for (std::size_t i = 0; i < values; ++i)
            out[i] = static_cast<float>(static_cast<std::int8_t>(in[i])) * (1.0f / 127.0f);
        break;
    case RawFormat::kCs16:
        for (std::size_t i = 0; i < values; ++i) {
            std::int16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = static_cast<float>(v) * (1.0f / 32767.0f);
        }
        break;
    case RawFormat::kCf32:
        std::memcpy(out, in, 4 * values);
        break;
    }
}

std::size_t CRawConverter::Convert(const std::uint8_t* in, std::size_t n, float* out) {
    std::size_t written = 0;
    if (m_held != 0) {
        const std::size_t take = std::min(n, m_bytes - m_held);
        std::memcpy(m_partial + m_held, in, take);
        m_held += take;
        in += take;
        n -= take;
        if (m_held < m_bytes) return 0;
        ConvertRaw(m_format, m_partial, 1, out);
        m_held = 0;
        written = 1;
    }
    const std::size_t whole = n / m_bytes;
    ConvertRaw(m_format, in, whole, out + 2 * written);
    m_held = n - whole * m_bytes;
    std::memcpy(m_partial, in + whole * m_bytes, m_held);
    return written + whole;
}
