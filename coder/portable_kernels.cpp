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

struct Register {
    std::uint64_t lo = 0, hi = 0;
    void Step(const std::array<Row, 256>& rows, std::uint8_t b) {
        const Row& row = rows[(b ^ lo) & 0xFF];
        lo = ((lo >> 8) | (hi << 56)) ^ row.lo;
        hi = (hi >> 8) ^ row.hi;
    }
    void Store(std::uint8_t* out) const {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<std::uint8_t>(lo >> (8 * i));
            out[8 + i] = static_cast<std::uint8_t>(hi >> (8 * i));
        }
    }
};

const std::uint8_t kNoDispersal[kTsGroupSize] = {};

// Spreads the 32 bits of x to the even bit positions of a 64-bit word.
inline std::uint64_t Spread32(std::uint64_t x) {
    x &= 0xFFFFFFFFu;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

inline void StoreBigEndian(std::uint64_t v, std::uint8_t* out) {
    for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(v >> (56 - 8 * k));
}

}  // namespace

void EncodeGroups(const std::uint8_t* dispersal, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t groups, bool scramble) {
    const auto& rows = Rows();
    const std::uint8_t* mask = scramble ? dispersal : kNoDispersal;
    for (std::size_t g = 0; g < groups; ++g, in += kTsGroupSize, out += kRsBlockSize) {
        // The eight packets' registers advance side by side: eight independent chains
        // keep the table lookups from waiting on one another.
        Register regs[kPacketsPerGroup];
        for (std::size_t k = 0; k < kPacketsPerGroup; ++k) {
            const std::uint8_t sync = (k == 0 && scramble) ? kInvertedSyncByte : kSyncByte;
            out[kRsPacketSize * k] = sync;
            regs[k].Step(rows, sync);
        }
        for (std::size_t j = 1; j < kTsPacketSize; ++j) {
            for (std::size_t k = 0; k < kPacketsPerGroup; ++k) {
                const std::uint8_t b = in[kTsPacketSize * k + j] ^ mask[kTsPacketSize * k + j];
                out[kRsPacketSize * k + j] = b;
                regs[k].Step(rows, b);
            }
        }
        for (std::size_t k = 0; k < kPacketsPerGroup; ++k) regs[k].Store(out + kRsPacketSize * k + kTsPacketSize);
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
        // Nothing pending: 8 input bytes give 64 X and 64 Y bits at once, spread into
        // 16 output bytes.
        while (i < n && (s.p != 0 || s.iqPairs != 0)) {
            const EncodedBits e = EncodeByteOn(s, in[i++], rate);
            written += AppendIqPairs(s, e.i, e.q, e.count, out + written);
        }
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w = 0;
            for (int k = 0; k < 8; ++k) w = (w << 8) | in[i + k];
            const std::uint64_t prev = s.r;  // earlier bits, most recent in bit 0
            const std::uint64_t x = w ^ ((w >> 1) | (prev << 63)) ^ ((w >> 2) | (prev << 62)) ^
                                    ((w >> 3) | (prev << 61)) ^ ((w >> 6) | (prev << 58));
            const std::uint64_t y = w ^ ((w >> 2) | (prev << 62)) ^ ((w >> 3) | (prev << 61)) ^
                                    ((w >> 5) | (prev << 59)) ^ ((w >> 6) | (prev << 58));
            StoreBigEndian((Spread32(x >> 32) << 1) | Spread32(y >> 32), out + written);
            StoreBigEndian((Spread32(x) << 1) | Spread32(y), out + written + 8);
            written += 16;
            s.r = static_cast<std::uint32_t>(w);
        }
    }
    for (; i < n; ++i) {
        const EncodedBits e = EncodeByteOn(s, in[i], rate);
        written += AppendIqPairs(s, e.i, e.q, e.count, out + written);
    }
    return written;
}

}  // namespace portable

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
