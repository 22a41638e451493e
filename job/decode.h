// The receiver as a job: a packed I/Q stream or a recording of samples in, the transport
// stream out, with the counts a user checks a link by.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/file/file.h"
#include "job/conversion.h"
#include "receiver/sample_receiver.h"
#include "job/recording.h"
#include "decoder/stream_decoder.h"
#include "job/verify.h"

// What a decode found; for an input that ends before its own end (a file cut short), what is
// missing, in words ("" when it is whole). The packets decoded before the cut are written all
// the same.
struct DecodeResult {
    DecodeReport report;
    std::string shortfall;
};

// A packed I/Q stream (the converter's "IQ" output) from input to output; the range is the
// input's length when it is a regular file. A stream is whole when it ends where a conversion
// of whole groups of eight packets ends.
DecodeResult DecodePacked(CFile& input, const ConversionOptions& options, const TsSink& sink, ProgressSink& progress);

// A recording's samples from data through the matched filter into the decoder as soft
// decisions; the range is the data's length. A recording is whole when its samples give every
// symbol its metadata counts.
DecodeResult DecodeSamples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress);

// The length of the I/Q stream a conversion of groups whole groups writes at this rate: only
// whole puncturing periods are sent, the last symbols padded to a byte.
std::uint64_t PackedBytesOfGroups(std::uint64_t groups, RateCode rate);

// A radio's samples (raw, or a recording's data) through the synchronising receiver. A
// pipe's samples are decoded as they arrive. watch, when given, is called after each read
// with the receiver, for a report while it runs. Returns whether the receiver was clean
// (CSampleReceiver::Clean); report and signal hold what it found.
// The symbol rate is either given (and then corrected when the signal's own is found a
// little off it) or found from the first samples (--symbol-rate auto: config.symbolRate is
// not read).
enum class RateSource { kGiven, kFind };
struct ReceiveResult {
    ReceiveReport report;
    ReceiverStatus signal;
    bool clean = false;
    std::vector<std::uint64_t> lossSamples;  // where the stream was lost (CSampleReceiver::LossSamples)
    double symbolRate = 0;  // received at; 0 when none was found
    bool rateFound = false;  // the rate received at is the one found, not the one given
};
using ReceiveWatch = std::function<void(const CSampleReceiver& receiver, std::uint64_t bytesRead)>;
ReceiveResult ReceiveSamples(CFile& input, SampleFormat format, ReceiverConfig config,
                             const ReceiveOptions& options, const TsSink& sink, ProgressSink& progress,
                             const ReceiveWatch& watch = {}, RateSource rateSource = RateSource::kGiven);
