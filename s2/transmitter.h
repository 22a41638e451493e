// The DVB-S2 transmitter for one transport stream, CCM: packets in, PLFRAME symbols out
// (BBFRAME, BB scrambling, BCH, LDPC, interleaving and mapping, PL framing and scrambling).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/bb_framer.h"
#include "s2/bch.h"
#include "s2/ldpc_encoder.h"
#include "s2/mapper.h"
#include "s2/modcod.h"
#include "s2/pl_framer.h"

struct S2TransmitterOptions {
    S2FrameSize frameSize = S2FrameSize::Normal;
    S2Constellation constellation = S2Constellation::Qpsk;
    S2CodeRate rate = S2CodeRate::R1_2;
    bool pilots = false;
    S2RollOff rollOff = S2RollOff::R035;
    std::uint32_t goldCode = 0;
};

class CS2Transmitter {
public:
    // std::invalid_argument for a combination the standard lacks or a gold code out of range.
    explicit CS2Transmitter(const S2TransmitterOptions& options);

    const S2FrameParams& Params() const { return m_params; }
    std::size_t FrameSymbols() const { return static_cast<std::size_t>(m_params.frameSymbols); }
    // The useful bit rate is the symbol rate times UsefulBitsPerFrame() / FrameSymbols().
    std::size_t UsefulBitsPerFrame() const { return static_cast<std::size_t>(m_params.DataFieldBits()); }

    // Takes whole 188-byte packets until a frame is full; returns how many it took.
    std::size_t Add(const std::uint8_t* packets, std::size_t count);
    bool FrameReady() const { return m_framer.Full(); }
    // Whether packets (or the rest of one) wait in a frame not yet full.
    bool HasPendingData() const { return m_framer.HasData(); }
    // Writes FrameSymbols() symbols: the full frame, or at the stream's end the partial one,
    // its data field padded (with no data at all, padding only: send a dummy frame instead).
    void EmitFrame(std::complex<float>* out);
    // kS2DummyFrameSymbols symbols: for when there is nothing to send.
    void EmitDummyFrame(std::complex<float>* out) const { m_plFramer.DummyFrame(out); }

private:
    S2FrameParams m_params;
    CS2BbFramer m_framer;
    CS2BbScrambler m_scrambler;
    CS2BchEncoder m_bch;
    CS2LdpcEncoder m_ldpc;
    CS2Mapper m_mapper;
    CS2PlFramer m_plFramer;
    std::vector<std::uint8_t> m_fecFrame;          // Nldpc / 8 bytes
    std::vector<std::uint8_t> m_values;            // the interleaved frame's symbol values
};
