/*
 * Interleaves groups of blocks, and writes them to a file when one was created. Allocate must come
 * before Process when interleaving is on. With interleaving off, Process returns its input
 * unchanged.
 */
#include "interleaved_output.h"

#include "coder/constants.h"

void CInterleavedOutput::Create(const std::string& path, const CFile& input) {
    m_file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &input);
}

void CInterleavedOutput::Allocate(std::size_t maxGroups) {
    if (!m_bInterleave) return;
    m_pInterleaver = std::make_unique<CInterleaver>();
    // Sized for maxGroups, so Process must never be given more groups than this.
    m_pBlocks = std::make_unique<std::uint8_t[]>(maxGroups * kRsBlockSize);
}

const std::uint8_t* CInterleavedOutput::Process(const std::uint8_t* rsBlocks, std::size_t groups) {
    if (!m_bInterleave) return rsBlocks;
    m_pInterleaver->InterleaveBlocks(rsBlocks, m_pBlocks.get(), groups);
    if (m_file.IsOpen()) m_file.Write(m_pBlocks.get(), groups * kRsBlockSize);
    // The returned buffer is reused, so its contents change on the next call.
    return m_pBlocks.get();
}

void CInterleavedOutput::Close() {
    m_pInterleaver.reset();  // what its branches still hold is dropped
    m_pBlocks.reset();
    m_file.Close();
}
