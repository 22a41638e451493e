#include "iq_output.h"

#include "coder/constants.h"

void CIqOutput::Create(const std::string& path, const CFile& input) {
    m_file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &input);
}

void CIqOutput::Attach(int fd, const std::string& name) { m_file.Attach(fd, name); }

void CIqOutput::Allocate(std::size_t maxGroups) {
    // EncodeIq writes at most two bytes per input byte plus one pending byte.
    m_pOut = std::make_unique<std::uint8_t[]>(maxGroups * kIqBlockSize + 2);
}

void CIqOutput::Append(const std::uint8_t* blocks, std::size_t groups) {
    const std::size_t n = m_encoder.EncodeIq(blocks, groups * kRsBlockSize, m_rate, m_pOut.get());
    m_file.Write(m_pOut.get(), n);
}

void CIqOutput::Finish() {
    std::uint8_t last[1];
    if (m_encoder.FlushIq(last) != 0) m_file.Write(last, 1);
}

void CIqOutput::Close() {
    m_pOut.reset();
    m_file.Close();
}
