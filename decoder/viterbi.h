// Depuncturing and Viterbi decoding of the K = 7 convolutional code (G1 = 171, G2 = 133
// octal) at the five rates, from soft decisions; hard decisions are soft values at full
// confidence.
//
// What the decoder promises, whatever the code path (the tests hold every path to a plain
// reference built on these rules):
// - The trellis state is the last six input bits, the most recent in bit 5; the stream
//   starts in state 0.
// - The path metric is the correlation of the soft values with the code bits: a code bit 0
//   adds its soft value, a 1 subtracts it, a punctured bit adds nothing. Each state keeps
//   the predecessor with the larger metric, the one whose oldest bit is 0 on a tie.
// - Decisions are made in blocks of kBlockSteps input bits: block j (bits j*B to j*B+B-1)
//   is traced back from the best state kTracebackDepth bits after its end, or from the
//   best state at the end of the stream if that comes first; the best state is the one
//   with the largest metric, the lowest number on a tie.
// The output therefore does not depend on how the input is split into calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "coder/constants.h"
#include "cpu/code_path.h"
#include "decoder/soft.h"

struct DecoderKernels;
struct PunctureShape;

// Decodes soft values as decoder/soft.h defines them.

class CViterbiDecoder {
public:
    static constexpr std::size_t kTracebackDepth = 128;  // input bits, enough for rate 7/8
    static constexpr std::size_t kBlockSteps = 4096;     // input bits decided per traceback

    // rate must be one of the five known rate codes (std::invalid_argument otherwise).
    explicit CViterbiDecoder(RateCode rate, CodePath path = ActiveCodePath());
    ~CViterbiDecoder();
    CViterbiDecoder(const CViterbiDecoder&) = delete;
    CViterbiDecoder& operator=(const CViterbiDecoder&) = delete;

    // Consumes `pairs` received symbols (2*pairs soft values), starting at the beginning of a
    // puncturing period on the first call and carrying the period's phase across calls; writes
    // the decoded bytes that are final (MSB first, the encoder's input bytes) to out and
    // returns how many. out must hold MaxOutput(pairs) bytes.
    std::size_t Decode(const std::int8_t* soft, std::size_t pairs, std::uint8_t* out);
    // End of stream: writes the bytes still held back (the best path's end) and returns how many;
    // a last partial byte is dropped. out must hold MaxOutput(0) bytes. The decoder then starts
    // over, as if new.
    std::size_t Flush(std::uint8_t* out);
    static std::size_t MaxOutput(std::size_t pairs);

    RateCode Rate() const { return m_rate; }

private:
    void Reset();
    // Runs the buffered input bits through the trellis; traces back whenever a block is due.
    std::size_t RunSteps(std::uint8_t* out);
    // Traces back from the best state at the buffer's end and writes the first `bits` input
    // bits of the buffer, whole bytes, to out.
    std::size_t TraceBack(std::size_t bits, std::uint8_t* out) const;

    RateCode m_rate;
    const DecoderKernels* m_kernels;
    const char* m_pattern;  // one period of code bits, X1 Y1 X2 Y2 ..., '1' for sent
    std::unique_ptr<PunctureShape> m_shape;
    std::size_t m_slot = 0;                  // next code bit of the period
    alignas(64) std::int16_t m_metrics[64];  // path metrics, offset as the kernels like
    std::vector<std::uint64_t> m_decisions;  // one bit per state per input bit, since the block start
    std::size_t m_stored = 0;                // input bits in m_decisions
    std::vector<std::int8_t> m_steps;        // depunctured soft pairs (X, Y) awaiting the trellis
    std::size_t m_pending = 0;               // complete pairs in m_steps
    std::int8_t m_half = 0;                  // the X value of a bit whose Y is still to come
};
