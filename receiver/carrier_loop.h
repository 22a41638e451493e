// The symbol-rate half of the receiver after timing: gain to unit power, a decision-directed
// carrier phase loop (second order, so that it also follows what is left of the frequency
// offset; its bandwidth widens with the measured Es/N0 to follow an LNB's phase noise), the
// phase from both sides of each symbol (CPhaseSmoother: what the loop leaves of the wander),
// the lock detector, the Es/N0 estimate from the decisions, and soft values scaled by that
// estimate for the Viterbi decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "receiver/phase_smoother.h"

struct CarrierStatus {
    bool locked = false;
    double lockMetric = 0;  // about 1 locked and clean, 0.5 at Es/N0 4 dB, near 0 unlocked
    double frequency = 0;   // residual offset the loop follows, in symbol rates, smoothed
    double esN0Db = 0;      // from the moments of the symbols (|z|^2, |z|^4): unbiased where decisions err
    // The modulation error ratio: the power of the decided points over that of each
    // symbol's distance from its point, as an amateur's receiver shows it (below Es/N0 where
    // decisions err, as it is everywhere).
    double merDb = 0;
    // The signal has left only noise (its share of the power under kGoneShare for the last
    // kGoneBlocks blocks): a transmission ended or a gap, however the lock metric reads.
    bool signalGone = false;
    std::uint64_t symbols = 0;
};

class CCarrierLoop {
public:
    // Symbols per lock decision.
    static constexpr std::size_t kLockBlock = 1024;
    static constexpr double kLockOn = 0.35, kLockOff = 0.2;
    // Lock is lost when the mean metric of the last kLossBlocks blocks falls below kLockOff:
    // one block's scatters by about 0.1, and an LNB's phase noise pulls single blocks down.
    static constexpr std::size_t kLossBlocks = 4;
    // A carrier carries symbols: over the last kChangeBlocks blocks at least kMinChanges
    // decisions differ from the one before. A tone or the DC of a silent radio has a line
    // in the fourth power and one steady constellation point, and no symbols; random data
    // changes three symbols in four, data without energy dispersal at least in every
    // packet's header and parity (a few hundred per 1632 symbols at rate 1/2).
    static constexpr std::size_t kChangeBlocks = 4;
    static constexpr std::uint64_t kMinChanges = 16;
    // From the moments of a block: noise alone reads about 0 (its share squared scatters
    // by 0.14 over a block), Es/N0 2 dB reads 0.62 (0.38 squared). Four blocks in a row
    // under it at 2 dB: about once in 10^11 blocks.
    static constexpr double kGoneShare = 0.3;
    static constexpr std::size_t kGoneBlocks = 4;
    // Symbols the soft values come out behind the symbols in (the smoother's look-ahead).
    static constexpr std::size_t kDelay = CPhaseSmoother::kDelay;

    CCarrierLoop() { Reset(); }
    void Reset();

    // n symbols (I, Q floats, any scale) to 2n soft values (decoder/soft.h), kDelay symbols
    // behind (0 for the first kDelay after Reset).
    void Run(const float* symbols, std::size_t n, std::int8_t* soft);
    // The 2 kDelay soft values still held back: at the end of the input.
    void Flush(std::int8_t* soft);

    const CarrierStatus& Status() const { return m_status; }
    // The frequency the loop follows now, in symbol rates (cycles per symbol).
    double Frequency() const;
    // The same smoothed over about a block, for reports.
    double MeanFrequency() const;
    // Gives that frequency up (the mixer before takes it out from now on).
    void TakeFrequency();
    // The last symbols out, after gain and derotation: where the constellation points lie
    // (+-1 +-j scaled by the signal amplitude), for pictures and tests.
    float LastI() const { return m_lastI; }
    float LastQ() const { return m_lastQ; }

private:
    void EndBlock();

    CPhaseSmoother m_smoother;
    bool m_following = false;  // the smoother carries the phase through the loop's slips

    double m_power;               // running mean |y|^2
    double m_cos, m_sin;          // the phase the loop takes out, as a unit vector
    double m_frequency;           // radians per symbol
    double m_meanFrequency;       // the same smoothed
    double m_amplitude, m_noise;  // per component, after the gain: mean |decision value|, variance about it
    double m_softScale;
    double m_kp, m_ki;
    // The block's sums for the lock metric and the Es/N0: -Re z^4, |z|^2, |z|^4.
    double m_sumFourth = 0, m_sumPower = 0, m_sumPower2 = 0;
    double m_sumRaw = 0, m_sumRaw2 = 0;  // |y|^2 and |y|^4 of the symbols against a slow level
    double m_slowPower = 0;
    double m_partRaw = 0, m_partRaw2 = 0;  // |y|^2 and |y|^4 summed over the part of a block so far
    double m_signal = 0, m_noisePower = 0;  // smoothed moment estimates
    std::size_t m_inBlock = 0;
    double m_lastDi = 1, m_lastDq = 1;           // the last decisions
    std::uint64_t m_changes = 0;                  // decisions that differed from the one before, this block
    std::uint64_t m_blockChanges[kChangeBlocks];  // ... in the last blocks, a ring
    std::size_t m_nextBlock = 0;
    std::size_t m_goneBlocks = 0;  // blocks in a row with the signal's share under kGoneShare
    double m_blockMetrics[kLossBlocks];  // the last blocks' lock metrics, a ring
    float m_lastI = 0, m_lastQ = 0;
    CarrierStatus m_status;
};
