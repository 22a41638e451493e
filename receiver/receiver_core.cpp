#include "receiver/receiver_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "modem/modulator.h"
#include "receiver/polyphase.h"
#include "receiver/rotate.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSearchSps = 2;     // the frequency search's samples per symbol (fewer if the input has fewer)
// The channel filter before the line search, as a tuner's: cut-off in symbol rates (the
// signal's edge, 0.675, and the coarse centre's error), and the symbols on either side it
// covers (its edge falls over about 3 / kSearchReach symbol rates).
constexpr double kSearchBand = 0.8;
constexpr double kSearchReach = 10;
// The spectrum step: symbols its averaged spectra cover.
constexpr double kSpectrumSymbols = 6144, kSpectrumSamples = 1 << 20;
// The carrier loop's frequency moves to the mixer beyond this (in symbol rates): a drifting
// carrier stays in the middle of the matched filter.
constexpr double kRecentreRs = 5e-4;
// Narrow lines this far over what lies around them in the spectrum are notched (a CW line
// 5 dB under the signal stands about 10 dB over it), each notch this wide in symbol rates.
constexpr double kLineDb = 10, kNotchWidthRs = 0.01;
// Lines this near a signal's centre (in symbol rates, the centre's error included) are its own.
constexpr double kOwnLineRs = 0.06;
// Trackings of one line search's carrier that never lock before the next signal is tried.
constexpr int kAttempts = 2;

double SearchSps(double sps) { return std::min(sps, kSearchSps); }

// Samples with I or Q not a number (NaN, an infinity) become silence: one such value would
// otherwise stay in every running level and loop state after it. Returns how many.
std::uint64_t SilenceNonFinite(float* iq, std::size_t n) {
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const bool finite = std::isfinite(iq[2 * k]) && std::isfinite(iq[2 * k + 1]);
        count += !finite;
        if (!finite) iq[2 * k] = iq[2 * k + 1] = 0;
    }
    return count;
}

}  // namespace

std::string ReceiverConfigError(const ReceiverConfig& config) {
    if (!(config.sampleRate > 0) || !(config.symbolRate > 0)) return "the sample and symbol rates must be positive";
    const double sps = config.sampleRate / config.symbolRate;
    if (!(sps >= kMinSamplesPerSymbol)) return "the sample rate must be at least twice the symbol rate";
    if (sps > static_cast<double>(kMaxSamplesPerSymbol))
        return "the sample rate must be at most " + std::to_string(kMaxSamplesPerSymbol) + " times the symbol rate";
    if (!(config.rolloff >= kMinRolloff && config.rolloff <= kMaxRolloff))
        return std::string("the roll-off must be ") + kRolloffRange;
    if (config.span < 4 || config.span > 64 || config.span % 2 != 0)
        return "the filter span must be an even number of symbols from 4 to 64";
    if (!(std::fabs(config.offsetHz) < 0.5 * config.sampleRate))
        return "the carrier offset must lie within the band sampled, less than half the sample rate from its centre";
    return {};
}

namespace {
const ReceiverConfig& Checked(const ReceiverConfig& config) {
    const std::string error = ReceiverConfigError(config);
    if (!error.empty()) throw std::invalid_argument(error);
    return config;
}
}  // namespace

CReceiverCore::CReceiverCore(const ReceiverConfig& config)
    : m_config(Checked(config)),
      m_sps(config.sampleRate / config.symbolRate),
      m_lowpass([fc = std::min(0.5, kSearchBand / m_sps),
                 reach = kSearchReach * m_sps](double u) { return WindowedSincLowPass(u, fc, reach); },
                kSearchReach * m_sps, 32),
      m_searchStep(m_sps / SearchSps(m_sps)),
      m_search(SearchSps(m_sps)),
      m_spectrum(1 / m_sps, 1),
      m_notch(kNotchWidthRs / m_sps),
      m_timing(m_sps, config.rolloff, config.span) {
    // As many spectra as fit the symbols, at least a few (a median over a few dozen bins of
    // an average of several scatters by tenths of a dB), and the samples they hold bounded.
    const double samples = std::min(kSpectrumSymbols * m_sps, kSpectrumSamples);
    m_spectrum = CSpectrumSearch(
        1 / m_sps, std::max<std::size_t>(8, static_cast<std::size_t>(samples / static_cast<double>(m_spectrum.Size()))));
    const auto reach = static_cast<std::size_t>(std::ceil(std::max(kSearchReach, 0.5 * config.span) * m_sps));
    const std::size_t capacity = kChunk + 2 * reach + static_cast<std::size_t>(2 * m_sps) + 16;
    m_work.resize(2 * kChunk);
    m_history.resize(2 * capacity);
    m_symbols.resize(2 * (capacity / 2 + 4));
    Reacquire();
}

void CReceiverCore::Process(const float* iq, std::size_t n, std::vector<std::int8_t>& soft) {
    while (n != 0) {
        const std::size_t take = std::min(n, kChunk);
        ProcessChunk(iq, take, soft);
        iq += 2 * take;
        n -= take;
    }
}

void CReceiverCore::Finish(std::vector<std::int8_t>& soft) {
    if (m_step != Step::kTrack) return;
    const std::size_t at = soft.size();
    soft.resize(at + 2 * CCarrierLoop::kDelay);
    m_carrier.Flush(soft.data() + at);
    m_status.symbolsOut += CCarrierLoop::kDelay;
}

void CReceiverCore::Reacquire() {
    m_step = Step::kSpectrum;
    m_streamHeld = false;
    m_status.tracking = m_status.locked = false;
    m_wasLocked = false;
    m_ncoStep = m_ncoPhase = 0;
    m_offsetRs = 0;
    m_held = 0;
    m_candidates.clear();
    m_raw.clear();
    m_spectrum.Restart();
}

void CReceiverCore::SearchSpectrum(const float* iq, std::size_t n, std::vector<std::int8_t>& soft) {
    // Kept, so that the line search looks at the same samples: finding a signal costs the
    // longer of the two steps, not their sum.
    std::size_t k = m_raw.size() / 2;
    m_raw.insert(m_raw.end(), iq, iq + 2 * n);
    for (; k < m_raw.size() / 2; ++k) {
        if (!m_spectrum.Add(m_raw[2 * k], m_raw[2 * k + 1])) continue;
        ++m_status.searches;
        // Centres where the whole signal fits in the band, nearest the expected one first.
        const double expected = m_config.offsetHz / m_config.symbolRate;
        const double edge = 0.5 * m_sps - 0.5 * (1 + m_config.rolloff) + 0.1;
        m_candidates.clear();
        for (const SpectrumPeak& peak : m_spectrum.Find(1 / m_sps))
            if (std::fabs(peak.centre * m_sps) <= edge) m_candidates.push_back(peak.centre * m_sps);
        m_status.signalsSeen = m_candidates.size();
        SetNotches();
        std::stable_sort(m_candidates.begin(), m_candidates.end(), [expected](double a, double b) {
            return std::fabs(a - expected) < std::fabs(b - expected);
        });
        if (m_candidates.empty()) {  // the samples looked at go; the next spectrum starts after them
            m_raw.erase(m_raw.begin(), m_raw.begin() + static_cast<std::ptrdiff_t>(2 * (k + 1)));
            k = static_cast<std::size_t>(-1);  // the loop's ++ makes it 0
            continue;
        }
        m_candidate = 0;
        m_attempts = 0;
        m_search.Forget();
        StartLineSearch(m_candidates[0]);
        std::vector<float> raw;
        raw.swap(m_raw);
        for (std::size_t at = 0; at < raw.size() / 2; at += kChunk)
            ProcessMixed(raw.data() + 2 * at, std::min(kChunk, raw.size() / 2 - at), soft);
        return;
    }
}

void CReceiverCore::SetNotches() {
    // A line at a signal's own centre is its own (a stream's first packets, the interleaver
    // still filling, hold long runs of one symbol): notched, it would take the carrier away.
    std::vector<double> lines;
    for (double line : m_spectrum.Lines(kLineDb)) {
        bool own = false;
        for (double centre : m_candidates) own = own || std::fabs(line * m_sps - centre) < kOwnLineRs;
        if (!own) lines.push_back(line);
    }
    m_notch.Set(lines);
}

void CReceiverCore::StartLineSearch(double centreRs) {
    m_step = Step::kLine;
    m_status.tracking = m_status.locked = false;
    m_offsetRs = centreRs;
    m_ncoStep = centreRs / m_sps;
    m_ncoPhase = 0;
    m_held = 0;
    m_searchNext = static_cast<double>(m_lowpass.Before()) + 1;
    m_search.Restart();
}

void CReceiverCore::NextCandidate() {
    m_search.Forget();
    m_attempts = 0;
    if (++m_candidate >= m_candidates.size()) {
        Reacquire();
        return;
    }
    StartLineSearch(m_candidates[m_candidate]);
}

void CReceiverCore::ProcessChunk(const float* iq, std::size_t n, std::vector<std::int8_t>& soft) {
    m_status.samplesIn += n;
    std::memcpy(m_work.data(), iq, 2 * n * sizeof(float));
    m_status.nonFiniteSamples += SilenceNonFinite(m_work.data(), n);
    m_agc.Process(m_work.data(), n);
    if (m_step == Step::kSpectrum) {
        SearchSpectrum(m_work.data(), n, soft);
    } else {
        ProcessMixed(m_work.data(), n, soft);
    }
}

void CReceiverCore::ProcessMixed(const float* iq, std::size_t n, std::vector<std::int8_t>& soft) {
    if (m_step == Step::kSpectrum) {  // the line search gave up within these samples
        SearchSpectrum(iq, n, soft);
        return;
    }
    if (m_notch.Active()) {
        m_notch.Process(iq, n, m_history.data() + 2 * m_held);
        Mix(m_history.data() + 2 * m_held, n, m_history.data() + 2 * m_held);
    } else {
        Mix(iq, n, m_history.data() + 2 * m_held);
    }
    m_held += n;
    if (m_step == Step::kTrack) {
        Track(soft);
    } else {
        Search();
    }
}

void CReceiverCore::Mix(const float* in, std::size_t n, float* out) {
    if (m_ncoStep == 0) {
        std::memcpy(out, in, 2 * n * sizeof(float));
        return;
    }
    Rotate(in, out, n, -2 * kPi * m_ncoPhase, -2 * kPi * m_ncoStep);
    m_ncoPhase += static_cast<double>(n) * m_ncoStep;
    m_ncoPhase -= std::floor(m_ncoPhase);
}

void CReceiverCore::Search() {
    const double end = static_cast<double>(m_held) - static_cast<double>(m_lowpass.After());
    while (m_searchNext < end) {
        float i, q;
        m_lowpass.At(m_history.data(), m_searchNext, i, q);
        m_searchNext += m_searchStep;
        if (!m_search.Add(i, q)) continue;
        ++m_status.searches;
        m_status.searchPeak = m_search.PeakRatio();
        if (m_search.Found()) {
            StartTracking(m_search.OffsetRs());
        } else {
            NextCandidate();
        }
        return;
    }
    const double first = std::floor(m_searchNext) - static_cast<double>(m_lowpass.Before()) - 1;
    if (first > 0) {
        Drop(static_cast<std::size_t>(first));
        m_searchNext -= first;
    }
}

void CReceiverCore::StartTracking(double lineRs) {
    m_lineRs = lineRs;
    m_offsetRs = m_candidates[m_candidate] + lineRs;
    m_ncoStep = m_offsetRs / m_sps;
    m_ncoPhase = 0;
    m_held = 0;  // mixed at the old frequency
    m_timing.Reset();
    m_carrier.Reset();
    m_step = Step::kTrack;
    m_wasLocked = false;
    ++m_status.acquisitions;
    m_status.tracking = true;
    m_status.locked = false;
    m_status.trackingSince = m_status.symbolsOut;
}

void CReceiverCore::Track(std::vector<std::int8_t>& soft) {
    const std::size_t count = m_timing.Run(m_history.data(), m_held, m_symbols.data(), m_symbols.size() / 2);
    const std::size_t unneeded = std::min(m_timing.Unneeded(), m_held);
    Drop(unneeded);
    m_timing.Dropped(unneeded);
    const std::size_t at = soft.size();
    soft.resize(at + 2 * count);
    m_carrier.Run(m_symbols.data(), count, soft.data() + at);
    m_status.symbolsOut += count;
    Recentre();

    const CarrierStatus& carrier = m_carrier.Status();
    m_status.locked = carrier.locked;
    m_status.lockMetric = carrier.lockMetric;
    m_status.esN0Db = carrier.esN0Db;
    m_status.merDb = carrier.merDb;
    m_status.carrierOffsetRs = m_offsetRs + m_carrier.MeanFrequency();
    m_status.carrierOffsetHz = m_status.carrierOffsetRs * m_config.symbolRate;
    m_status.clockErrorPpm = m_timing.ClockErrorPpm();
    if (carrier.locked && !m_wasLocked) {
        m_wasLocked = true;
        m_search.Forget();
    }
    MeasureDrift(carrier.locked);
    if ((m_wasLocked && !carrier.locked && !m_streamHeld) || (m_streamHeld && carrier.signalGone)) {
        // Held or not, a signal that left only noise is searched for afresh: tracking on
        // would feed the decoder noise until it noticed.
        Reacquire();
    } else if (!m_wasLocked && m_status.symbolsOut - m_status.trackingSince > kLockTimeout) {
        // A line that led nowhere (a spur's, clipping's): the line search passes over it
        // next time; a signal whose lines all lead nowhere is left for the next.
        m_search.Avoid(m_lineRs);
        if (++m_attempts < kAttempts) {
            StartLineSearch(m_candidates[m_candidate]);
        } else {
            NextCandidate();
        }
    }
}

void CReceiverCore::MeasureDrift(bool locked) {
    // The carrier's slope over spans of kDriftSeconds of signal while locked: the loop's
    // frequency wanders with the noise by far more than an LNB drifts in a moment.
    constexpr double kDriftSeconds = 1;
    if (!locked) {
        m_driftStarted = false;
        return;
    }
    if (!m_driftStarted) {
        m_driftStarted = true;
        m_driftFrom = m_status.samplesIn;
        m_driftOffset = m_status.carrierOffsetRs;
        return;
    }
    const double seconds = static_cast<double>(m_status.samplesIn - m_driftFrom) / m_config.sampleRate;
    if (seconds < kDriftSeconds) return;
    m_status.driftHzPerS = (m_status.carrierOffsetRs - m_driftOffset) * m_config.symbolRate / seconds;
    m_driftFrom = m_status.samplesIn;
    m_driftOffset = m_status.carrierOffsetRs;
}

void CReceiverCore::Recentre() {
    const double delta = m_carrier.Frequency();  // cycles per symbol
    if (std::fabs(delta) < kRecentreRs) return;
    m_carrier.TakeFrequency();
    // The held samples were mixed at the old frequency: turned by what the new one adds,
    // counted from the last symbol's strobe, where the loop's phase stands.
    const double from = m_timing.NextStrobe() - m_sps;
    const double step = -2 * kPi * delta / m_sps;
    Rotate(m_history.data(), m_history.data(), m_held, -step * from, step);
    m_ncoPhase += delta * (static_cast<double>(m_held) - from) / m_sps;
    m_ncoPhase -= std::floor(m_ncoPhase);
    m_ncoStep += delta / m_sps;
    m_offsetRs += delta;
}

void CReceiverCore::Drop(std::size_t samples) {
    if (samples == 0) return;
    samples = std::min(samples, m_held);
    std::memmove(m_history.data(), m_history.data() + 2 * samples, 2 * (m_held - samples) * sizeof(float));
    m_held -= samples;
}
