/*
 * Turns encoded symbols into output samples, in pieces that alternate between two buffers: one is
 * filled while the batch writer writes the other, and FreeBuffer waits for a buffer's previous
 * piece to be written before it is reused. Packed QPSK goes through CModulator, or, when the
 * config is unshaped, is unpacked to complex values for CSymbolModulator. Complex symbols always
 * go through CSymbolModulator. AppendSymbols fills one piece across calls, so Append and Finish
 * hand that partial piece over before they take a buffer.
 */
#include "job/sample_stage.h"

#include <algorithm>

namespace {
// One piece of samples: large enough that a write costs nothing next to filling it.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The QPSK symbols of packed bytes as complex values, I in the high bit of each pair:
// +-1 for 0 and 1, as CModulator maps them.
void UnpackQpsk(const std::uint8_t* iq, std::size_t symbols, std::size_t first, std::complex<float>* out) {
    // Symbol s lies in byte s / 4, shifted right by 6 - 2 * (s % 4), so symbol 0 is the high pair;
    // s = 5 is byte 1, bits 5 and 4.
    for (std::size_t k = 0; k < symbols; ++k) {
        const std::size_t s = first + k;
        const unsigned pair = iq[s / 4] >> (6 - 2 * (s % 4)) & 3;
        out[k] = {static_cast<float>(QpskLevel(pair >> 1)), static_cast<float>(QpskLevel(pair & 1))};
    }
}
}  // namespace

CSampleStage::CSampleStage(const ModulatorConfig& config, COutputFile& output) : m_output(output) {
    // Exactly one modulator is built, which every accessor below relies on; m_unpack tells Finish
    // to unpack its last symbols as well.
    if (IsUnshaped(config)) {
        m_symbols = std::make_unique<CSymbolModulator>(config, 1.0);
        m_unpack = true;
    } else {
        m_qpsk = std::make_unique<CModulator>(config);
    }
    // Whole I/Q bytes of four symbols, a sample more for the rounding at a rational rate.
    const std::size_t perSymbol = static_cast<std::size_t>((Up() + Down() - 1) / Down()) * BytesPerSample();
    // Rounded down to a multiple of 4 so each of Append's pieces is whole packed bytes: at 16
    // bytes a symbol, 1 MiB / 16 is 65536 symbols, or 16384 bytes. The floor of 4 keeps a piece
    // from being empty.
    AllocateBuffers(std::max<std::size_t>(4, kPieceBytes / perSymbol / 4 * 4));
}

CSampleStage::CSampleStage(const ModulatorConfig& config, double symbolPeak, COutputFile& output)
    : m_symbols(std::make_unique<CSymbolModulator>(config, symbolPeak)), m_output(output) {
    const std::size_t perSymbol = static_cast<std::size_t>((Up() + Down() - 1) / Down()) * BytesPerSample();
    AllocateBuffers(std::max<std::size_t>(4, kPieceBytes / perSymbol));
}

void CSampleStage::AllocateBuffers(std::size_t symbolsPerPiece) {
    m_symbolsPerPiece = symbolsPerPiece;
    // Room for a piece, or for Finish's last symbols and the filter's tail.
    const std::size_t samples = m_qpsk ? m_qpsk->MaxSamples(symbolsPerPiece) + m_qpsk->MaxFlushSamples()
                                       : m_symbols->MaxSamples(symbolsPerPiece) + m_symbols->MaxFlushSamples();
    for (auto& buffer : m_buffers) buffer = std::make_unique<std::uint8_t[]>(samples * BytesPerSample());
}

const ModulatorConfig& CSampleStage::Config() const { return m_qpsk ? m_qpsk->Config() : m_symbols->Config(); }
std::uint64_t CSampleStage::Up() const { return m_qpsk ? m_qpsk->Up() : m_symbols->Up(); }
std::uint64_t CSampleStage::Down() const { return m_qpsk ? m_qpsk->Down() : m_symbols->Down(); }
double CSampleStage::Gain() const { return m_qpsk ? m_qpsk->Gain() : m_symbols->Gain(); }
double CSampleStage::RmsLevel() const { return m_qpsk ? m_qpsk->RmsLevel() : m_symbols->RmsLevel(); }
std::uint64_t CSampleStage::SamplesOut() const { return m_qpsk ? m_qpsk->SamplesOut() : m_symbols->SamplesOut(); }
std::size_t CSampleStage::BytesPerSample() const { return ::BytesPerSample(Config().format); }

std::uint8_t* CSampleStage::FreeBuffer(CBatchWriter& writer) {
    // Blocks until the piece last submitted from this buffer, two submissions back, is written, so
    // its bytes are not overwritten while the writer may still read them.
    writer.WaitUntilWritten(m_tickets[m_next]);
    return m_buffers[m_next].get();
}

void CSampleStage::Submit(std::size_t samples, CBatchWriter& writer) {
    CBatch piece;
    piece.Add(&m_output, m_buffers[m_next].get(), samples * BytesPerSample());
    // The ticket is kept for FreeBuffer; m_next then alternates 0, 1, 0, ...
    m_tickets[m_next] = writer.Submit(piece);
    m_next = (m_next + 1) % kBuffers;
}

void CSampleStage::Append(const std::uint8_t* iq, std::size_t bytes, CBatchWriter& writer) {
    // The piece AppendSymbols left partly filled goes first: it lies in m_buffers[m_next], which
    // FreeBuffer below would return and overwrite, and its samples come before these.
    SubmitPiece(writer);
    if (m_qpsk) {
        const std::size_t perPiece = m_symbolsPerPiece / 4;
        for (std::size_t at = 0; at < bytes; at += perPiece) {
            const std::size_t n = std::min(perPiece, bytes - at);
            Submit(m_qpsk->ModulatePacked(iq + at, n, FreeBuffer(writer)), writer);
        }
        return;
    }
    // The unshaped path unpacks symbols up to 1024 at a time onto the stack and appends their
    // samples within one piece; with a 65536-symbol piece, 300 bytes are 1200 symbols, one piece
    // made from chunks of 1024 and 176.
    std::complex<float> symbols[1024];
    const std::size_t total = 4 * bytes;
    for (std::size_t at = 0; at < total; at += m_symbolsPerPiece) {
        const std::size_t n = std::min(m_symbolsPerPiece, total - at);
        std::uint8_t* out = FreeBuffer(writer);
        std::size_t samples = 0;
        for (std::size_t k = 0; k < n; k += std::size(symbols)) {
            const std::size_t m = std::min(std::size(symbols), n - k);
            UnpackQpsk(iq, m, at + k, symbols);
            samples += m_symbols->Modulate(symbols, m, out + samples * BytesPerSample());
        }
        Submit(samples, writer);
    }
}

void CSampleStage::AppendSymbols(const std::complex<float>* symbols, std::size_t n, CBatchWriter& writer) {
    // A piece per call would wake the writing thread for each DVB-S2 frame, which cost as
    // much as making the frame.
    while (n != 0) {
        // A new piece waits for a free buffer; a partial one resumes after its m_pieceSamples
        // samples.
        std::uint8_t* piece = m_pieceSymbols == 0 ? FreeBuffer(writer) : m_buffers[m_next].get();
        // With 65536 symbols a piece and calls of 40000, the first call fills 40000, the second
        // adds 25536 and submits, then begins a fresh piece with 14464.
        const std::size_t count = std::min(m_symbolsPerPiece - m_pieceSymbols, n);
        m_pieceSamples += m_symbols->Modulate(symbols, count, piece + m_pieceSamples * BytesPerSample());
        m_pieceSymbols += count;
        symbols += count;
        n -= count;
        if (m_pieceSymbols == m_symbolsPerPiece) SubmitPiece(writer);
    }
}

void CSampleStage::SubmitPiece(CBatchWriter& writer) {
    if (m_pieceSymbols == 0) return;
    Submit(m_pieceSamples, writer);
    m_pieceSymbols = m_pieceSamples = 0;
}

void CSampleStage::Finish(std::uint8_t last, unsigned pending, CBatchWriter& writer) {
    SubmitPiece(writer);
    std::uint8_t* out = FreeBuffer(writer);
    std::size_t samples = 0;
    if (m_qpsk) {
        std::uint8_t symbols[3];
        // pending is at most 3, the arrays' size; symbol s comes from bits 7 - 2s and 6 - 2s of
        // last, as a 2-bit value.
        for (unsigned s = 0; s < pending; ++s) symbols[s] = static_cast<std::uint8_t>(last >> (6 - 2 * s) & 3);
        samples = m_qpsk->ModulateSymbols(symbols, pending, out);
        samples += m_qpsk->Flush(out + samples * BytesPerSample());
    } else {
        std::complex<float> symbols[3];
        if (m_unpack) UnpackQpsk(&last, pending, 0, symbols);
        // A stage of complex symbols has no packed remainder: it modulates none and only flushes
        // the filter.
        samples = m_symbols->Modulate(symbols, m_unpack ? pending : 0, out);
        samples += m_symbols->Flush(out + samples * BytesPerSample());
    }
    Submit(samples, writer);
}
