/*
 * Turns RS blocks into a convolutionally encoded IQ stream, written either as packed symbol bytes
 * or, when a modulator is set before Allocate, as baseband samples. Allocate sizes the buffers
 * from the most groups one Append will get. Append encodes, counts four symbols per packed byte
 * and writes. Finish writes the encoder's partial last byte and the modulator's tail. The calls go
 * ModulateWith, Create or Attach, Allocate, then Append as often as needed, Finish, Close.
 */
#include "iq_output.h"

#include <algorithm>

#include "coder/constants.h"

namespace {
// The sample buffer: about a megabyte whatever the rate and format.
constexpr std::size_t kSampleBufferBytes = std::size_t{1} << 20;
}

void CIqOutput::ModulateWith(const ModulatorConfig& config) { m_modulator = std::make_unique<CModulator>(config); }

void CIqOutput::Create(const std::string& path, const CFile& input) {
    m_file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &input);
}

void CIqOutput::Attach(int fd, const std::string& name) { m_file.Attach(fd, name); }

void CIqOutput::Allocate(std::size_t maxGroups) {
    // EncodeIq writes at most two bytes per input byte plus one pending byte.
    m_pOut = std::make_unique<std::uint8_t[]>(maxGroups * kIqBlockSize + 2);
    if (m_modulator) {
        // Samples for one packed byte, which holds four symbols.
        const std::size_t perIqByte = m_modulator->MaxSamples(4) * m_modulator->BytesPerSample();
        // Batch size so one batch's samples fill about a megabyte; at least one byte even when a
        // single byte's samples exceed it.
        m_iqBytesPerModulation = std::max<std::size_t>(1, kSampleBufferBytes / perIqByte);
        // Room for a batch, or for Finish's last symbols and the filter's tail.
        const std::size_t samples = m_modulator->MaxSamples(4 * m_iqBytesPerModulation) + m_modulator->MaxFlushSamples();
        m_pSamples = std::make_unique<std::uint8_t[]>(samples * m_modulator->BytesPerSample());
    }
}

void CIqOutput::WriteSamples(const std::uint8_t* iq, std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += m_iqBytesPerModulation) {
        // The last batch may be shorter than m_iqBytesPerModulation.
        const std::size_t n = std::min(m_iqBytesPerModulation, bytes - at);
        const std::size_t samples = m_modulator->ModulatePacked(iq + at, n, m_pSamples.get());
        m_file.Write(m_pSamples.get(), samples * m_modulator->BytesPerSample());
    }
}

void CIqOutput::Append(const std::uint8_t* blocks, std::size_t groups) {
    const std::size_t n = m_encoder.EncodeIq(blocks, groups * kRsBlockSize, m_rate, m_pOut.get());
    m_symbols += 4 * n;
    if (m_modulator)
        WriteSamples(m_pOut.get(), n);
    else
        m_file.Write(m_pOut.get(), n);
}

void CIqOutput::Finish() {
    const unsigned pending = m_encoder.State().iqPairs;  // symbols in the last, partial byte
    std::uint8_t last[1];
    // No partial byte to write: with a modulator only the filter's tail remains.
    if (m_encoder.FlushIq(last) == 0) {
        if (m_modulator) m_file.Write(m_pSamples.get(), m_modulator->Flush(m_pSamples.get()) * m_modulator->BytesPerSample());
        return;
    }
    m_symbols += pending;
    if (!m_modulator) {
        m_file.Write(last, 1);
        return;
    }
    std::uint8_t symbols[3];
    // The first symbol sits in the top two bits, e.g. with three pending: bits 7-6, 5-4, 3-2.
    for (unsigned s = 0; s < pending; ++s) symbols[s] = static_cast<std::uint8_t>(last[0] >> (6 - 2 * s) & 3);
    std::size_t samples = m_modulator->ModulateSymbols(symbols, pending, m_pSamples.get());
    // The tail goes right after the symbols' samples so that one Write covers both.
    samples += m_modulator->Flush(m_pSamples.get() + samples * m_modulator->BytesPerSample());
    m_file.Write(m_pSamples.get(), samples * m_modulator->BytesPerSample());
}

void CIqOutput::Close() {
    m_pOut.reset();
    m_pSamples.reset();
    m_file.Close();
}
