// The receiver as a job: a packed I/Q stream or a recording of samples in, the transport
// stream out, with the counts a user checks a link by.
#pragma once

#include "framework/file/file.h"
#include "job/conversion.h"
#include "job/recording.h"
#include "job/stream_decoder.h"
#include "job/verify.h"

// A packed I/Q stream (the converter's "IQ" output) from input to output; the range is the
// input's length when it is a regular file.
DecodeReport DecodePacked(CFile& input, const ConversionOptions& options, const TsSink& sink, ProgressSink& progress);

// A recording's samples from data through the matched filter into the decoder as soft
// decisions; the range is the data's length.
DecodeReport DecodeSamples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress);
