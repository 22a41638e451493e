// The Viterbi decoder on arbitrary soft values and rate codes, on every code path this machine
// can run, fed in pieces: each path must give what the plain reference gives for the whole
// stream at once, again after a flush, and a clean coded stream must decode to its data.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/viterbi.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/reference/reference.h"
#include "tests/reference/viterbi_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Soft = std::vector<std::int8_t>;

// Long enough to cross the first decision block at rate 1/2.
constexpr std::size_t kMaxSoft = 12000;
// The plain reference takes a while per value: beyond this many, the paths are compared with
// the portable one (the decoder's own tests hold that to the reference on long streams).
constexpr std::size_t kReferenceSoft = 2000;

Bytes DecodeInPieces(CViterbiDecoder& decoder, const Soft& soft, fuzz::CSplitter& splitter) {
    Bytes decoded;
    const std::size_t pairs = soft.size() / 2;
    for (std::size_t done = 0; done < pairs;) {
        const std::size_t n = splitter.Next(pairs - done);
        Bytes out(CViterbiDecoder::MaxOutput(n));  // exactly the promised room
        const std::size_t written = decoder.Decode(soft.data() + 2 * done, n, out.data());
        fuzz::Require(written <= out.size(), "Decode wrote past its promised room");
        decoded.insert(decoded.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
        done += n;
    }
    Bytes tail(CViterbiDecoder::MaxOutput(0));
    const std::size_t written = decoder.Flush(tail.data());
    fuzz::Require(written <= tail.size(), "Flush wrote past its promised room");
    decoded.insert(decoded.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(written));
    return decoded;
}

Bytes WholeOnPortablePath(const Soft& soft, RateCode rate) {
    CViterbiDecoder decoder(rate, CodePath::kPortable);
    Bytes out(CViterbiDecoder::MaxOutput(soft.size() / 2) + CViterbiDecoder::MaxOutput(0));
    std::size_t written = decoder.Decode(soft.data(), soft.size() / 2, out.data());
    written += decoder.Flush(out.data() + written);
    out.resize(written);
    return out;
}

bool KnownRate(RateCode rate) {
    return rate == kRate1_2 || rate == kRate2_3 || rate == kRate3_4 || rate == kRate5_6 || rate == kRate7_8;
}

}  // namespace

int fuzz::Viterbi(const std::uint8_t* data, std::size_t size) {
    CInput in(data, size);
    const std::uint8_t flags = in.Byte();
    const RateCode rate = flags & 7;
    const bool clean = flags & 8;
    const std::uint8_t seed = in.Byte();
    if (!KnownRate(rate)) {
        for (CodePath path : SupportedCodePaths()) {
            try {
                CViterbiDecoder decoder(rate, path);
            } catch (const std::invalid_argument&) {
                continue;
            }
            Require(false, "rate code " + std::to_string(rate) + " was accepted");
        }
        return 0;
    }

    const std::size_t length = in.Word() % kMaxSoft;
    Soft soft;
    Bytes sent;
    if (clean) {
        // The input's bytes, tiled, through the reference encoder, at full confidence.
        const std::uint8_t* tile = in.Rest();
        const std::size_t tileSize = in.RestSize();
        sent.resize(length / 16);
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<std::uint8_t>(tileSize ? tile[i % tileSize] + i / tileSize : i);
        std::vector<reference::Symbol> symbols;
        reference::ConvEncoder(rate).Encode(sent.data(), sent.size(), symbols);
        for (const auto& s : symbols) {
            soft.push_back(HardToSoft(s.i));
            soft.push_back(HardToSoft(s.q));
        }
    } else {
        // The input's values, tiled, each tile shifted so that they differ; whole symbols only.
        const std::uint8_t* tile = in.Rest();
        const std::size_t tileSize = in.RestSize();
        soft.resize(length & ~std::size_t{1});
        for (std::size_t i = 0; i < soft.size(); ++i)
            soft[i] = static_cast<std::int8_t>(tileSize ? tile[i % tileSize] + 37 * (i / tileSize) : i);
    }

    // The reference where it is quick, the portable path in one call beyond.
    const bool byReference = soft.size() <= kReferenceSoft;
    const Bytes expected = byReference ? reference::ViterbiDecode(soft, rate, CViterbiDecoder::kTracebackDepth,
                                                                  CViterbiDecoder::kBlockSteps)
                                       : WholeOnPortablePath(soft, rate);
    if (clean) {
        // All but the bits of a last incomplete puncturing period come back.
        Require(expected.size() <= sent.size() && expected.size() + 1 >= sent.size() &&
                    std::equal(expected.begin(), expected.end(), sent.begin()),
                "a clean stream did not decode to its data");
    }
    CSplitter splitter(seed);
    for (CodePath path : SupportedCodePaths()) {
        CViterbiDecoder decoder(rate, path);
        const std::string where = std::string(" on path ") + CodePathName(path) + ", rate " + std::to_string(rate) +
                                  ", " + std::to_string(soft.size()) + " soft values";
        Require(
            DecodeInPieces(decoder, soft, splitter) == expected,
            std::string("differs from ") + (byReference ? "the reference" : "the portable path in one call") + where);
        Require(DecodeInPieces(decoder, soft, splitter) == expected, "differs after a flush" + where);
    }
    return 0;
}
