#include "modem/sample_format.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace {

struct FormatInfo {
    const char* name;
    const char* sigmf;
    const char* use;
    std::size_t bytes;
    double fullScale;
    bool integer;  // rounded to whole steps
};

// In the order of SampleFormat.
constexpr FormatInfo kFormats[] = {
    {"cf32", "cf32_le", "float", 8, 1.0, false},
    {"cs16", "ci16_le", "int16, PlutoSDR, LimeSDR", 4, 32767.0, true},
    {"cs8", "ci8", "int8, HackRF", 2, 127.0, true},
};
static_assert(std::size(kFormats) == std::size(kSampleFormats));

const FormatInfo& Info(SampleFormat format) { return kFormats[static_cast<int>(format)]; }

}  // namespace

const char* SampleFormatName(SampleFormat format) { return Info(format).name; }
const char* SampleFormatUse(SampleFormat format) { return Info(format).use; }
const char* SigmfDatatype(SampleFormat format) { return Info(format).sigmf; }
std::size_t BytesPerSample(SampleFormat format) { return Info(format).bytes; }
double FullScale(SampleFormat format) { return Info(format).fullScale; }

std::string SampleFormatNames(const char* separator) {
    std::string names;
    for (SampleFormat format : kSampleFormats)
        names += (names.empty() ? "" : separator) + std::string(SampleFormatName(format));
    return names;
}

double MaxBackoffDb(SampleFormat format) {
    const FormatInfo& info = Info(format);
    // Rounded to the nearest step, halves to even: a level of half a step or less gives 0.
    if (!info.integer) return std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(info.fullScale / 0.5);
}

std::optional<SampleFormat> ParseSampleFormat(std::string_view name) {
    for (SampleFormat format : kSampleFormats)
        if (name == SampleFormatName(format)) return format;
    return std::nullopt;
}

std::optional<SampleFormat> SampleFormatFromSigmf(std::string_view datatype) {
    for (SampleFormat format : kSampleFormats)
        if (datatype == SigmfDatatype(format)) return format;
    return std::nullopt;
}
