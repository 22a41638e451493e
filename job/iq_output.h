// The "IQ" stage: blocks through the convolutional encoder, its QPSK symbols packed four
// to a byte (I in the high bit of each pair), into the output that drives a modulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "coder/conv_encoder.h"
#include "framework/file/file.h"

class CIqOutput {
public:
    // A fresh encoder: every conversion starts from a zero register.
    explicit CIqOutput(RateCode rate) : m_rate(rate) {}

    void Create(const std::string& path, const CFile& input);
    void Attach(int fd, const std::string& name);  // a stream that is not ours to close
    void Allocate(std::size_t maxGroups);

    // Appends the symbols of groups blocks of kRsBlockSize bytes.
    void Append(const std::uint8_t* blocks, std::size_t groups);

    // At a punctured rate the stream may end inside a byte: writes it, unused pairs zero.
    void Finish();
    void Close();

private:
    RateCode m_rate;
    CConvEncoder m_encoder;
    CFile m_file;
    std::unique_ptr<std::uint8_t[]> m_pOut;
};
