#include "receiver/carrier_loop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modem/matched_filter.h"
#include "receiver/loop_gains.h"

namespace {

// Loop noise bandwidth times the symbol period at the weakest link's Es/N0
// (kReferenceEsN0): wide to pull in, narrow once locked (the wide loop's phase jitter costs
// about 0.2 dB there, the narrow one's under 0.1).
constexpr double kPullInBandwidth = 0.005, kLockedBandwidth = 0.002;
// Stronger signals get a wider loop, by the square of their Es/N0 over the reference: the
// jitter the noise causes falls as Es/N0 rises, and an LNB's phase noise (tens of degrees
// between 100 Hz and a few kHz) is followed only by a loop a few kHz wide. Up to this.
constexpr double kWidestBandwidth = 0.02;
// The detector's gain: about 2 A at unit power (A per component, about 0.6 at low Es/N0).
constexpr double kDetectorGain = 1.2;
// The frequency reported: the loop's, smoothed over about a block (a wide loop's own
// frequency jitters with the noise far more than the carrier moves).
constexpr double kFrequencyWeight = 1.0 / 1024;
constexpr double kPowerWeight = 1.0 / 64;   // gain: fast enough to follow a fade
// The Es/N0 estimate's own level, slower than the gain's: a level that moves with each
// symbol takes some of the spread out of |y|^4 and reads Es/N0 high (0.3 dB at 2 samples
// per symbol with the gain's); over a few hundred symbols it reads within 0.2 dB from 2 to
// 7 samples per symbol (measured, ReportsEsN0AsSentAtAnySamplesPerSymbol).
constexpr double kSlowPowerWeight = 1.0 / 512;
// Symbols a part: the slow level moves once a part, out of the symbol loop.
constexpr std::size_t kLevelPart = 64;
static_assert(CCarrierLoop::kLockBlock % kLevelPart == 0, "a block is whole parts");
constexpr double kLevelWeight = 1.0 / 512;  // amplitude and noise
// Soft values are log-likelihood ratios up to a constant: the signal level over the noise
// variance. At the Es/N0 of the weakest link (4 dB) a clean symbol gives kSoftLevel, as the
// known-timing path does; stronger signals give more, up to three times.
constexpr double kReferenceEsN0 = 2.51;

// The loop's bandwidth from the smoothed Es/N0 (linear) and the base for the loop's state.
double LoopBandwidth(double base, double esN0) {
    const double above = std::max(1.0, esN0 / kReferenceEsN0);
    return std::min(std::max(base, kWidestBandwidth), base * above * above);
}

// The smoother's windows: symbols enough for a phase within about 3 degrees rms of the
// noise (decided symbols: a variance of 1 / (2 Es/N0 M) over M), as few as that, for the
// wander the loop leaves moves within them. 72 at the weakest link, 24 from Es/N0 9 dB.
constexpr double kSmootherEsN0 = 180;
// Es/N0 (dB) from which the smoother carries the phase through the loop's slips, and below
// which it stops: under 5 dB its fourth power walks off on a clean carrier, costing more
// than it saves (0.3 dB at Es/N0 4 dB, measured).
constexpr double kFollowOnDb = 5.0, kFollowOffDb = 4.7;
std::size_t SmootherReach(double esN0) {
    const double blocks = kSmootherEsN0 / std::max(esN0, 1e-3) / CPhaseSmoother::kBlock;
    return static_cast<std::size_t>(std::clamp(std::lround((blocks - 1) / 2), 1L, static_cast<long>(CPhaseSmoother::kMaxReach)));
}

}  // namespace

void CCarrierLoop::Reset() {
    m_power = 0;
    m_cos = 1;
    m_sin = m_frequency = m_meanFrequency = 0;
    m_amplitude = std::sqrt(0.5);
    m_noise = 0.1;
    m_softScale = kSoftLevel / m_amplitude;
    const LoopGains gains = SecondOrderGains(kPullInBandwidth, kDetectorGain);
    m_kp = gains.proportional;
    m_ki = gains.integral;
    m_sumFourth = m_sumPower = m_sumPower2 = 0;
    m_sumRaw = m_sumRaw2 = 0;
    m_slowPower = m_partRaw = m_partRaw2 = 0;
    m_signal = m_noisePower = 0;
    m_inBlock = 0;
    m_lastDi = m_lastDq = 1;
    m_changes = 0;
    std::fill(std::begin(m_blockChanges), std::end(m_blockChanges), 0);
    std::fill(std::begin(m_blockMetrics), std::end(m_blockMetrics), 0.0);
    m_nextBlock = 0;
    m_goneBlocks = 0;
    m_smoother.Reset();
    m_following = false;
    m_status = {};
}

namespace {

// lround's result clamped to a soft value, without the library call: halves away from zero,
// and not a number to -127 (lround's out-of-range result, clamped). No branches: strong
// signals saturate often, at random.
inline std::int8_t SoftValue(double v) {
    v = std::min(1e6, std::max(-1e6, v));    // in this order -1e6 for not a number
    const auto whole = static_cast<int>(v);  // towards zero, exact
    const double rest = v - whole;
    return static_cast<std::int8_t>(std::clamp(whole + (rest >= 0.5) - (rest <= -0.5), -127, 127));
}

}  // namespace

void CCarrierLoop::Run(const float* symbols, std::size_t n, std::int8_t* soft) {
    // The state in locals: the soft values are bytes, which may alias anything, so members
    // would be stored and loaded again around every write, on the loop's critical path.
    double power = m_power, cosine = m_cos, sine = m_sin, frequency = m_frequency, meanFrequency = m_meanFrequency;
    double amplitude = m_amplitude, noise = m_noise;
    double sumFourth = m_sumFourth, sumPower = m_sumPower, sumPower2 = m_sumPower2;
    double sumRaw = m_sumRaw, sumRaw2 = m_sumRaw2, slowPower = m_slowPower, partRaw = m_partRaw, partRaw2 = m_partRaw2;
    double kp = m_kp, ki = m_ki, softScale = m_softScale;
    float oi = m_lastI, oq = m_lastQ;
    double lastDi = m_lastDi, lastDq = m_lastDq;
    std::uint64_t changes = m_changes;
    std::size_t inBlock = m_inBlock;
    auto store = [&] {
        m_power = power, m_cos = cosine, m_sin = sine, m_frequency = frequency, m_meanFrequency = meanFrequency;
        m_amplitude = amplitude, m_noise = noise;
        m_sumFourth = sumFourth, m_sumPower = sumPower, m_sumPower2 = sumPower2;
        m_sumRaw = sumRaw, m_sumRaw2 = sumRaw2, m_slowPower = slowPower, m_partRaw = partRaw, m_partRaw2 = partRaw2;
        m_changes = changes;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double yi = symbols[2 * k], yq = symbols[2 * k + 1];
        const double level = yi * yi + yq * yq;
        power = power == 0 ? level : power + (level - power) * kPowerWeight;
        const double gain = power > 1e-30 ? 1 / std::sqrt(power) : 0;
        const double c = cosine * gain, s = sine * gain;
        const double zi = yi * c + yq * s;  // y e^{-j phase}
        const double zq = yq * c - yi * s;

        // The decisions (+1 where z >= 0, -1 below) from the sign bit: written as comparisons
        // the compiler branches on them, and on random data half those branches go the wrong
        // way. Adding 0 turns -0 into +0; where z is not a number, neither is the error.
        const double di = std::copysign(1.0, zi + 0.0), dq = std::copysign(1.0, zq + 0.0);
        // 2 A sin(phase error) for a clean symbol. Hard decisions: weighing each component by
        // its likelihood (a clamped line) gained under 0.1 dB and cost a third of the loop's
        // speed, its clamp standing on the path from one symbol to the next.
        const double error = di * zq - dq * zi;
        changes += (di != lastDi) | (dq != lastDq);
        lastDi = di;
        lastDq = dq;
        frequency = std::clamp(frequency + ki * error, -0.2, 0.2);
        meanFrequency += (frequency - meanFrequency) * kFrequencyWeight;
        // Turn the phase by a small angle d: cos and sin from their series (d is at most a
        // few tenths; what the series leaves out is a phase error the loop takes out), the
        // length kept at 1 by a Newton step. Products, not quotients: a division would stand
        // on the loop's path from one symbol to the next.
        const double d = frequency + kp * error, d2 = d * d;
        const double cd = 1 - d2 * 0.5 + d2 * d2 * (1.0 / 24), sd = d - d * d2 * (1.0 / 6);
        const double nc = cosine * cd - sine * sd, ns = sine * cd + cosine * sd;
        const double fix = 1.5 - 0.5 * (nc * nc + ns * ns);
        cosine = nc * fix;
        sine = ns * fix;

        // What the loop leaves of the phase, from both sides: the symbol kDelay back. Its work
        // runs beside the loop's path from one symbol to the next, not on it.
        m_smoother.Step(static_cast<float>(zi), static_cast<float>(zq), oi, oq);

        const double ai = std::fabs(oi), aq = std::fabs(oq);
        amplitude += (0.5 * (ai + aq) - amplitude) * kLevelWeight;
        const double ei = ai - amplitude, eq = aq - amplitude;
        noise += (0.5 * (ei * ei + eq * eq) - noise) * kLevelWeight;

        soft[2 * k] = SoftValue(oi * softScale);
        soft[2 * k + 1] = SoftValue(oq * softScale);

        const double z2r = static_cast<double>(oi) * oi - static_cast<double>(oq) * oq, z2i = 2.0 * oi * oq;
        sumFourth -= z2r * z2r - z2i * z2i;
        const double p = static_cast<double>(oi) * oi + static_cast<double>(oq) * oq;
        sumPower += p;
        sumPower2 += p * p;
        partRaw += level;
        partRaw2 += level * level;
        if ((++inBlock & (kLevelPart - 1)) == 0) {
            // The part's |y|^2 and |y|^4 against the slow level, which then takes the part in.
            const double mean = partRaw / kLevelPart;
            slowPower = slowPower == 0 ? mean : slowPower + (mean - slowPower) * kSlowPowerWeight * kLevelPart;
            const double inverse = slowPower > 1e-30 ? 1 / slowPower : 0;
            sumRaw += partRaw * inverse;
            sumRaw2 += partRaw2 * inverse * inverse;
            partRaw = partRaw2 = 0;
        }
        if (inBlock == kLockBlock) {
            store();
            EndBlock();
            sumFourth = sumPower = sumPower2 = 0;
            sumRaw = sumRaw2 = 0;
            changes = 0;
            inBlock = 0;
            kp = m_kp, ki = m_ki, softScale = m_softScale;
        }
    }
    store();
    m_inBlock = inBlock;
    m_lastDi = lastDi;
    m_lastDq = lastDq;
    m_lastI = oi;
    m_lastQ = oq;
    m_status.symbols += n;
}

void CCarrierLoop::Flush(std::int8_t* soft) {
    float held[2 * kDelay];
    m_smoother.Flush(held);
    for (std::size_t k = 0; k < 2 * kDelay; ++k) soft[k] = SoftValue(held[k] * m_softScale);
}

void CCarrierLoop::EndBlock() {
    const double meanPower = m_sumPower / kLockBlock;
    m_status.lockMetric = meanPower > 1e-12 ? m_sumFourth / kLockBlock / (meanPower * meanPower) : 0;
    m_blockChanges[m_nextBlock] = m_changes;
    m_nextBlock = (m_nextBlock + 1) % kChangeBlocks;
    static_assert(kLossBlocks == kChangeBlocks, "one ring position for both");
    m_blockMetrics[(m_nextBlock + kLossBlocks - 1) % kLossBlocks] = m_status.lockMetric;
    double recent = 0;
    for (double m : m_blockMetrics) recent += m;
    recent /= kLossBlocks;
    m_changes = 0;
    std::uint64_t changes = 0;
    for (std::uint64_t c : m_blockChanges) changes += c;
    const bool symbols = changes >= kMinChanges;
    if (m_status.lockMetric > kLockOn && symbols && !m_status.locked) {
        m_status.locked = true;
        // The blocks before lock do not count against it.
        std::fill(std::begin(m_blockMetrics), std::end(m_blockMetrics), m_status.lockMetric);
        recent = m_status.lockMetric;
    }
    if (recent < kLockOff || !symbols) m_status.locked = false;
    // A constant-modulus signal S in noise N: E|z|^2 = S + N, E|z|^4 = S^2 + 4 S N + 2 N^2.
    // On the symbols against their own slow level (kSlowPowerWeight), as shares of the
    // power, so that a change of level between blocks does not count.
    const double rawPower = m_sumRaw / kLockBlock, rawPower2 = m_sumRaw2 / kLockBlock;
    const double share =
        rawPower > 1e-30 ? std::sqrt(std::max(0.0, 2 * rawPower * rawPower - rawPower2)) / rawPower : 0.0;
    const double signal = std::min(share, 1.0);
    m_goneBlocks = share < kGoneShare ? m_goneBlocks + 1 : 0;
    m_status.signalGone = m_goneBlocks >= kGoneBlocks;
    // Smoothed over a few blocks: one block's figure scatters by half a dB at low Es/N0.
    const double weight = m_signal == 0 ? 1.0 : 0.25;
    m_signal += (signal - m_signal) * weight;
    m_noisePower += (1 - signal - m_noisePower) * weight;
    const double momentEsN0 = std::clamp(m_noisePower > 0 ? m_signal / m_noisePower : 1e6, 1e-3, 1e6);
    m_status.esN0Db = 10 * std::log10(momentEsN0);
    // From the moments, not the decisions: they read true whether or not the loop follows
    // the phase, so a loop that phase noise keeps from locking still widens to follow it.
    const LoopGains gains = SecondOrderGains(
        LoopBandwidth(m_status.locked ? kLockedBandwidth : kPullInBandwidth, momentEsN0), kDetectorGain);
    m_kp = gains.proportional;
    m_ki = gains.integral;
    m_smoother.SetReach(SmootherReach(momentEsN0));
    // With some hysteresis: each change may turn the phase by a quarter, which costs the
    // decoder a slip.
    m_following = m_status.esN0Db >= (m_following ? kFollowOffDb : kFollowOnDb);
    m_smoother.FollowSlips(m_following);
    m_sumFourth = m_sumPower = m_sumPower2 = 0;
    m_sumRaw = m_sumRaw2 = 0;
    m_inBlock = 0;

    // The soft values' weight from the decisions: what each symbol's own level says.
    const double esN0 = m_noise > 1e-12 ? m_amplitude * m_amplitude / m_noise : 1e6;
    m_status.merDb = 10 * std::log10(std::clamp(esN0, 1e-3, 1e6));
    m_status.frequency = MeanFrequency();
    m_softScale = kSoftLevel * std::clamp(esN0 / kReferenceEsN0, 0.5, 3.0) / std::max(m_amplitude, 1e-3);
}

double CCarrierLoop::Frequency() const { return m_frequency / (2 * std::numbers::pi); }

double CCarrierLoop::MeanFrequency() const { return m_meanFrequency / (2 * std::numbers::pi); }

void CCarrierLoop::TakeFrequency() {
    m_meanFrequency -= m_frequency;
    m_frequency = 0;
    m_status.frequency = 0;
}
