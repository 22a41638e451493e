#include "job/sigmf.h"

#include <nlohmann/json.hpp>

#include "coder/code_rate.h"
#include <stdexcept>

namespace {

using nlohmann::json;

template <typename T>
void ReadField(const json& object, const char* key, T& into) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    try {
        into = it->get<T>();
    } catch (const json::exception&) {
        throw std::runtime_error(std::string("SigMF metadata: ") + key + " has the wrong type");
    }
}

}  // namespace

std::string WriteSigmfMeta(const SigmfRecording& r) {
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
        {"vardelin:code_rate", FindCodeRate(r.codeRate)->name},
        {"vardelin:scrambled", r.scrambled},
        {"vardelin:interleaved", r.interleaved},
        {"vardelin:symbol_amplitude", r.symbolAmplitude},
        {"vardelin:rms_level", r.rmsLevel},
        {"vardelin:backoff_db", r.backoffDb},
        {"vardelin:symbol_count", r.symbolCount},
        {"vardelin:sample_count", r.sampleCount},
    };
    if (r.sampleRate) global["core:sample_rate"] = *r.sampleRate;
    if (r.symbolRate) global["vardelin:symbol_rate"] = *r.symbolRate;
    const json meta = {
        {"global", global},
        {"captures", json::array({{{"core:sample_start", 0}}})},
        {"annotations", json::array()},
    };
    return meta.dump(2) + "\n";
}

SigmfRecording ReadSigmfMeta(std::string_view text) {
    json meta;
    try {
        meta = json::parse(text);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("SigMF metadata is not valid JSON: ") + e.what());
    }
    if (!meta.is_object() || !meta.contains("global") || !meta["global"].is_object())
        throw std::runtime_error("SigMF metadata: no global object");
    const json& g = meta["global"];
    std::string datatype;
    ReadField(g, "core:datatype", datatype);
    const auto format = SampleFormatFromSigmf(datatype);
    if (!format)
        throw std::runtime_error("SigMF metadata: core:datatype '" + datatype +
                                 "' is not one of cf32_le, ci16_le, ci8");
    SigmfRecording r;
    r.format = *format;
    if (g.contains("core:sample_rate")) {
        double rate = 0;
        ReadField(g, "core:sample_rate", rate);
        r.sampleRate = rate;
    }
    if (g.contains("vardelin:symbol_rate")) {
        std::uint64_t rate = 0;
        ReadField(g, "vardelin:symbol_rate", rate);
        r.symbolRate = rate;
    }
    ReadField(g, "core:recorder", r.recorder);
    ReadField(g, "core:description", r.description);
    ReadField(g, "vardelin:sps_numerator", r.spsNumerator);
    ReadField(g, "vardelin:sps_denominator", r.spsDenominator);
    ReadField(g, "vardelin:rolloff", r.rolloff);
    ReadField(g, "vardelin:filter_span", r.filterSpan);
    ReadField(g, "vardelin:filter_delay", r.filterDelay);
    if (g.contains("vardelin:code_rate")) {
        std::string name;
        ReadField(g, "vardelin:code_rate", name);
        const CodeRate* rate = CodeRateNamed(name);
        if (rate == nullptr) throw std::runtime_error("SigMF metadata: vardelin:code_rate '" + name + "' is not a code rate");
        r.codeRate = rate->code;
    }
    ReadField(g, "vardelin:scrambled", r.scrambled);
    ReadField(g, "vardelin:interleaved", r.interleaved);
    ReadField(g, "vardelin:symbol_amplitude", r.symbolAmplitude);
    ReadField(g, "vardelin:rms_level", r.rmsLevel);
    ReadField(g, "vardelin:backoff_db", r.backoffDb);
    ReadField(g, "vardelin:symbol_count", r.symbolCount);
    ReadField(g, "vardelin:sample_count", r.sampleCount);
    if (r.spsDenominator == 0) throw std::runtime_error("SigMF metadata: vardelin:sps_denominator is 0");
    return r;
}
