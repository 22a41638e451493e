/*
 * Looks up and names DVB-S2 configurations from the header's tables and works out a frame's sizes
 * from them. The name lookups parse what the name functions print; MakeS2FrameParams checks the
 * combination against both tables before it fills in a frame's sizes.
 */
#include "s2/modcod.h"

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

int S2BitsPerSymbol(S2Constellation c) {
    switch (c) {
        case S2Constellation::Qpsk: return 2;
        case S2Constellation::Psk8: return 3;
        case S2Constellation::Apsk16: return 4;
        case S2Constellation::Apsk32: return 5;
    }
    // Only for a value outside the four enumerators.
    throw std::invalid_argument("unknown constellation");
}

const S2CodeRateInfo& S2RateInfo(S2CodeRate rate) {
    // The table's order is the enum's, checked at compile time, so the enumerator is the index.
    const auto i = static_cast<std::size_t>(rate);
    if (i >= kS2CodeRateCount) throw std::invalid_argument("unknown DVB-S2 code rate");
    return kS2CodeRates[i];
}

const S2ModcodInfo* FindS2Modcod(S2Constellation c, S2CodeRate rate) {
    // A linear scan of the 28 entries; nullptr for a pair the table lacks.
    for (const auto& m : kS2Modcods)
        if (m.constellation == c && m.rate == rate) return &m;
    return nullptr;
}

const char* S2ConstellationName(S2Constellation c) {
    switch (c) {
        case S2Constellation::Qpsk: return "QPSK";
        case S2Constellation::Psk8: return "8PSK";
        case S2Constellation::Apsk16: return "16APSK";
        case S2Constellation::Apsk32: return "32APSK";
    }
    // A value outside the four prints as "?".
    return "?";
}

namespace {
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

std::optional<S2Constellation> S2ConstellationNamed(std::string_view name) {
    for (const auto c : {S2Constellation::Qpsk, S2Constellation::Psk8, S2Constellation::Apsk16, S2Constellation::Apsk32})
        if (SameIgnoringCase(name, S2ConstellationName(c))) return c;
    return std::nullopt;
}

std::optional<S2CodeRate> S2CodeRateNamed(std::string_view name) {
    for (const auto& info : kS2CodeRates)
        if (name == info.name) return info.rate;
    return std::nullopt;
}

// Anything but Short prints as "normal".
const char* S2FrameSizeName(S2FrameSize size) { return size == S2FrameSize::Short ? "short" : "normal"; }

std::optional<S2FrameSize> S2FrameSizeNamed(std::string_view name) {
    if (SameIgnoringCase(name, "normal")) return S2FrameSize::Normal;
    if (SameIgnoringCase(name, "short")) return S2FrameSize::Short;
    return std::nullopt;
}

std::optional<S2RollOff> S2RollOffOf(double rolloff) {
    // The three the BBHEADER can state; compared to a tolerance, as parsed decimals are inexact.
    if (std::fabs(rolloff - 0.35) < 1e-9) return S2RollOff::R035;
    if (std::fabs(rolloff - 0.25) < 1e-9) return S2RollOff::R025;
    if (std::fabs(rolloff - 0.20) < 1e-9) return S2RollOff::R020;
    return std::nullopt;
}

S2FrameParams MakeS2FrameParams(S2FrameSize size, S2Constellation c, S2CodeRate rate, bool pilots) {
    const S2CodeRateInfo& info = S2RateInfo(rate);
    const S2ModcodInfo* modcod = FindS2Modcod(c, rate);
    if (modcod == nullptr)
        throw std::invalid_argument(std::string("DVB-S2 has no ") + S2ConstellationName(c) + " at rate " + info.name);
    const bool isShort = size == S2FrameSize::Short;
    // 9/10 is the one rate with shortKbch 0, so a short 9/10 frame throws here.
    if (isShort && info.shortKbch == 0)
        throw std::invalid_argument(std::string("DVB-S2 has no short frame at rate ") + info.name);
    S2FrameParams p{};
    p.frameSize = size;
    p.constellation = c;
    p.rate = rate;
    p.pilots = pilots;
    p.modcod = modcod->number;
    p.kbch = isShort ? info.shortKbch : info.normalKbch;
    p.kldpc = isShort ? info.shortKldpc : info.normalKldpc;
    p.nldpc = isShort ? kS2ShortFrameBits : kS2NormalFrameBits;
    p.bchT = isShort ? kS2ShortBchT : info.normalT;
    p.bitsPerSymbol = S2BitsPerSymbol(c);
    // Normal QPSK: 64800 / 2 / 90 = 360 slots; short 32APSK: 16200 / 5 / 90 = 36.
    p.slots = p.nldpc / p.bitsPerSymbol / kS2SlotSymbols;
    // A block follows every 16th slot but not the last: 360 slots give (360 - 1) / 16 = 22 blocks.
    p.pilotBlocks = pilots ? (p.slots - 1) / kS2SlotsPerPilotBlock : 0;
    // Normal QPSK with pilots: 90 + 360 * 90 + 22 * 36 = 33282 symbols.
    p.frameSymbols = kS2PlHeaderSymbols + p.slots * kS2SlotSymbols + p.pilotBlocks * kS2PilotBlockSymbols;
    return p;
}
