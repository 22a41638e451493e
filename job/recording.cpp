#include "job/recording.h"

#include <cstring>
#include <stdexcept>

#include "framework/file/file.h"
#include "job/sigmf.h"

namespace {

bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The metadata's text; past the size the reader parses, no more is read (the reader
// refuses it).
std::string ReadMetadata(const std::string& path) {
    CFile file;
    file.Open(path, CFile::modeRead | CFile::shareDenyNone);
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const std::size_t got = file.Read(buffer, sizeof buffer);
        text.append(buffer, got);
        if (got < sizeof buffer || text.size() > kSigmfMetaMaxBytes) return text;
    }
}

}  // namespace

bool IsSigmfPath(const std::string& path) {
    return EndsWith(path, kSigmfMetaSuffix) || EndsWith(path, kSigmfDataSuffix);
}

std::string SigmfStem(const std::string& path) {
    return path.substr(
        0, path.size() - std::strlen(EndsWith(path, kSigmfMetaSuffix) ? kSigmfMetaSuffix : kSigmfDataSuffix));
}

namespace {
template <class R>
R Named(const std::string& path) {
    const std::string stem = SigmfStem(path);
    R r;
    r.metaPath = stem + kSigmfMetaSuffix;
    r.dataPath = stem + kSigmfDataSuffix;
    return r;
}
}  // namespace

Recording ReadRecording(const std::string& path, const ConversionOptions& said, bool rateSaid) {
    Recording r = Named<Recording>(path);
    const SigmfRecording meta = ReadSigmfMeta(ReadMetadata(r.metaPath));
    r.options = Overridden(meta.coding, said, rateSaid);
    r.filter.format = meta.format;
    r.filter.up = meta.spsNumerator;
    r.filter.down = meta.spsDenominator;
    r.filter.rolloff = meta.rolloff;
    r.filter.span = meta.filterSpan;
    r.filter.delay = meta.filterDelay;
    r.filter.symbolAmplitude = meta.symbolAmplitude;
    r.filter.symbols = meta.symbolCount;
    r.s2 = meta.s2;
    // One sample per symbol: the symbols themselves, read as they are (DVB-S2's decoder does;
    // DVB-S's reads soft decisions from the matched filter only).
    if (r.filter.up == r.filter.down) {
        if (!r.s2)
            throw std::runtime_error("SigMF metadata: a DVB-S recording of unshaped symbols (1 sample per symbol) "
                                     "is not read back; write it with 2 or more samples per symbol");
        return r;
    }
    try {
        CMatchedFilter check(r.filter);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("SigMF metadata: ") + e.what());
    }
    return r;
}

RadioRecording ReadRadioRecording(const std::string& path) {
    RadioRecording r = Named<RadioRecording>(path);
    const SigmfCapture capture = ReadSigmfCapture(ReadMetadata(r.metaPath));
    const auto format = SampleFormatFromSigmf(capture.datatype, FormatSet::kAll);
    if (!format)
        throw std::runtime_error("SigMF metadata: core:datatype '" + capture.datatype +
                                 "' is not one of cu8, ci8, ci16_le, cf32_le");
    r.format = *format;
    r.sampleRate = capture.sampleRate;
    r.symbolRate = capture.symbolRate;
    r.ours = capture.vardelin;
    return r;
}
