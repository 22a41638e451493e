#include "coder/puncturing.h"

#include <array>
#include <cstring>
#include <iterator>

#include "coder/code_rate.h"

namespace {

constexpr std::size_t kRateCount = std::size(kCodeRates);

// Every per-rate table: built by Build on first use, once for each punctured rate, in the
// rate table's order.
template <typename Table, Table (*Build)(const char* pattern, RateCode rate)>
const Table* PerRate(RateCode rate) {
    static const auto tables = [] {
        std::array<Table, kRateCount> built{};
        for (std::size_t k = 0; k < kRateCount; ++k)
            if (kCodeRates[k].Punctured()) built[k] = Build(kCodeRates[k].pattern, kCodeRates[k].code);
        return built;
    }();
    const CodeRate* row = FindCodeRate(rate);
    return row != nullptr && row->Punctured() ? &tables[static_cast<std::size_t>(row - kCodeRates)] : nullptr;
}

PeriodMasks BuildPeriodMasks(const char* pattern, RateCode) {
    PeriodMasks t;
    const std::size_t len = std::strlen(pattern);
    t.period = static_cast<std::uint32_t>(len / 2);
    for (std::size_t c = 0; c < len; ++c) t.keptBits += pattern[c] == '1';
    for (std::size_t n = 0; n < 11 && 2 * t.period * n <= 64; ++n)
        for (std::size_t b = 0; b < 2 * t.period * n; ++b)
            if (pattern[b % len] == '1') t.keep[n] |= 1ull << (63 - b);
    return t;
}

WordMask BuildWordMask(const char* pattern, RateCode) {
    const std::size_t len = std::strlen(pattern);
    std::size_t repeat = len;
    while (repeat % 8 != 0) repeat += len;
    WordMask t;
    for (std::size_t bytes = repeat / 8; bytes <= 8; bytes += repeat / 8) {
        std::uint64_t keep = 0;
        std::uint32_t kept = 0;
        for (std::size_t b = 0; b < 8 * bytes; ++b)
            if (pattern[b % len] == '1') keep |= 1ull << (63 - b), ++kept;
        if (kept > 32) break;
        t = {bytes, kept, keep};
    }
    return t;
}

ByteCompaction BuildByteCompaction(const char* pattern, RateCode) {
    ByteCompaction c;
    const std::size_t len = std::strlen(pattern);
    for (std::size_t phase = 0; phase < 7; ++phase)
        for (unsigned v = 0; v < 256; ++v) {
            unsigned bits = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (pattern[(8 * phase + b) % len] == '1') bits = (bits << 1) | ((v >> (7 - b)) & 1);
            c.entry[phase][v] = static_cast<std::uint8_t>(bits);
        }
    return c;
}

// Rounds of 64 input bytes that hold whole super-periods (of 16, 18, 20, 21 bytes).
constexpr std::size_t VectorBlock(RateCode rate) {
    switch (rate) {
    case kRate2_3:
        return 512;
    case kRate3_4:
        return 576;
    case kRate5_6:
        return 320;
    default:
        return kLargestVectorBlock;
    }
}

VectorPicks BuildVectorPicks(const char* pattern, RateCode rate) {
    VectorPicks t;
    t.block = VectorBlock(rate);
    const int len = static_cast<int>(std::strlen(pattern));
    int keptAt[3 * 64];  // code-bit offsets kept, over one super-period
    int kept = 0, count = 0;
    for (int c = 0; c < len; ++c) kept += pattern[c] == '1';
    // Three output words per super-period, to share the loads among them.
    int periods = 1;
    while ((periods * kept) % 64 != 0 || periods * kept / 64 < 3) ++periods;
    for (int g = 0; g < periods; ++g)
        for (int c = 0; c < len; ++c)
            if (pattern[c] == '1') keptAt[count++] = g * len + c;
    t.codeBytes = static_cast<std::size_t>(periods * len / 8);
    t.words = periods * kept / 64;
    for (int o = 0; o < t.words; ++o)
        for (int lane = 0; lane < 8; ++lane) {
            // Output byte `lane` of word o: stream bits 64o + 8 lane + 0..7, bit 7 first.
            const int base = keptAt[64 * o + 8 * lane] / 8;
            for (int b = 0; b < 8; ++b) {
                t.gather[o][8 * lane + b] = static_cast<std::uint8_t>(base + b);
                const int at = keptAt[64 * o + 8 * lane + 7 - b] - 8 * base;
                t.pick[o][8 * lane + b] = static_cast<std::uint8_t>(8 * (at / 8) + 7 - at % 8);
            }
        }
    return t;
}

}  // namespace

const PeriodMasks* PeriodMasksFor(RateCode rate) { return PerRate<PeriodMasks, BuildPeriodMasks>(rate); }
const WordMask* WordMaskFor(RateCode rate) { return PerRate<WordMask, BuildWordMask>(rate); }
const ByteCompaction* ByteCompactionFor(RateCode rate) { return PerRate<ByteCompaction, BuildByteCompaction>(rate); }
const VectorPicks* VectorPicksFor(RateCode rate) { return PerRate<VectorPicks, BuildVectorPicks>(rate); }
