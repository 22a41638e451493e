// The address tables by their shape (rows, column weights, range), and the encoder by the
// parity-check equations evaluated bit by bit from the table, by the accumulator structure
// of one information bit, and against the reference at every code.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "s2/ldpc_encoder.h"
#include "s2/ldpc_tables.h"
#include "tests/reference/s2_reference.h"
#include "tests/support/random_bytes.h"

namespace {

// kldpc is the information length. highDegree is the row degree of the columns that are not weight
// 3, and highColumns is how many columns have that degree.
struct Code {
    S2FrameSize size;
    S2CodeRate rate;
    int kldpc;
    int highDegree, highColumns;  // the standard's column weights: the rest have weight 3
};
// Short 4/5 lists degree 3 and no high columns, so every column there has weight 3. Short 9/10 has
// no entry and is expected to throw.
const Code kCodes[] = {
    {S2FrameSize::Normal, S2CodeRate::R1_4, 16200, 12, 5400},  {S2FrameSize::Normal, S2CodeRate::R1_3, 21600, 12, 7200},
    {S2FrameSize::Normal, S2CodeRate::R2_5, 25920, 12, 8640},  {S2FrameSize::Normal, S2CodeRate::R1_2, 32400, 8, 12960},
    {S2FrameSize::Normal, S2CodeRate::R3_5, 38880, 12, 12960}, {S2FrameSize::Normal, S2CodeRate::R2_3, 43200, 13, 4320},
    {S2FrameSize::Normal, S2CodeRate::R3_4, 48600, 12, 5400},  {S2FrameSize::Normal, S2CodeRate::R4_5, 51840, 11, 6480},
    {S2FrameSize::Normal, S2CodeRate::R5_6, 54000, 13, 5400},  {S2FrameSize::Normal, S2CodeRate::R8_9, 57600, 4, 7200},
    {S2FrameSize::Normal, S2CodeRate::R9_10, 58320, 4, 6480},  {S2FrameSize::Short, S2CodeRate::R1_4, 3240, 12, 1440},
    {S2FrameSize::Short, S2CodeRate::R1_3, 5400, 12, 1800},    {S2FrameSize::Short, S2CodeRate::R2_5, 6480, 12, 2160},
    {S2FrameSize::Short, S2CodeRate::R1_2, 7200, 8, 1800},     {S2FrameSize::Short, S2CodeRate::R3_5, 9720, 12, 3240},
    {S2FrameSize::Short, S2CodeRate::R2_3, 10800, 13, 1080},   {S2FrameSize::Short, S2CodeRate::R3_4, 11880, 12, 360},
    {S2FrameSize::Short, S2CodeRate::R4_5, 12600, 3, 0},       {S2FrameSize::Short, S2CodeRate::R5_6, 13320, 13, 360},
    {S2FrameSize::Short, S2CodeRate::R8_9, 14400, 4, 1800},
};

// N is the codeword length of each frame size.
int N(S2FrameSize size) { return size == S2FrameSize::Normal ? 64800 : 16200; }
std::string Name(const Code& c) {
    // The rate enum indexes kS2CodeRates directly, so the array order must follow the enum.
    return std::string(kS2CodeRates[static_cast<std::size_t>(c.rate)].name) +
           (c.size == S2FrameSize::Normal ? " normal" : " short");
}

// The addresses of each row, as the table gives them.
std::vector<std::vector<int>> Rows(const S2LdpcTable& t) {
    // Expands the run-length table: each run stands for run.rows rows of run.degree addresses
    // each, read one after another from t.addresses.
    std::vector<std::vector<int>> rows;
    std::size_t next = 0;
    for (const auto& run : t.runs)
        for (int r = 0; r < run.rows; ++r) {
            rows.emplace_back(t.addresses + next, t.addresses + next + run.degree);
            // next ends at the total number of addresses, which the shape test compares with
            // t.count.
            next += run.degree;
        }
    return rows;
}

TEST(S2LdpcTables, ShapeAsTheStandardSays) {
    for (const auto& c : kCodes) {
        const S2LdpcTable& t = S2LdpcTableFor(c.size, c.rate);
        const auto rows = Rows(t);
        const int parity = N(c.size) - c.kldpc;
        // One table row covers 360 information columns: for example, normal 1/2 has 32400 / 360 =
        // 90 rows.
        EXPECT_EQ(static_cast<int>(rows.size()), c.kldpc / 360) << Name(c);
        std::size_t total = 0;
        int high = 0;
        for (const auto& row : rows) {
            total += row.size();
            if (row.size() != 3) {
                EXPECT_EQ(static_cast<int>(row.size()), c.highDegree) << Name(c);
                // Each table row stands for 360 columns, so one row of high degree counts 360 high
                // columns.
                high += 360;
            }
            // An address repeated in a row would add the same bit twice and cancel modulo 2.
            EXPECT_EQ(std::set<int>(row.begin(), row.end()).size(), row.size()) << Name(c) << ": an address twice";
            // Addresses index parity checks, so they must stay below N - K; their lower bound is
            // not checked.
            for (int x : row) EXPECT_LT(x, parity) << Name(c);
        }
        EXPECT_EQ(high, c.highColumns) << Name(c);
        EXPECT_EQ(total, t.count) << Name(c);
    }
    EXPECT_THROW(S2LdpcTableFor(S2FrameSize::Short, S2CodeRate::R9_10), std::invalid_argument);
}

// H c, one check equation at a time: check j takes information bit m for each address x
// of m's row with (x + (m mod 360) q) mod (N - K) = j, and parity bits j and j - 1.
std::vector<std::uint8_t> Syndrome(const Code& c, const reference::Bits& word) {
    // q is (N - K) / 360: for example, normal 1/2 gives 32400 / 360 = 90.
    const int parity = N(c.size) - c.kldpc, q = parity / 360;
    const auto rows = Rows(S2LdpcTableFor(c.size, c.rate));
    std::vector<std::uint8_t> s(static_cast<std::size_t>(parity), 0);
    for (int m = 0; m < c.kldpc; ++m)
        for (int x : rows[static_cast<std::size_t>(m / 360)])
            s[static_cast<std::size_t>((x + (m % 360) * q) % parity)] ^= word[static_cast<std::size_t>(m)];
    // The parity part is the staircase: check j takes p_j and p_(j-1), and check 0 takes p_0
    // alone.
    for (int j = 0; j < parity; ++j) {
        s[static_cast<std::size_t>(j)] ^= word[static_cast<std::size_t>(c.kldpc + j)];
        if (j > 0) s[static_cast<std::size_t>(j)] ^= word[static_cast<std::size_t>(c.kldpc + j - 1)];
    }
    // An all-zero syndrome means every check holds, so the word is a codeword.
    return s;
}

// The encoder outputs parity only, so the word is built as the information bits followed by the
// parity bits, the layout that Syndrome expects.
reference::Bits Encode(const CS2LdpcEncoder& encoder, const std::vector<std::uint8_t>& info) {
    std::vector<std::uint8_t> parity(static_cast<std::size_t>(encoder.ParityBits()) / 8);
    encoder.Encode(info.data(), parity.data());
    auto word = reference::BytesToBits(info.data(), info.size());
    const auto p = reference::BytesToBits(parity.data(), parity.size());
    word.insert(word.end(), p.begin(), p.end());
    return word;
}

TEST(S2LdpcEncoder, CodewordsSatisfyEveryCheckAndMatchTheReference) {
    std::mt19937 rng(9);
    for (const auto& c : kCodes) {
        CS2LdpcEncoder encoder(c.size, c.rate);
        ASSERT_EQ(encoder.InfoBits(), c.kldpc);
        const auto info = RandomBytes(rng, static_cast<std::size_t>(c.kldpc) / 8);
        const auto word = Encode(encoder, info);
        const auto s = Syndrome(c, word);
        // This counts the checks that fail.
        EXPECT_EQ(std::count(s.begin(), s.end(), 1), 0) << Name(c);
        EXPECT_EQ(word, reference::S2LdpcEncode(reference::BytesToBits(info.data(), info.size()), c.size, c.rate))
            << Name(c);
    }
}

// Each chosen code gets five single-bit messages, and each parity accumulator must show that bit's
// effect exactly at its turned addresses.
TEST(S2LdpcEncoder, OneInformationBitReachesItsAccumulators) {
    // Bit m alone: p_i + p_(i-1) is 1 exactly at its addresses turned by m mod 360.
    for (const auto& c : {kCodes[3], kCodes[10], kCodes[17]}) {
        CS2LdpcEncoder encoder(c.size, c.rate);
        const int parity = N(c.size) - c.kldpc, q = parity / 360;
        const auto rows = Rows(S2LdpcTableFor(c.size, c.rate));
        // The chosen bits are the first bit, the second, the last of the first group, one inside
        // the second group and the very last bit.
        for (int m : {0, 1, 359, 360 + 77, c.kldpc - 1}) {
            std::vector<std::uint8_t> info(static_cast<std::size_t>(c.kldpc) / 8, 0);
            // Exactly one information bit is set, counted from the most significant bit of each
            // byte.
            info[static_cast<std::size_t>(m / 8)] = static_cast<std::uint8_t>(0x80 >> (m % 8));
            const auto word = Encode(encoder, info);
            std::set<int> expected;
            for (int x : rows[static_cast<std::size_t>(m / 360)]) expected.insert((x + (m % 360) * q) % parity);
            for (int i = 0; i < parity; ++i) {
                // XOR with the previous parity bit undoes the accumulator, leaving 1 only where
                // the single information bit feeds a check. Addresses that collide after turning
                // collapse in the set, and there the test would expect a 1 where the two
                // contributions cancel.
                const int d = word[static_cast<std::size_t>(c.kldpc + i)] ^ (i ? word[static_cast<std::size_t>(c.kldpc + i - 1)] : 0);
                ASSERT_EQ(d, expected.count(i) ? 1 : 0) << Name(c) << " bit " << m << " parity " << i;
            }
        }
    }
}

}  // namespace
