// Plain C++ kernels: no intrinsics, no assumption on byte order.
#include <array>
#include <cstring>

#include "conv_encoder.h"
#include "interleaver.h"
#include "kernels.h"
#include "rs_parity.h"

namespace portable {
namespace {

// A product-table row as two words: byte i of the register lives in bits 8i..8i+7 of lo
// (i < 8) or of hi (i >= 8), so one step of the register is a 128-bit shift and two XORs.
struct Row {
    std::uint64_t lo, hi;
};

const std::array<Row, 256>& Rows() {
    static const std::array<Row, 256> rows = [] {
        std::array<Row, 256> t{};
        for (unsigned f = 0; f < 256; ++f) {
            const std::uint8_t* p = CRsParity::ProductRow(static_cast<std::uint8_t>(f));
            for (int i = 0; i < 8; ++i) {
                t[f].lo |= static_cast<std::uint64_t>(p[i]) << (8 * i);
                t[f].hi |= static_cast<std::uint64_t>(p[8 + i]) << (8 * i);
            }
        }
        return t;
    }();
    return rows;
}

// Row f moved one byte towards byte 0: what row f has become one step later.
const std::array<Row, 256>& ShiftedRows() {
    static const std::array<Row, 256> shifted = [] {
        std::array<Row, 256> t{};
        for (unsigned f = 0; f < 256; ++f) t[f] = {(Rows()[f].lo >> 8) | (Rows()[f].hi << 56), Rows()[f].hi >> 8};
        return t;
    }();
    return shifted;
}

struct Register {
    std::uint64_t lo = 0, hi = 0;
    // Two bytes at once: the second feedback byte sees the first one's product in cell 0,
    // and the first product has moved one more cell by the end.
    void Step2(const std::array<Row, 256>& rows, const std::array<Row, 256>& shifted, std::uint8_t b0,
               std::uint8_t b1) {
        const unsigned f0 = (b0 ^ lo) & 0xFF;
        const unsigned f1 = (b1 ^ (lo >> 8) ^ rows[f0].lo) & 0xFF;
        lo = ((lo >> 16) | (hi << 48)) ^ shifted[f0].lo ^ rows[f1].lo;
        hi = (hi >> 16) ^ shifted[f0].hi ^ rows[f1].hi;
    }
    void Store(std::uint8_t* out) const {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<std::uint8_t>(lo >> (8 * i));
            out[8 + i] = static_cast<std::uint8_t>(hi >> (8 * i));
        }
    }
};

const std::uint8_t kNoDispersal[kTsGroupSize] = {};

// The two I/Q bytes at rate 1/2 of an input byte, indexed by the six input bits before it
// and the byte: (before << 8) | byte.
const std::array<std::uint16_t, 1u << 14>& HalfRateTable() {
    static const auto table = [] {
        std::array<std::uint16_t, 1u << 14> t{};
        for (std::uint32_t index = 0; index < t.size(); ++index) {
            ConvState s;
            s.r = index >> 8;
            const EncodedBits e = EncodeByteOn(s, static_cast<std::uint8_t>(index), kRate1_2);
            const IqPair pair = PackIq(e.i, e.q);
            t[index] = static_cast<std::uint16_t>(pair.first << 8 | pair.second);
        }
        return t;
    }();
    return table;
}

// The rate-1/2 bytes of n input bytes after the byte prev.
void HalfRateBytes(std::uint8_t prev, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    const auto& table = HalfRateTable();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t pair = table[((unsigned{prev} << 8) | in[i]) & 0x3FFF];
        out[2 * i] = static_cast<std::uint8_t>(pair >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(pair);
        prev = in[i];
    }
}

inline std::size_t EncodeOne(ConvState& s, std::uint8_t b, RateCode rate, std::uint8_t* out) {
    const EncodedBits e = EncodeByteOn(s, b, rate);
    return AppendIqPairs(s, e.i, e.q, e.count, out);
}

// Input bytes a punctured round takes: the rate-1/2 bytes of a round hold whole
// super-periods at every rate (1, 3, 5 and 7 bytes).
constexpr std::size_t kRound = 420;

// A punctured rate as a table per byte of the rate-1/2 stream: the bits it keeps of that
// byte, by the byte's place in the repeating pattern.
struct ByteCompaction {
    std::size_t superBytes = 0;                      // bytes after which the pattern repeats
    std::array<std::array<std::uint16_t, 256>, 7> entry{};  // (count << 8) | kept bits
};

ByteCompaction MakeCompaction(const char* pattern) {
    ByteCompaction c;
    const std::size_t len = std::strlen(pattern);
    c.superBytes = len;
    while (c.superBytes % 8 != 0) c.superBytes += len;
    c.superBytes /= 8;
    for (std::size_t phase = 0; phase < c.superBytes; ++phase)
        for (unsigned v = 0; v < 256; ++v) {
            unsigned bits = 0, count = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (pattern[(8 * phase + b) % len] == '1') {
                    bits = (bits << 1) | ((v >> (7 - b)) & 1);
                    ++count;
                }
            c.entry[phase][v] = static_cast<std::uint16_t>(count << 8 | bits);
        }
    return c;
}

const ByteCompaction& CompactionFor(RateCode rate) {
    static const ByteCompaction k2_3 = MakeCompaction(PuncturePattern(kRate2_3));
    static const ByteCompaction k3_4 = MakeCompaction(PuncturePattern(kRate3_4));
    static const ByteCompaction k5_6 = MakeCompaction(PuncturePattern(kRate5_6));
    static const ByteCompaction k7_8 = MakeCompaction(PuncturePattern(kRate7_8));
    switch (rate) {
    case kRate2_3: return k2_3;
    case kRate3_4: return k3_4;
    case kRate5_6: return k5_6;
    default: return k7_8;
    }
}

}  // namespace

void EncodeGroups(const std::uint8_t* dispersal, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t groups, bool scramble) {
    const auto& rows = Rows();
    const auto& shifted = ShiftedRows();
    const std::uint8_t* mask = scramble ? dispersal : kNoDispersal;
    for (std::size_t g = 0; g < groups; ++g, in += kTsGroupSize, out += kRsBlockSize) {
        for (std::size_t k = 0; k < kPacketsPerGroup; ++k) {
            std::uint8_t* packet = out + kRsPacketSize * k;
            packet[0] = (k == 0 && scramble) ? kInvertedSyncByte : kSyncByte;
            for (std::size_t j = 1; j < kTsPacketSize; ++j) packet[j] = in[kTsPacketSize * k + j] ^ mask[kTsPacketSize * k + j];
        }
        // Four packets' registers advance side by side, two bytes a step: independent
        // chains keep the table lookups from waiting on one another, and four registers
        // still fit in the machine's.
        constexpr std::size_t kSideBySide = 4;
        for (std::size_t first = 0; first < kPacketsPerGroup; first += kSideBySide) {
            Register regs[kSideBySide];
            std::uint8_t* packets = out + kRsPacketSize * first;
            for (std::size_t j = 0; j < kTsPacketSize; j += 2)
                for (std::size_t k = 0; k < kSideBySide; ++k)
                    regs[k].Step2(rows, shifted, packets[kRsPacketSize * k + j], packets[kRsPacketSize * k + j + 1]);
            for (std::size_t k = 0; k < kSideBySide; ++k) regs[k].Store(packets + kRsPacketSize * k + kTsPacketSize);
        }
    }
}

void InterleaveBlocks(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t blocks) {
    InterleaveWithHistory(branches, in, out, blocks, [](const std::uint8_t* cur, std::uint8_t* o) {
        // Column k of the block reads 204 * k bytes back.
        const std::uint8_t* src[kInterleaverBranches];
        for (std::size_t k = 0; k < kInterleaverBranches; ++k) src[k] = cur + k - kRsPacketSize * k;
        for (std::size_t j = 0; j < kRsBlockSize; j += kInterleaverBranches)
            for (std::size_t k = 0; k < kInterleaverBranches; ++k) o[j + k] = src[k][j];
    });
}

std::size_t EncodeIq(ConvState& s, const std::uint8_t* in, std::size_t n, RateCode rate, std::uint8_t* out) {
    std::size_t written = 0;
    std::size_t i = 0;
    if (rate == kRate1_2) {
        // Nothing pending: every input byte gives two whole output bytes.
        while (i < n && (s.p != 0 || s.iqPairs != 0)) written += EncodeOne(s, in[i++], rate, out + written);
        HalfRateBytes(static_cast<std::uint8_t>(s.r), in + i, n - i, out + written);
        written += 2 * (n - i);
        for (std::size_t k = n - i > 4 ? n - 4 : i; k < n; ++k) s.r = (s.r << 8) | in[k];
        return written;
    }
    if (IsKnownRate(rate)) {
        // Start on a period boundary (at 2/3, bits left pending by another rate may never
        // line up: those go byte by byte), then whole rounds: the rate-1/2 bytes, thinned
        // by table.
        for (int k = 0; k < 8 && i < n && s.p != 0; ++k) written += EncodeOne(s, in[i++], rate, out + written);
        if (s.p == 0 && n - i >= kRound) {
            const ByteCompaction& c = CompactionFor(rate);
            std::uint8_t code[2 * kRound];
            std::uint64_t acc = s.iqBits;
            unsigned bits = 2 * s.iqPairs;
            for (; i + kRound <= n; i += kRound) {
                HalfRateBytes(static_cast<std::uint8_t>(s.r), in + i, kRound, code);
                for (std::size_t k = i + kRound - 4; k < i + kRound; ++k) s.r = (s.r << 8) | in[k];
                for (std::size_t b = 0; b < 2 * kRound; b += c.superBytes) {
                    for (std::size_t phase = 0; phase < c.superBytes; ++phase) {
                        const unsigned e = c.entry[phase][code[b + phase]];
                        acc = (acc << (e >> 8)) | (e & 0xFF);
                        bits += e >> 8;
                        if (bits >= 32) {  // below 40 bits: the word never overflows
                            bits -= 32;
                            for (int k = 0; k < 4; ++k) out[written + k] = static_cast<std::uint8_t>(acc >> (bits + 24 - 8 * k));
                            written += 4;
                        }
                    }
                }
            }
            for (; bits >= 8; bits -= 8) out[written++] = static_cast<std::uint8_t>(acc >> (bits - 8));
            s.iqBits = static_cast<std::uint32_t>(acc & ((1u << bits) - 1));
            s.iqPairs = bits / 2;
        }
    }
    for (; i < n; ++i) written += EncodeOne(s, in[i], rate, out + written);
    return written;
}

}  // namespace portable

const char* PuncturePattern(RateCode rate) {
    switch (rate) {
    case kRate2_3: return "11011101";        // I = X1 Y2 Y3, Q = Y1 X3 Y4
    case kRate3_4: return "110110";          // I = X1 Y2, Q = Y1 X3
    case kRate5_6: return "1101100110";      // I = X1 Y2 Y4, Q = Y1 X3 X5
    case kRate7_8: return "11010101100110";  // I = X1 Y2 Y4 Y6, Q = Y1 Y3 X5 X7
    default: return nullptr;
    }
}

void InterleaveWithHistory(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out,
                           std::size_t blocks, InterleaveCore core) {
    if (blocks == 0) return;
    constexpr std::size_t kPast = kInterleaveHistory;
    // The past, then one block: where a block's past is not all inside `in`.
    std::uint8_t window[kPast + kRsBlockSize] = {};
    // Branch k holds the last 17k bytes it was given, oldest at its index; they sit at
    // stream offsets -204k + k, -204k + k + 12, ... before the first block.
    for (int k = 1; k < kInterleaverBranches; ++k) {
        CFifoBranch& branch = *branches[k];
        const std::uint8_t* cells = branch.Cells();
        const std::size_t size = static_cast<std::size_t>(branch.Size());
        const std::size_t index = static_cast<std::size_t>(branch.Index());
        std::uint8_t* dst = window + kPast - kRsPacketSize * k + k;
        for (std::size_t m = 0; m < size; ++m) dst[kInterleaverBranches * m] = cells[index + m < size ? index + m : index + m - size];
    }
    std::size_t b = 0;
    for (; b < blocks && b * kRsBlockSize < kPast; ++b) {
        std::memcpy(window + kPast, in + b * kRsBlockSize, kRsBlockSize);
        core(window + kPast, out + b * kRsBlockSize);
        std::memmove(window, window + kRsBlockSize, kPast);
    }
    for (; b < blocks; ++b) core(in + b * kRsBlockSize, out + b * kRsBlockSize);
    // The branches keep the stream's last bytes, in order from index 0.
    const std::uint8_t* end = blocks * kRsBlockSize >= kPast ? in + blocks * kRsBlockSize : window + kPast;
    for (int k = 1; k < kInterleaverBranches; ++k) {
        CFifoBranch& branch = *branches[k];
        std::uint8_t* cells = branch.Cells();
        const std::uint8_t* src = end - kRsPacketSize * k + k;
        for (std::int32_t m = 0; m < branch.Size(); ++m) cells[m] = src[kInterleaverBranches * static_cast<std::size_t>(m)];
        branch.SetIndex(0);
    }
}
