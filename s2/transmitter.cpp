/*
 * Turns whole 188-byte packets into PLFRAME symbols: Add fills the BBFRAME, and EmitFrame runs it
 * through every stage in one Nldpc/8-byte buffer, each stage writing where the next one reads.
 */
#include "s2/transmitter.h"

// m_params is declared first, so it is built before the members that read it.
CS2Transmitter::CS2Transmitter(const S2TransmitterOptions& o)
    : m_params(MakeS2FrameParams(o.frameSize, o.constellation, o.rate, o.pilots)),
      m_framer(m_params.kbch, o.rollOff),
      m_bch(o.frameSize, m_params.bchT),
      m_ldpc(o.frameSize, o.rate),
      m_mapper(m_params),
      m_plFramer(m_params, o.goldCode),
      m_fecFrame(static_cast<std::size_t>(m_params.nldpc) / 8),
      m_values(m_mapper.Symbols()) {}

std::size_t CS2Transmitter::Add(const std::uint8_t* packets, std::size_t count) {
    return m_framer.Add(packets, count);
}

void CS2Transmitter::EmitFrame(std::complex<float>* out) {
    const std::size_t kbchBytes = static_cast<std::size_t>(m_params.kbch) / 8;
    std::uint8_t* frame = m_fecFrame.data();
    m_framer.Finish(frame);
    m_scrambler.Apply(frame, kbchBytes);
    m_bch.Encode(frame, kbchBytes, frame + kbchBytes);
    m_ldpc.Encode(frame, frame + m_params.kldpc / 8);
    m_mapper.MapValues(frame, m_values.data());
    m_plFramer.FrameValues(m_values.data(), out);
}
