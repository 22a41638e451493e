// The carrier's phase from symbols on both sides of each symbol, after the carrier loop:
// what an LNB's wander leaves of the phase where the loop is narrow enough to be quiet at
// the weakest link's Es/N0.
//
// A causal loop wide enough to follow the wander (tens of degrees between 100 Hz and a few
// kHz) lets through so much noise there that it slips every few milliseconds, and one that
// decides each symbol by an estimate that lags behind feeds its own errors back and slips as
// well. Here nothing is fed back. In blocks of kBlock symbols:
//   1. the fourth power (which takes the data off QPSK) summed over a window of blocks
//      centred on each block gives its phase up to a quarter turn, the quarter taken
//      nearest the second stage's last phase (FollowSlips) or the loop's;
//   2. each symbol is decided in that phase, and the symbols times their decisions'
//      conjugates, summed over a window centred on the block, give its phase again, with
//      the fourth power's noise (large at low Es/N0) gone.
// The symbols come out turned back by that phase, kDelay symbols late: the Viterbi decoder
// behind waits far longer, so the look-ahead costs nothing there.
//
// The quarter turn left ambiguous is the decoder's to resolve, as it is for the loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

class CPhaseSmoother {
public:
    static constexpr std::size_t kBlock = 8;     // symbols a phase step
    static constexpr std::size_t kMaxReach = 4;  // blocks on each side of a block, each stage
    // Symbols out behind symbols in: the two windows' look-ahead and a block.
    static constexpr std::size_t kDelay = (2 * kMaxReach + 1) * kBlock - 1;

    CPhaseSmoother() { Reset(); }
    void Reset();
    // Blocks on each side the windows cover (1 to kMaxReach): fewer where the noise allows,
    // for a wander the loop leaves faster than the windows.
    void SetReach(std::size_t blocks);
    // Whether the symbols are turned by the phase found, carried on through the loop's
    // slips (by default not: they come out as the loop left them, only delayed). Only where
    // Es/N0 is high enough: below about 5 dB the fourth power's phase walks off by quarter
    // turns on its own, and on a clean carrier the window's noise costs more than the loop's.
    void FollowSlips(bool follow);

    // One symbol (I, Q) in, the symbol kDelay before it out, turned back by its phase (0 for
    // the first kDelay after Reset).
    void Step(float zi, float zq, float& outI, float& outQ) {
        const std::size_t at = m_symbols & (kSymbolRing - 1);
        m_in[2 * at] = zi;
        m_in[2 * at + 1] = zq;
        // z^4 / |z|^2: the fourth power weighs the noisiest symbols most; this less so (its
        // phase scatters a fifth less than z^4's at Es/N0 4 dB, its worst far less).
        const double i = zi, q = zq;
        const double z2i = i * i - q * q, z2q = 2 * i * q;
        const double weight = 1 / std::max(1e-30, i * i + q * q);
        m_partI += (z2i * z2i - z2q * z2q) * weight;
        m_partQ += 2 * z2i * z2q * weight;
        if (++m_symbols % kBlock == 0) EndBlock();
        const std::size_t from = (m_symbols - 1 - kDelay) & (kSymbolRing - 1);
        outI = m_out[2 * from];
        outQ = m_out[2 * from + 1];
    }
    // The kDelay symbols still held, turned by the last phase known: at the end of the input.
    void Flush(float* out) const;

private:
    void EndBlock();

    static constexpr std::size_t kSymbolRing = 256, kBlockRing = 32;
    static_assert(kSymbolRing >= kDelay + kBlock + 1 && (kSymbolRing & (kSymbolRing - 1)) == 0);
    static_assert(kBlockRing >= 4 * kMaxReach + 4 && (kBlockRing & (kBlockRing - 1)) == 0);

    float m_in[2 * kSymbolRing];   // the symbols as they came
    float m_out[2 * kSymbolRing];  // the same turned back, once known
    double m_fourth[2 * kBlockRing];   // each block's sum of z^4
    double m_decided[2 * kBlockRing];  // each block's sum of z conj(decision)
    double m_lastI, m_lastQ;           // the second stage's phase, the last block's
    double m_partI, m_partQ;           // z^4 of the block so far
    std::uint64_t m_symbols;           // symbols in
    std::size_t m_reach;
    bool m_followSlips;
};
