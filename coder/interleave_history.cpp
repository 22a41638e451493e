#include "coder/interleave_history.h"

#include <cstring>

#include "coder/interleaver.h"

void InterleaveWithHistory(CFifoBranch* const* branches, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                           InterleaveCore core) {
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
        for (std::size_t m = 0; m < size; ++m)
            dst[kInterleaverBranches * m] = cells[index + m < size ? index + m : index + m - size];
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
        for (std::int32_t m = 0; m < branch.Size(); ++m)
            cells[m] = src[kInterleaverBranches * static_cast<std::size_t>(m)];
        branch.SetIndex(0);
    }
}
