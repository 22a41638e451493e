// The sample stage of a conversion: the symbols of each batch through the modulator into
// baseband samples, handed to the writer thread in pieces of about a megabyte, so that one
// piece is written while the next is modulated and memory stays the same at any rate.
// DVB-S's packed QPSK goes through CModulator's table kernels (or, at one sample per
// symbol, out unshaped); DVB-S2's complex symbols through CSymbolModulator.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "job/batch_writer.h"
#include "modem/modulator.h"
#include "modem/symbol_modulator.h"

class CSampleStage {
public:
    // Packed QPSK symbols. Samples go to output. The writer they are handed to must be
    // stopped before this stage goes away: it writes from the stage's buffers.
    CSampleStage(const ModulatorConfig& config, COutputFile& output);
    // Complex symbols whose I and Q never exceed symbolPeak in magnitude.
    CSampleStage(const ModulatorConfig& config, double symbolPeak, COutputFile& output);

    // Packed I/Q bytes as the encoder writes them; read before this returns.
    void Append(const std::uint8_t* iq, std::size_t bytes, CBatchWriter& writer);
    // Complex symbols (the second constructor); read before this returns. Their samples fill
    // a piece across calls, handed to the writer when full or by SubmitPiece.
    void AppendSymbols(const std::complex<float>* symbols, std::size_t n, CBatchWriter& writer);
    // Hands the piece AppendSymbols is filling to the writer, if it holds anything.
    void SubmitPiece(CBatchWriter& writer);

    // Ends the stream: the symbols of a last partial byte (pending of them, in time order from
    // its high bits), then the filter's tail.
    void Finish(std::uint8_t last, unsigned pending, CBatchWriter& writer);

    // What the metadata records of the modulator, whichever it is.
    const ModulatorConfig& Config() const;
    std::uint64_t Up() const;
    std::uint64_t Down() const;
    double Gain() const;
    double RmsLevel() const;
    std::uint64_t SamplesOut() const;

private:
    void AllocateBuffers(std::size_t symbolsPerPiece);
    // A piece buffer whose earlier samples were written.
    std::uint8_t* FreeBuffer(CBatchWriter& writer);
    void Submit(std::size_t samples, CBatchWriter& writer);
    std::size_t BytesPerSample() const;

    std::unique_ptr<CModulator> m_qpsk;        // packed QPSK, shaped
    std::unique_ptr<CSymbolModulator> m_symbols;  // anything else
    bool m_unpack = false;                        // packed QPSK given to m_symbols
    COutputFile& m_output;
    std::size_t m_symbolsPerPiece = 0;
    static constexpr int kBuffers = 2;  // one written while the next is filled
    std::unique_ptr<std::uint8_t[]> m_buffers[kBuffers];
    std::uint64_t m_tickets[kBuffers] = {};  // the writer's ticket of each buffer's last piece
    int m_next = 0;                          // the buffer the next piece goes to
    // The piece AppendSymbols is filling, in m_buffers[m_next]: symbols in, samples out.
    std::size_t m_pieceSymbols = 0, m_pieceSamples = 0;
};
