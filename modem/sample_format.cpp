#include "modem/sample_format.h"

namespace {

struct FormatInfo {
    const char* name;
    const char* sigmf;
    std::size_t bytes;
    double fullScale;
};

constexpr FormatInfo kFormats[] = {
    {"cf32", "cf32_le", 8, 1.0},
    {"cs16", "ci16_le", 4, 32767.0},
    {"cs8", "ci8", 2, 127.0},
};

const FormatInfo& Info(SampleFormat format) { return kFormats[static_cast<int>(format)]; }

}  // namespace

const char* SampleFormatName(SampleFormat format) { return Info(format).name; }
const char* SigmfDatatype(SampleFormat format) { return Info(format).sigmf; }
std::size_t BytesPerSample(SampleFormat format) { return Info(format).bytes; }
double FullScale(SampleFormat format) { return Info(format).fullScale; }

std::optional<SampleFormat> ParseSampleFormat(std::string_view name) {
    for (int i = 0; i < 3; ++i)
        if (name == kFormats[i].name) return static_cast<SampleFormat>(i);
    return std::nullopt;
}

std::optional<SampleFormat> SampleFormatFromSigmf(std::string_view datatype) {
    for (int i = 0; i < 3; ++i)
        if (datatype == kFormats[i].sigmf) return static_cast<SampleFormat>(i);
    return std::nullopt;
}
