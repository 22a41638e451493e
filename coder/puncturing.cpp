#include "coder/puncturing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <numeric>
#include <type_traits>

#include "coder/code_rate.h"

namespace {

constexpr std::size_t kRateCount = std::size(kCodeRates);

// What the table sizes of puncturing.h depend on, from a pattern.
constexpr std::size_t Length(const char* pattern) {
    std::size_t n = 0;
    while (pattern[n] != '\0') ++n;
    return n;
}
constexpr std::size_t Kept(const char* pattern) {
    std::size_t kept = 0;
    for (std::size_t c = 0; pattern[c] != '\0'; ++c) kept += pattern[c] == '1';
    return kept;
}
// Places of a rate-1/2 byte in the repeating pattern.
constexpr std::size_t BytePlaces(const char* pattern) { return Length(pattern) / std::gcd(Length(pattern), 8u); }
// Periods of a super-period: whole output words, at least three to share the loads.
constexpr std::size_t SuperPeriods(const char* pattern) {
    std::size_t periods = 1;
    while ((periods * Kept(pattern)) % 64 != 0 || periods * Kept(pattern) / 64 < 3) ++periods;
    return periods;
}
constexpr std::size_t SuperPeriodWords(const char* pattern) { return SuperPeriods(pattern) * Kept(pattern) / 64; }
constexpr std::size_t SuperPeriodInputBytes(const char* pattern) {
    return SuperPeriods(pattern) * Length(pattern) / 16;
}

// Input bytes per round of the vector kernel, tuned by rate: whole rounds of 64 bytes
// that hold whole super-periods (of 16, 18, 20, 21 bytes).
struct VectorRound {
    RateCode rate;
    std::size_t block;
};
constexpr VectorRound kVectorRounds[] = {{kRate2_3, 512}, {kRate3_4, 576}, {kRate5_6, 320}, {kRate7_8, 1344}};
constexpr std::size_t VectorBlock(RateCode rate) {
    for (const VectorRound& r : kVectorRounds)
        if (r.rate == rate) return r.block;
    return 0;
}

// Some lane of at most 64 bits holds whole periods whose kept bits fill whole bytes.
constexpr bool HasLane(const char* pattern) {
    for (std::size_t bytes = 1; bytes <= 8; ++bytes)
        if ((8 * bytes) % Length(pattern) == 0 && (8 * bytes) / Length(pattern) * Kept(pattern) % 8 == 0) return true;
    return false;
}

// Every punctured rate of the table fits the fixed sizes of puncturing.h.
constexpr bool FitsTheTables() {
    std::size_t largest = 0;
    for (const CodeRate& r : kCodeRates) {
        if (!r.Punctured()) continue;
        const std::size_t block = VectorBlock(r.code);
        // The three-byte steps hold up to 6 pending bits and 24 new ones.
        if ((6 + 24) / r.PatternBits() >= std::extent_v<decltype(PeriodMasks::keep)>) return false;
        if (BytePlaces(r.pattern) > std::extent_v<decltype(ByteCompaction::entry)>) return false;
        if (SuperPeriodWords(r.pattern) > std::extent_v<decltype(VectorPicks::gather)>) return false;
        if (block == 0 || block % 64 != 0 || block % SuperPeriodInputBytes(r.pattern) != 0) return false;
        if (!HasLane(r.pattern)) return false;
        largest = std::max(largest, block);
    }
    return largest == kLargestVectorBlock;
}
static_assert(FitsTheTables(), "a code rate does not fit the puncturing tables: resize them");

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
    for (std::size_t n = 0; n < std::size(t.keep) && 2 * t.period * n <= 64; ++n)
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
    for (std::size_t phase = 0; phase < std::size(c.entry); ++phase)
        for (unsigned v = 0; v < 256; ++v) {
            unsigned bits = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (pattern[(8 * phase + b) % len] == '1') bits = (bits << 1) | ((v >> (7 - b)) & 1);
            c.entry[phase][v] = static_cast<std::uint8_t>(bits);
        }
    return c;
}

VectorPicks BuildVectorPicks(const char* pattern, RateCode rate) {
    VectorPicks t;
    t.block = VectorBlock(rate);
    const int len = static_cast<int>(std::strlen(pattern));
    int keptAt[std::extent_v<decltype(t.gather)> * 64];  // code-bit offsets kept, over one super-period
    int count = 0;
    const int kept = static_cast<int>(Kept(pattern));
    const int periods = static_cast<int>(SuperPeriods(pattern));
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

// Hacker's Delight's compress network for the kept bits m of a `bits`-wide lane, moving
// towards the top: stage i moves the bits of move[i] up by 2^i. Returns the stages used.
std::uint32_t CompressLeft(std::uint64_t m, unsigned bits, std::uint64_t (&move)[6]) {
    // Mirrored: the classic network moves towards bit 0, on the lane read backwards.
    const auto reverse = [bits](std::uint64_t v) {
        std::uint64_t r = 0;
        for (unsigned b = 0; b < bits; ++b)
            if ((v >> b) & 1) r |= std::uint64_t{1} << (bits - 1 - b);
        return r;
    };
    const std::uint64_t all = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    std::uint64_t mask = reverse(m);
    std::uint64_t mk = ~mask << 1 & all;
    std::uint32_t stages = 0;
    for (unsigned i = 0; (1u << i) < bits; ++i) {
        std::uint64_t mp = mk ^ (mk << 1);
        for (unsigned s = 2; s < bits; s *= 2) mp ^= mp << s;
        mp &= all;
        const std::uint64_t mv = mp & mask;
        mask = (mask ^ mv) | (mv >> (1u << i));
        mk &= ~mp;
        move[i] = reverse(mv);
        if (move[i] != 0) stages = i + 1;
    }
    return stages;
}

LaneCompaction BuildLaneCompaction(const char* pattern, RateCode) {
    const std::size_t len = std::strlen(pattern);
    LaneCompaction best;
    double bestCost = 1e9;
    for (unsigned bits : {32u, 64u})
        for (unsigned bytes = 1; bytes <= bits / 8; ++bytes) {
            if ((8 * bytes) % len != 0) continue;
            std::uint64_t keep = 0;
            unsigned kept = 0;
            for (unsigned b = 0; b < 8 * bytes; ++b)
                if (pattern[b % len] == '1') keep |= std::uint64_t{1} << (bits - 1 - b), ++kept;
            if (kept % 8 != 0) continue;
            LaneCompaction t;
            t.laneBits = bits;
            t.laneBytes = bytes;
            t.keptBytes = kept / 8;
            t.stages = CompressLeft(keep, bits, t.move);
            const unsigned lanes = 128 / bits;
            // Per register: two loads, two shuffles, the clearing AND, two stores, and four
            // instructions a stage; over the code bytes of its two halves.
            const double cost = (7.0 + 4.0 * t.stages) / (2.0 * lanes * bytes);
            if (cost >= bestCost) continue;
            const auto both = [bits](std::uint64_t v) { return bits == 32 ? v | v << 32 : v; };
            t.keep = both(keep);
            for (std::uint64_t& m : t.move) m = both(m);
            const unsigned laneWidth = bits / 8;
            for (unsigned k = 0; k < 16; ++k) t.arrange[k] = t.gather[k] = 0x80;
            for (unsigned l = 0; l < lanes; ++l) {
                for (unsigned k = 0; k < bytes; ++k)
                    t.arrange[l * laneWidth + laneWidth - 1 - k] = static_cast<std::uint8_t>(l * bytes + k);
                for (unsigned k = 0; k < t.keptBytes; ++k)
                    t.gather[l * t.keptBytes + k] = static_cast<std::uint8_t>(l * laneWidth + laneWidth - 1 - k);
            }
            t.halfCodeBytes = lanes * bytes;
            t.halfKeptBytes = lanes * t.keptBytes;
            // Whole halves (two code bytes an input byte) in whole 32-byte steps of the
            // rate-1/2 code: a multiple of both, as large as fits.
            const std::size_t step = std::lcm(std::size_t{32}, std::size_t{t.halfCodeBytes});
            t.roundBytes = static_cast<std::uint32_t>(kLargestLaneRound / step * step);
            best = t;
            bestCost = cost;
        }
    return best;
}

}  // namespace

const PeriodMasks* PeriodMasksFor(RateCode rate) { return PerRate<PeriodMasks, BuildPeriodMasks>(rate); }
const WordMask* WordMaskFor(RateCode rate) { return PerRate<WordMask, BuildWordMask>(rate); }
const ByteCompaction* ByteCompactionFor(RateCode rate) { return PerRate<ByteCompaction, BuildByteCompaction>(rate); }
const VectorPicks* VectorPicksFor(RateCode rate) { return PerRate<VectorPicks, BuildVectorPicks>(rate); }
const LaneCompaction* LaneCompactionFor(RateCode rate) { return PerRate<LaneCompaction, BuildLaneCompaction>(rate); }
