// DVB-S2's frame sizes, code rates and constellations, and what a frame of one of them
// holds: every size that the stages of the chain count in comes from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

enum class S2FrameSize : std::uint8_t { Normal, Short };
enum class S2Constellation : std::uint8_t { Qpsk, Psk8, Apsk16, Apsk32 };
enum class S2CodeRate : std::uint8_t { R1_4, R1_3, R2_5, R1_2, R3_5, R2_3, R3_4, R4_5, R5_6, R8_9, R9_10 };
inline constexpr std::size_t kS2CodeRateCount = 11;

// The roll-off as the BBHEADER's RO field codes it.
enum class S2RollOff : std::uint8_t { R035 = 0, R025 = 1, R020 = 2 };

inline constexpr int kS2NormalFrameBits = 64800;  // Nldpc
inline constexpr int kS2ShortFrameBits = 16200;
inline constexpr int kS2LdpcGroup = 360;      // information bits that share one row of addresses
inline constexpr int kS2BbHeaderBits = 80;
inline constexpr int kS2UserPacketBits = 188 * 8;  // UPL
inline constexpr int kS2SlotSymbols = 90;
inline constexpr int kS2PlHeaderSymbols = 90;  // SOF (26) + PLS code (64)
inline constexpr int kS2PilotBlockSymbols = 36;
inline constexpr int kS2SlotsPerPilotBlock = 16;
inline constexpr int kS2DummyFrameSlots = 36;
inline constexpr int kS2DummyFrameSymbols = kS2PlHeaderSymbols + kS2DummyFrameSlots * kS2SlotSymbols;

// Each rate's BCH and LDPC sizes (uncoded block Kbch, BCH-coded block Nbch = Kldpc, and
// t, the errors BCH corrects) for each frame size; shortKbch 0: no short frame at this rate.
struct S2CodeRateInfo {
    S2CodeRate rate;
    const char* name;
    int normalKbch, normalKldpc, normalT;
    int shortKbch, shortKldpc;  // t is 12 for every short frame
};
inline constexpr int kS2ShortBchT = 12;

inline constexpr S2CodeRateInfo kS2CodeRates[] = {
    {S2CodeRate::R1_4, "1/4", 16008, 16200, 12, 3072, 3240},
    {S2CodeRate::R1_3, "1/3", 21408, 21600, 12, 5232, 5400},
    {S2CodeRate::R2_5, "2/5", 25728, 25920, 12, 6312, 6480},
    {S2CodeRate::R1_2, "1/2", 32208, 32400, 12, 7032, 7200},
    {S2CodeRate::R3_5, "3/5", 38688, 38880, 12, 9552, 9720},
    {S2CodeRate::R2_3, "2/3", 43040, 43200, 10, 10632, 10800},
    {S2CodeRate::R3_4, "3/4", 48408, 48600, 12, 11712, 11880},
    {S2CodeRate::R4_5, "4/5", 51648, 51840, 12, 12432, 12600},
    {S2CodeRate::R5_6, "5/6", 53840, 54000, 10, 13152, 13320},
    {S2CodeRate::R8_9, "8/9", 57472, 57600, 8, 14232, 14400},
    {S2CodeRate::R9_10, "9/10", 58192, 58320, 8, 0, 0},
};
static_assert(std::size(kS2CodeRates) == kS2CodeRateCount);
constexpr bool S2CodeRateTableInOrder() {
    for (std::size_t i = 0; i < kS2CodeRateCount; ++i)
        if (static_cast<std::size_t>(kS2CodeRates[i].rate) != i) return false;
    return true;
}
static_assert(S2CodeRateTableInOrder());

// The 28 MODCODs in the order of their numbers (1 to 28), with the APSK ring ratios:
// gamma1 = R2/R1 (16APSK and 32APSK), gamma2 = R3/R1 (32APSK).
struct S2ModcodInfo {
    std::uint8_t number;
    S2Constellation constellation;
    S2CodeRate rate;
    double gamma1, gamma2;
};
inline constexpr S2ModcodInfo kS2Modcods[] = {
    {1, S2Constellation::Qpsk, S2CodeRate::R1_4, 0, 0},    {2, S2Constellation::Qpsk, S2CodeRate::R1_3, 0, 0},
    {3, S2Constellation::Qpsk, S2CodeRate::R2_5, 0, 0},    {4, S2Constellation::Qpsk, S2CodeRate::R1_2, 0, 0},
    {5, S2Constellation::Qpsk, S2CodeRate::R3_5, 0, 0},    {6, S2Constellation::Qpsk, S2CodeRate::R2_3, 0, 0},
    {7, S2Constellation::Qpsk, S2CodeRate::R3_4, 0, 0},    {8, S2Constellation::Qpsk, S2CodeRate::R4_5, 0, 0},
    {9, S2Constellation::Qpsk, S2CodeRate::R5_6, 0, 0},    {10, S2Constellation::Qpsk, S2CodeRate::R8_9, 0, 0},
    {11, S2Constellation::Qpsk, S2CodeRate::R9_10, 0, 0},  {12, S2Constellation::Psk8, S2CodeRate::R3_5, 0, 0},
    {13, S2Constellation::Psk8, S2CodeRate::R2_3, 0, 0},   {14, S2Constellation::Psk8, S2CodeRate::R3_4, 0, 0},
    {15, S2Constellation::Psk8, S2CodeRate::R5_6, 0, 0},   {16, S2Constellation::Psk8, S2CodeRate::R8_9, 0, 0},
    {17, S2Constellation::Psk8, S2CodeRate::R9_10, 0, 0},  {18, S2Constellation::Apsk16, S2CodeRate::R2_3, 3.15, 0},
    {19, S2Constellation::Apsk16, S2CodeRate::R3_4, 2.85, 0}, {20, S2Constellation::Apsk16, S2CodeRate::R4_5, 2.75, 0},
    {21, S2Constellation::Apsk16, S2CodeRate::R5_6, 2.70, 0}, {22, S2Constellation::Apsk16, S2CodeRate::R8_9, 2.60, 0},
    {23, S2Constellation::Apsk16, S2CodeRate::R9_10, 2.57, 0}, {24, S2Constellation::Apsk32, S2CodeRate::R3_4, 2.84, 5.27},
    {25, S2Constellation::Apsk32, S2CodeRate::R4_5, 2.72, 4.87}, {26, S2Constellation::Apsk32, S2CodeRate::R5_6, 2.64, 4.64},
    {27, S2Constellation::Apsk32, S2CodeRate::R8_9, 2.54, 4.33}, {28, S2Constellation::Apsk32, S2CodeRate::R9_10, 2.53, 4.30},
};
static_assert(std::size(kS2Modcods) == 28);

int S2BitsPerSymbol(S2Constellation c);
const S2CodeRateInfo& S2RateInfo(S2CodeRate rate);
// The MODCOD of a constellation and rate, or nullptr where the standard has none.
const S2ModcodInfo* FindS2Modcod(S2Constellation c, S2CodeRate rate);

// Names as the command line and the recordings' metadata spell them: "QPSK", "8PSK",
// "16APSK", "32APSK" (read in any case); "1/4" ... "9/10"; "normal", "short".
const char* S2ConstellationName(S2Constellation c);
std::optional<S2Constellation> S2ConstellationNamed(std::string_view name);
std::optional<S2CodeRate> S2CodeRateNamed(std::string_view name);
const char* S2FrameSizeName(S2FrameSize size);
std::optional<S2FrameSize> S2FrameSizeNamed(std::string_view name);
// The roll-off of a filter, when it is one of the three DVB-S2 states (0.35, 0.25, 0.20).
std::optional<S2RollOff> S2RollOffOf(double rolloff);

// Everything one PLFRAME of a configuration holds.
struct S2FrameParams {
    S2FrameSize frameSize;
    S2Constellation constellation;
    S2CodeRate rate;
    bool pilots;
    std::uint8_t modcod;  // 1..28
    int kbch;             // BBFRAME bits
    int kldpc;            // = Nbch, BCH codeword bits
    int nldpc;            // FECFRAME bits
    int bchT;
    int bitsPerSymbol;
    int slots;         // of 90 symbols
    int pilotBlocks;   // of 36 symbols, one after every 16 slots but the last
    int frameSymbols;  // PLHEADER, slots and pilot blocks

    int DataFieldBits() const { return kbch - kS2BbHeaderBits; }
};

// std::invalid_argument for a combination the standard does not define (8PSK 1/2, a short
// frame at 9/10, ...), naming it.
S2FrameParams MakeS2FrameParams(S2FrameSize size, S2Constellation c, S2CodeRate rate, bool pilots);
