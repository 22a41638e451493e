// The "IQ" stage: blocks through the convolutional encoder, its QPSK symbols packed four
// to a byte (I in the high bit of each pair), into the output that drives a modulator; or,
// with a modulator, the baseband samples of those symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "coder/conv_encoder.h"
#include "framework/file/file.h"
#include "modem/modulator.h"

class CIqOutput {
public:
    // A fresh encoder: every conversion starts from a zero register.
    explicit CIqOutput(RateCode rate) : m_rate(rate) {}

    // Samples in place of the packed symbols, before Allocate.
    void ModulateWith(const ModulatorConfig& config);

    void Create(const std::string& path, const CFile& input);
    void Attach(int fd, const std::string& name);  // a stream that is not ours to close
    void Allocate(std::size_t maxGroups);

    // Appends the symbols of groups blocks of kRsBlockSize bytes.
    void Append(const std::uint8_t* blocks, std::size_t groups);

    // At a punctured rate the stream may end inside a byte: writes it, unused pairs zero
    // (with a modulator: its symbols, and the filter's tail).
    void Finish();
    void Close();

    std::uint64_t Symbols() const { return m_symbols; }
    const CModulator* Modulator() const { return m_modulator.get(); }

private:
    void WriteSamples(const std::uint8_t* iq, std::size_t bytes);

    RateCode m_rate;
    CConvEncoder m_encoder;
    CFile m_file;
    std::unique_ptr<std::uint8_t[]> m_pOut;
    std::unique_ptr<CModulator> m_modulator;
    std::unique_ptr<std::uint8_t[]> m_pSamples;
    std::size_t m_iqBytesPerModulation = 0;  // I/Q bytes whose samples fit m_pSamples
    std::uint64_t m_symbols = 0;
};
