// Physical-layer framing: the PLHEADER (SOF and the PLS code, pi/2-BPSK), the slots of
// data symbols with a pilot block after every 16 slots when pilots are on, and the PL
// scrambling of everything after the header by the gold code n. Also the dummy PLFRAME.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "s2/modcod.h"
#include "s2/pl_scrambling.h"

inline constexpr std::uint32_t kS2Sof = 0x18D2E82;  // 26 bits, first sent in the MSB
inline constexpr std::uint64_t kS2PlsScrambling = 0x719D83C953422DFA;

// The 64 bits of the PLS code, first sent in the MSB: MODCOD and TYPE (short frame, then
// pilots) through the (64,7) code, scrambled.
std::uint64_t S2PlsCode(std::uint8_t modcod, bool shortFrame, bool pilots);

// The 90 symbols of a PLHEADER.
void S2PlHeader(std::uint8_t modcod, bool shortFrame, bool pilots, std::complex<float>* out);

class CS2PlFramer {
public:
    // std::invalid_argument for a gold code outside 0 .. 2^18 - 2.
    CS2PlFramer(const S2FrameParams& params, std::uint32_t goldCode);

    std::size_t FrameSymbols() const { return static_cast<std::size_t>(m_params.frameSymbols); }
    // data: slots x 90 symbols; out: FrameSymbols() symbols.
    void Frame(const std::complex<float>* data, std::complex<float>* out) const;
    // The same from the data symbols' values, indices into S2ConstellationPoints of the
    // frame's MODCOD (CS2Mapper::MapValues): each looked up already turned.
    void FrameValues(const std::uint8_t* values, std::complex<float>* out) const;
    // kS2DummyFrameSymbols symbols: MODCOD 0 and unmodulated slots.
    void DummyFrame(std::complex<float>* out) const;

private:
    // Values 0 to 31 are the constellation's points, kPilotValue the pilots' and the dummy
    // frame's unmodulated symbol; m_turned holds each under each of the four turns.
    static constexpr unsigned kValueBits = 6;
    static constexpr std::uint8_t kPilotValue = 32;

    // out[i] = in[i] turned as symbol first + i after the header.
    void Scramble(const std::complex<float>* in, std::complex<float>* out, std::size_t n, std::size_t first) const;
    // n symbols of one value each, turned as symbol first + i after the header.
    void ScrambleValues(const std::uint8_t* values, std::complex<float>* out, std::size_t n, std::size_t first) const;
    void ScramblePilots(std::complex<float>* out, std::size_t n, std::size_t first) const;
    // The header, then slot after slot from data(slot, out), pilot blocks between.
    template <typename Slot>
    void FrameSlots(std::complex<float>* out, Slot data) const;

    S2FrameParams m_params;
    std::complex<float> m_header[kS2PlHeaderSymbols];
    std::complex<float> m_dummyHeader[kS2PlHeaderSymbols];
    // Rn(i) quarter turns for symbol i after the header.
    std::vector<std::uint8_t> m_turns;
    // [turn << kValueBits | value]: the point of value turned by turn quarter turns, its
    // two floats as one word, so that each symbol is one load and one store.
    std::vector<std::uint64_t> m_turned;
};
