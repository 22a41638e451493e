// Convolutional byte interleaver, Forney type, I = 12 branches, M = 17.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cpu/code_path.h"
#include "coder/constants.h"

struct CoderKernels;

// One delay line: branch k delays its bytes by 17k of its own calls (branch 0 by none).
class CFifoBranch {
public:
    explicit CFifoBranch(int k);
    CFifoBranch(const CFifoBranch&) = delete;
    CFifoBranch& operator=(const CFifoBranch&) = delete;

    std::uint8_t Shift(std::uint8_t b);

    // Raw ring, for the block kernels: cells [0, Size()), next cell Index().
    std::uint8_t* Cells() { return m_pBuffer.get(); }
    std::int32_t Size() const { return m_size; }
    std::int32_t Index() const { return m_index; }
    void SetIndex(std::int32_t index) { m_index = index; }

private:
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    std::int32_t m_size;
    std::int32_t m_index = 0;
};

class CInterleaver {
public:
    explicit CInterleaver(CodePath path = ActiveCodePath());
    ~CInterleaver();
    CInterleaver(const CInterleaver&) = delete;
    CInterleaver& operator=(const CInterleaver&) = delete;

    // in, out: kRsBlockSize bytes each, distinct buffers.
    void Interleave(const std::uint8_t* in, std::uint8_t* out);

    // `blocks` consecutive blocks at once; exactly what as many Interleave calls give.
    void InterleaveBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

    CFifoBranch& Branch(int k) { return *m_branches[k]; }

private:
    std::unique_ptr<CFifoBranch> m_branches[kInterleaverBranches];
    const CoderKernels* m_kernels;
};
