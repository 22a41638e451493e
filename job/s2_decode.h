// A DVB-S2 recording of ours decoded at its known timing: symbol 0 starts the first
// PLFRAME. Samples through the matched filter (or, one sample per symbol, as they are), one
// PLFRAME at a time into CS2FrameDecoder, the packets out to the sink.
#pragma once

#include <cstdint>
#include <string>

#include "framework/file/file.h"
#include "job/recording.h"
#include "s2/frame_decoder.h"
#include "decoder/stream_decoder.h"

class ProgressSink;

struct S2DecodeResult {
    S2DecodeCounts counts;
    std::uint64_t symbols = 0;  // read from the recording
    // "" when the recording ends where a frame ends and holds every symbol it counts; else
    // what is missing, in words. The packets decoded before are written all the same.
    std::string shortfall;
};

// The recording's s2 options say the gold code; its MODCODs are read from each PLHEADER.
// The range is the data's length.
S2DecodeResult DecodeS2Samples(CFile& data, const Recording& recording, const TsSink& sink, ProgressSink& progress);

// One line for the user: frames and MODCODs seen, dummy frames, LDPC iterations, BCH
// corrections and failures, packets and CRC errors, Es/N0.
std::string S2DecodeSummary(const S2DecodeResult& result);
