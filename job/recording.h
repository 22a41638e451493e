// A SigMF recording of baseband samples (vardelin-convert --samples), named by its
// .sigmf-meta or its .sigmf-data file, read back as what a decoder needs.
#pragma once

#include <optional>
#include <string>

#include "job/coding_options.h"
#include "modem/matched_filter.h"
#include "receiver/raw_format.h"
#include "s2/transmitter.h"

bool IsSigmfPath(const std::string& path);
// Such a path without its suffix: "a.ts" for "a.ts.sigmf-meta".
std::string SigmfStem(const std::string& path);

// Everything needed to decode a recording, from its metadata.
struct Recording {
    std::string metaPath, dataPath;
    ConversionOptions options;
    MatchedFilterConfig filter;
    std::optional<S2TransmitterOptions> s2;  // a DVB-S2 recording's frames
};

// Reads the metadata of the recording that path names; its coding with what said says over it
// (see Overridden). Failures: CFileException naming the metadata file; std::runtime_error
// naming the field that cannot be used.
Recording ReadRecording(const std::string& path, const ConversionOptions& said = {}, bool rateSaid = false);

// A recording from any writer, for the synchronising receiver: the samples' format and the
// rates its metadata gives. Failures as ReadRecording's; a datatype the receiver cannot
// read is named.
struct RadioRecording {
    std::string metaPath, dataPath;
    SampleFormat format = SampleFormat::kCf32;
    std::optional<double> sampleRate, symbolRate;
    bool ours = false;  // written by vardelin-convert: ReadRecording gives its timing
};
RadioRecording ReadRadioRecording(const std::string& path);
