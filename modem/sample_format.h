// The sample formats SDR transmitters read: interleaved I/Q, little-endian.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

enum class SampleFormat : int {
    kCf32 = 0,  // float32 pairs, full scale 1.0 (GNU Radio, SoapySDR CF32)
    kCs16 = 1,  // int16 pairs, full scale 32767 (PlutoSDR, LimeSDR, SoapySDR CS16)
    kCs8 = 2,   // int8 pairs, full scale 127 (HackRF, SoapySDR CS8)
};

inline constexpr SampleFormat kSampleFormats[] = {SampleFormat::kCf32, SampleFormat::kCs16, SampleFormat::kCs8};

// "cf32", "cs16", "cs8": the names of --samples.
const char* SampleFormatName(SampleFormat format);
std::optional<SampleFormat> ParseSampleFormat(std::string_view name);
// What the format is and which transmitters read it: "int8, HackRF".
const char* SampleFormatUse(SampleFormat format);
// Every name, between separator: "cf32|cs16|cs8".
std::string SampleFormatNames(const char* separator);

// The SigMF core:datatype: "cf32_le", "ci16_le", "ci8".
const char* SigmfDatatype(SampleFormat format);
std::optional<SampleFormat> SampleFormatFromSigmf(std::string_view datatype);

// Bytes of one complex sample (I and Q).
std::size_t BytesPerSample(SampleFormat format);

// The value of I or Q at full scale.
double FullScale(SampleFormat format);

// The largest back-off below full scale, in dB, at which a sample at full scale still rounds
// to a step of the format: beyond it every sample is zero. Unbounded (infinity) for cf32.
double MaxBackoffDb(SampleFormat format);
