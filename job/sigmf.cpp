/*
 * Writes and reads the SigMF metadata of a recording. WriteSigmfMeta builds one global object of
 * core: and vardelin: keys and a single capture, and ReadSigmfMeta takes them back. ParseGlobal
 * bounds size and nesting before anything is read. Each Read helper leaves a field's default when
 * its key is absent, and otherwise checks type and range, throwing std::runtime_error that names
 * the key. ReadSigmfMeta refuses whatever the decoders could not use, while ReadSigmfCapture takes
 * only the few fields any capture may carry.
 */
#include "job/sigmf.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

#include "coder/code_rate.h"
#include "modem/matched_filter.h"
#include "modem/modulator.h"

namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const char* key, const std::string& problem) {
    // Messages read like "SigMF metadata: vardelin:pilots has the wrong type".
    throw std::runtime_error(std::string("SigMF metadata: ") + key + " " + problem);
}

template <typename T>
void ReadField(const json& object, const char* key, T& into) {
    const auto it = object.find(key);
    // An absent key leaves into as it was, so callers set defaults first.
    if (it == object.end()) return;
    try {
        // get<T> throws json::exception on a value it cannot convert; that becomes a refusal
        // naming the key.
        into = it->get<T>();
    } catch (const json::exception&) {
        Refuse(key, "has the wrong type");
    }
}

// A whole number from lo to hi. Checked on the JSON value itself, before any conversion:
// -1 must not become 2^64 - 1, nor 1e300 reach an integer.
template <typename T>
void ReadWhole(const json& object, const char* key, T& into, std::uint64_t lo, std::uint64_t hi) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    const auto range = [&] {
        return "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    };
    std::uint64_t value = 0;
    // A parsed non-negative integer is unsigned in nlohmann::json, so this branch takes 3 and the
    // float branch takes 3.0; 2.5 and -1.0 are refused there.
    if (it->is_number_unsigned()) {
        value = it->get<std::uint64_t>();
    } else if (it->is_number_float()) {
        // The condition is negated as a whole, so a NaN, false in every comparison, is refused as
        // well.
        const double d = it->get<double>();
        // 2^64 is exact as a double; below it, and whole, the cast is defined.
        if (!(d >= 0 && d < 18446744073709551616.0 && d == std::floor(d))) Refuse(key, range());
        value = static_cast<std::uint64_t>(d);
    } else if (it->is_number_integer()) {
        Refuse(key, range());  // a negative one: unsigned ones are above
    } else {
        Refuse(key, "has the wrong type");
    }
    // The range is checked in std::uint64_t before narrowing to T, so hi must fit T.
    if (value < lo || value > hi) Refuse(key, range());
    into = static_cast<T>(value);
}

// A finite number from lo to hi.
void ReadReal(const json& object, const char* key, double& into, double lo, double hi) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    // Integers count as numbers here, so 48000 is taken as 48000.0.
    if (!it->is_number()) Refuse(key, "has the wrong type");
    const double value = it->get<double>();
    // The negated test refuses NaN too; lo and hi print as JSON numbers, e.g. 1e-3 as 0.001.
    if (!(value >= lo && value <= hi))
        Refuse(key, "must be a number from " + json(lo).dump() + " to " + json(hi).dump());
    into = value;
}

// Counts and rates far beyond any recording, yet small enough for the arithmetic on them.
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 62;
// A whole number as a double, so ReadSigmfMeta's cast of it for the symbol rate bound is exact.
constexpr double kMaxRate = 1e15;  // samples or symbols per second
constexpr double kMaxLevel = 1e6;  // levels and back-off, only reported

}  // namespace

std::string WriteSigmfMeta(const SigmfRecording& r) {
    // Each key ReadSigmfMeta reads is written here, the two rates only when known;
    // samples_per_symbol is for other readers, since ReadSigmfMeta uses the numerator and the
    // denominator.
    json global = {
        {"core:datatype", SigmfDatatype(r.format)},
        {"core:version", kSigmfVersion},
        {"core:recorder", r.recorder},
        {"core:description", r.description},
        {"core:extensions", json::array({{{"name", "vardelin"}, {"version", "1.0.0"}, {"optional", true}}})},
        {"vardelin:sps_numerator", r.spsNumerator},
        {"vardelin:sps_denominator", r.spsDenominator},
        {"vardelin:samples_per_symbol", static_cast<double>(r.spsNumerator) / static_cast<double>(r.spsDenominator)},
        {"vardelin:rolloff", r.rolloff},
        {"vardelin:filter_span", r.filterSpan},
        {"vardelin:filter_delay", r.filterDelay},
        {"vardelin:symbol_amplitude", r.symbolAmplitude},
        {"vardelin:rms_level", r.rmsLevel},
        {"vardelin:backoff_db", r.backoffDb},
        {"vardelin:symbol_count", r.symbolCount},
        {"vardelin:sample_count", r.sampleCount},
    };
    // A DVB-S2 recording carries its frame parameters by name, which ReadNamed looks up again on
    // reading; a DVB-S one carries its code rate's name and two flags.
    if (r.s2) {
        global["vardelin:standard"] = "DVB-S2";
        global["vardelin:modulation"] = S2ConstellationName(r.s2->constellation);
        global["vardelin:code_rate"] = S2RateInfo(r.s2->rate).name;
        global["vardelin:frames"] = S2FrameSizeName(r.s2->frameSize);
        global["vardelin:pilots"] = r.s2->pilots;
        global["vardelin:pl_scrambling"] = r.s2->goldCode;
    } else {
        global["vardelin:standard"] = "DVB-S";
        global["vardelin:code_rate"] = FindCodeRate(r.coding.rate)->name;
        global["vardelin:scrambled"] = r.coding.scramble;
        global["vardelin:interleaved"] = r.coding.interleave;
    }
    // Unset rates are left out, so a reader finds them absent rather than 0.
    if (r.sampleRate) global["core:sample_rate"] = *r.sampleRate;
    if (r.symbolRate) global["vardelin:symbol_rate"] = *r.symbolRate;
    const json meta = {
        {"global", global},
        {"captures", json::array({{{"core:sample_start", 0}}})},
        {"annotations", json::array()},
    };
    return meta.dump(2) + "\n";
}

namespace {

// The global object, parsed within the limits.
json ParseGlobal(std::string_view text) {
    // Checked before parsing, so oversized text is never parsed; the limit is printed in MiB,
    // kSigmfMetaMaxBytes >> 20.
    if (text.size() > kSigmfMetaMaxBytes)
        throw std::runtime_error("SigMF metadata larger than " + std::to_string(kSigmfMetaMaxBytes >> 20) + " MiB");
    // The depth is checked as the parser meets each level, before it builds it.
    const json::parser_callback_t depthLimit = [](int depth, json::parse_event_t event, json&) {
        // The std::runtime_error thrown here is not a json::exception, so it passes the catch
        // below with its own message.
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kSigmfMetaMaxDepth)
            throw std::runtime_error("SigMF metadata nested deeper than " + std::to_string(kSigmfMetaMaxDepth) +
                                     " levels");
        return true;
    };
    json meta;
    try {
        meta = json::parse(text, depthLimit);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("SigMF metadata is not valid JSON: ") + e.what());
    }
    // contains is tested before meta["global"], so the operator never adds a key.
    if (!meta.is_object() || !meta.contains("global") || !meta["global"].is_object())
        throw std::runtime_error("SigMF metadata: no global object");
    return meta["global"];
}

// A name field that must be there and be one of a set.
template <typename T, typename Lookup>
T ReadNamed(const json& g, const char* key, Lookup lookup, const char* what) {
    // The key must be present and hold a string, which ReadField enforces; an unknown name gives
    // e.g. "SigMF metadata: vardelin:frames 'long' is not normal or short".
    if (!g.contains(key)) Refuse(key, "is missing from a DVB-S2 recording");
    std::string name;
    ReadField(g, key, name);
    const std::optional<T> value = lookup(name);
    if (!value) throw std::runtime_error(std::string("SigMF metadata: ") + key + " '" + name + "' is not " + what);
    return *value;
}

S2TransmitterOptions ReadS2Frames(const json& g, double rolloff) {
    S2TransmitterOptions o;
    o.constellation = ReadNamed<S2Constellation>(g, "vardelin:modulation", S2ConstellationNamed,
                                                 "QPSK, 8PSK, 16APSK or 32APSK");
    o.rate = ReadNamed<S2CodeRate>(g, "vardelin:code_rate", S2CodeRateNamed, "a DVB-S2 code rate");
    o.frameSize = ReadNamed<S2FrameSize>(g, "vardelin:frames", S2FrameSizeNamed, "normal or short");
    // pilots is optional and keeps whatever S2TransmitterOptions starts with when absent.
    ReadField(g, "vardelin:pilots", o.pilots);
    ReadWhole(g, "vardelin:pl_scrambling", o.goldCode, 0, kS2GoldCodes - 1);
    // The rolloff ReadReal already checked; only the DVB-S2 values map to an S2RollOff.
    const std::optional<S2RollOff> rollOff = S2RollOffOf(rolloff);
    if (!rollOff) Refuse("vardelin:rolloff", "must be 0.35, 0.25 or 0.2 for DVB-S2");
    o.rollOff = *rollOff;
    try {
        // Built only to check that size, constellation, rate and pilots go together; the result is
        // discarded, and its std::invalid_argument becomes a metadata error.
        MakeS2FrameParams(o.frameSize, o.constellation, o.rate, o.pilots);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("SigMF metadata: ") + e.what());
    }
    return o;
}

}  // namespace

SigmfRecording ReadSigmfMeta(std::string_view text) {
    const json g = ParseGlobal(text);
    std::string datatype;
    ReadField(g, "core:datatype", datatype);
    // An unknown datatype is refused before any other field is read.
    const auto format = SampleFormatFromSigmf(datatype);
    if (!format)
        throw std::runtime_error("SigMF metadata: core:datatype '" + datatype +
                                 "' is not one of cf32_le, ci16_le, ci8");
    SigmfRecording r;
    r.format = *format;
    // The optional is set only when the key is present, and then it must lie from 0.001 to 1e15.
    if (g.contains("core:sample_rate")) {
        double rate = 0;
        ReadReal(g, "core:sample_rate", rate, 1e-3, kMaxRate);
        r.sampleRate = rate;
    }
    if (g.contains("vardelin:symbol_rate")) {
        std::uint64_t rate = 0;
        // Here the symbol rate must be a whole number of Bd, from 1 to 1000000000000000, unlike
        // ReadSigmfCapture's.
        ReadWhole(g, "vardelin:symbol_rate", rate, 1, static_cast<std::uint64_t>(kMaxRate));
        r.symbolRate = rate;
    }
    ReadField(g, "core:recorder", r.recorder);
    ReadField(g, "core:description", r.description);
    ReadWhole(g, "vardelin:sps_numerator", r.spsNumerator, 1, kMaxSampleTiming);
    ReadWhole(g, "vardelin:sps_denominator", r.spsDenominator, 1, kMaxSampleTiming);
    // One sample per symbol is a recording of the symbols themselves, unshaped; shaped ones
    // need what the matched filter takes.
    const bool unshaped = r.spsNumerator == r.spsDenominator;
    // Checked by multiplication rather than division: 5 / 2 is 2.5 samples per symbol, tested as 5
    // against twice the minimum and twice the maximum. Any equal pair, such as 3 / 3, counts as
    // unshaped and skips the bounds.
    if (!unshaped && (r.spsNumerator < kMinSamplesPerSymbol * r.spsDenominator ||
                      r.spsNumerator > kMaxSamplesPerSymbol * r.spsDenominator))
        Refuse("vardelin:sps_numerator", "/ vardelin:sps_denominator must be 1 (unshaped symbols) or from " +
                                             std::to_string(kMinSamplesPerSymbol) + " to " +
                                             std::to_string(kMaxSamplesPerSymbol) + " samples per symbol");
    // Read before the standard, since ReadS2Frames takes it for the DVB-S2 roll-off.
    ReadReal(g, "vardelin:rolloff", r.rolloff, kMinRolloff, kMaxRolloff);
    ReadWhole(g, "vardelin:filter_span", r.filterSpan, kMinFilterSpan, kMaxFilterSpan);
    if (r.filterSpan % 2 != 0) Refuse("vardelin:filter_span", "must be even");
    ReadWhole(g, "vardelin:filter_delay", r.filterDelay, 0, kMaxSampleTiming);
    // An absent vardelin:standard reads as DVB-S.
    std::string standard = "DVB-S";
    ReadField(g, "vardelin:standard", standard);
    if (standard == "DVB-S2") {
        r.s2 = ReadS2Frames(g, r.rolloff);
    } else if (standard == "DVB-S") {
        // Without a code rate the recording keeps r.coding's own.
        if (g.contains("vardelin:code_rate")) {
            std::string name;
            ReadField(g, "vardelin:code_rate", name);
            const CodeRate* rate = CodeRateNamed(name);
            if (rate == nullptr)
                throw std::runtime_error("SigMF metadata: vardelin:code_rate '" + name + "' is not a code rate");
            r.coding.rate = rate->code;
        }
        ReadField(g, "vardelin:scrambled", r.coding.scramble);
        ReadField(g, "vardelin:interleaved", r.coding.interleave);
    } else {
        throw std::runtime_error("SigMF metadata: vardelin:standard '" + standard + "' is not DVB-S or DVB-S2");
    }
    // A symbol of magnitude 1 unshaped reaches full scale with a component of 1 / sqrt(2) at
    // the least (QPSK), so its amplitude can be up to sqrt(2); 2 leaves room for rounding.
    ReadReal(g, "vardelin:symbol_amplitude", r.symbolAmplitude, 0, 2);
    ReadReal(g, "vardelin:rms_level", r.rmsLevel, 0, kMaxLevel);
    ReadReal(g, "vardelin:backoff_db", r.backoffDb, -kMaxLevel, kMaxLevel);
    ReadWhole(g, "vardelin:symbol_count", r.symbolCount, 0, kMaxCount);
    ReadWhole(g, "vardelin:sample_count", r.sampleCount, 0, kMaxCount);
    return r;
}

SigmfCapture ReadSigmfCapture(std::string_view text) {
    const json g = ParseGlobal(text);
    SigmfCapture c;
    // The datatype is kept as written and is not checked against known formats.
    ReadField(g, "core:datatype", c.datatype);
    if (g.contains("core:sample_rate")) {
        double rate = 0;
        ReadReal(g, "core:sample_rate", rate, 1e-3, kMaxRate);
        c.sampleRate = rate;
    }
    if (g.contains("vardelin:symbol_rate")) {
        double rate = 0;
        // Any real rate from 1 Bd is accepted, not only whole ones.
        ReadReal(g, "vardelin:symbol_rate", rate, 1, kMaxRate);
        c.symbolRate = rate;
    }
    // Set when both of these keys, which WriteSigmfMeta always writes, are present.
    c.vardelin = g.contains("vardelin:sps_numerator") && g.contains("vardelin:filter_delay");
    return c;
}
