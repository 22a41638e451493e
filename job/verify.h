// A conversion checked by decoding what it wrote and comparing it with its input.
#pragma once

#include <cstdint>
#include <string>

#include "job/coding_options.h"

class ProgressSink;

// How many of a conversion's packets a decoder can recover from its I/Q output: those
// whose bytes have all been sent. The interleaver keeps the last eleven, and at 5/6 and 7/8
// the encoder may keep the last bits of the final byte in an incomplete puncturing period.
std::uint64_t PacketsReachingOutput(std::uint64_t packets, const ConversionOptions& options);

// What a check of a conversion found: the decoded I/Q output against the input it came from.
struct VerifyResult {
    std::uint64_t packets = 0;   // packets compared and equal
    std::uint64_t expected = 0;  // packets that can reach the output
    bool ok = false;
    std::uint64_t firstDifferent = 0;  // when not ok: the input's packet number (from 0)
    std::string problem;               // when not ok: what differs, for the message
};

// Decodes outputPath (the I/Q file, or a SigMF recording of samples, decoded as its metadata
// says) and compares it with the transport stream tsPath packet by packet (the sync byte
// always 0x47). The interleaver keeps the last eleven packets of a DVB-S conversion, so those
// are not expected; a DVB-S2 recording gives every packet back.
VerifyResult VerifyConversion(const std::string& tsPath, const std::string& outputPath,
                              const ConversionOptions& options, ProgressSink& progress);
