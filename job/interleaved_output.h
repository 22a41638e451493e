// The "_interleave" stage: RS blocks through the convolutional interleaver into their
// own output, handing the interleaved blocks on (or the RS blocks, interleaving off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "coder/interleaver.h"
#include "framework/file/file.h"

class CInterleavedOutput {
public:
    explicit CInterleavedOutput(bool interleave) : m_bInterleave(interleave) {}

    // Creates the output (empty when interleaving is off). Without it the stage still
    // interleaves but writes nothing.
    void Create(const std::string& path, const CFile& input);
    void Allocate(std::size_t maxGroups);

    // groups RS blocks in; returns the blocks to hand on.
    const std::uint8_t* Process(const std::uint8_t* rsBlocks, std::size_t groups);

    void Close();

private:
    bool m_bInterleave;
    CFile m_file;
    std::unique_ptr<CInterleaver> m_pInterleaver;
    std::unique_ptr<std::uint8_t[]> m_pBlocks;
};
