// SigMF metadata (sigmf.org) of a recording of baseband samples: what vardelin-convert
// writes next to FILE.sigmf-data, and what a receiver reads back to demodulate it.
//
// The core fields are the standard's; everything a DVB-S receiver needs beyond them lives
// in the "vardelin" namespace, declared in core:extensions:
//   vardelin:symbol_rate         symbols per second (absent when only sps was given)
//   vardelin:sps_numerator/_denominator   samples per symbol as a reduced fraction; 1/1: the
//                                symbols themselves, unshaped (the filter fields then unused)
//   vardelin:samples_per_symbol  the same as a number
//   vardelin:rolloff             the square-root raised-cosine roll-off
//   vardelin:filter_span         symbol periods the pulse is truncated to (|t| < span / 2)
//   vardelin:filter_delay        the sample at which the first symbol's peak falls
//   vardelin:code_rate           "1/2" ... "7/8"
//   vardelin:scrambled, vardelin:interleaved   energy dispersal and interleaver applied
//   vardelin:symbol_amplitude    a symbol's +-1 (DVB-S) or a symbol of magnitude 1 (DVB-S2)
//                                before the filter, relative to full scale
//   vardelin:rms_level           RMS of I (or Q) relative to full scale
//   vardelin:backoff_db          the back-off below the never-clipping full scale
//   vardelin:symbol_count, vardelin:sample_count
//   vardelin:standard            "DVB-S" or "DVB-S2"; absent: DVB-S
// and for DVB-S2, in place of the DVB-S coding fields:
//   vardelin:modulation          "QPSK", "8PSK", "16APSK", "32APSK"
//   vardelin:code_rate           "1/4" ... "9/10"
//   vardelin:frames              "normal" or "short"
//   vardelin:pilots              pilot blocks inserted
//   vardelin:pl_scrambling       the gold code n of the PL scrambling
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "job/coding_options.h"
#include "modem/sample_format.h"
#include "modem/srrc.h"
#include "s2/transmitter.h"

struct SigmfRecording {
    SampleFormat format = SampleFormat::kCf32;
    std::optional<double> sampleRate;  // core:sample_rate, when the rates are known
    std::string recorder;              // core:recorder: program and version
    std::string description;           // core:description

    std::optional<std::uint64_t> symbolRate;
    std::uint64_t spsNumerator = 4, spsDenominator = 1;
    double rolloff = kDefaultRolloff;
    int filterSpan = kSrrcSpanSymbols;
    std::uint64_t filterDelay = 0;
    ConversionOptions coding;  // vardelin:code_rate, vardelin:scrambled, vardelin:interleaved
    // A DVB-S2 recording's frames (its roll-off matches rolloff); empty for DVB-S.
    std::optional<S2TransmitterOptions> s2;
    double symbolAmplitude = 0;
    double rmsLevel = 0;
    double backoffDb = 0;
    std::uint64_t symbolCount = 0;
    std::uint64_t sampleCount = 0;
};

inline constexpr const char* kSigmfDataSuffix = ".sigmf-data";
inline constexpr const char* kSigmfMetaSuffix = ".sigmf-meta";
inline constexpr const char* kSigmfVersion = "1.0.0";

// The largest metadata read, and its deepest nesting: ours is a kilobyte, two levels deep,
// and anything past these would only cost memory.
inline constexpr std::size_t kSigmfMetaMaxBytes = std::size_t{4} << 20;
inline constexpr int kSigmfMetaMaxDepth = 32;

// The metadata as SigMF JSON text (UTF-8, ending with a newline).
std::string WriteSigmfMeta(const SigmfRecording& recording);

// Reads the metadata back. Throws std::runtime_error when the text is larger or nested
// deeper than the limits above or is not JSON, and naming the field when it lacks
// core:datatype or has a field of the wrong type or out of the range a decoder can use;
// fields of ours that are absent keep their defaults, so metadata from other programs reads
// as far as it goes.
SigmfRecording ReadSigmfMeta(std::string_view json);

// What any writer's metadata says that a receiver finding its own timing needs: the
// datatype as written, the sample rate and, when it is ours, the symbol rate. Limits and
// failures as ReadSigmfMeta, but no datatype is refused here.
struct SigmfCapture {
    std::string datatype;
    std::optional<double> sampleRate;  // core:sample_rate
    std::optional<double> symbolRate;  // vardelin:symbol_rate
    bool vardelin = false;             // written by our modulator: the timing fields are there
};
SigmfCapture ReadSigmfCapture(std::string_view json);
