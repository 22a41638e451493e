// The synchronising receiver's signal core: a radio's baseband samples (floats, any level)
// in, soft values for the Viterbi decoder out (decoder/soft.h), ready for
// CStreamDecoder::Feed.
//
//   samples -> CAgc -> mixer (the carrier) -> CSymbolTiming (matched filter + Gardner) ->
//   CCarrierLoop (phase, lock, Es/N0, soft values)
//
// Searching has two steps. CSpectrumSearch finds the signals of the symbol rate anywhere in
// the sampled band (both signs, out to where the signal's edge meets the band's), and they
// are tried nearest the expected offset first. For each, the mixer moves it to the centre,
// a channel filter (as a tuner's) takes away what lies beside it, and CFrequencySearch
// finds its carrier line at a few samples per symbol; tracking then starts afresh. Tracking
// hands the carrier loop's frequency on to the mixer as it goes, so the signal stays
// centred in the matched filter however far the carrier drifts. Tracking that does not
// lock within kLockTimeout symbols tries the line search again passing over that line, then
// the next signal; tracking that loses lock, and Reacquire (for a decoder that loses
// sync), search afresh.
// Symbols are emitted only while tracking; the stream of soft values has a break at each
// new acquisition (TrackingSince says where the current run began).
//
// What is left ambiguous (the phase in steps of 90 degrees, the spectrum's orientation) is
// for the decoder to resolve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modem/srrc.h"
#include "receiver/agc.h"
#include "receiver/carrier_loop.h"
#include "receiver/frequency_search.h"
#include "receiver/line_notch.h"
#include "receiver/polyphase.h"
#include "receiver/spectrum_search.h"
#include "receiver/symbol_timing.h"

struct ReceiverConfig {
    double sampleRate = 0;  // FS, samples per second
    double symbolRate = 0;  // RS, symbols per second; FS / RS >= 2
    double rolloff = kDefaultRolloff;  // the transmitter's
    int span = 16;                     // symbols the matched filter covers
    double offsetHz = 0;               // where the carrier is expected (looked at first), from the band's centre
};

// Empty when the configuration is usable, otherwise why not.
std::string ReceiverConfigError(const ReceiverConfig& config);

struct ReceiverStatus {
    bool tracking = false;
    bool locked = false;
    double carrierOffsetRs = 0;  // the carrier against the nominal, in symbol rates
    double carrierOffsetHz = 0;
    double clockErrorPpm = 0;  // the sample clock against the symbol clock
    double esN0Db = 0;         // from the symbols' moments, while tracking
    double merDb = 0;          // modulation error ratio, from the decisions
    double driftHzPerS = 0;    // how fast the carrier moves, over the last seconds of lock (0 until measured)
    double lockMetric = 0;
    double searchPeak = 0;           // the last frequency search's peak over its noise (found above kDetectRatio)
    std::size_t signalsSeen = 0;     // signals of the symbol rate the last spectrum showed
    std::uint64_t searches = 0;      // frequency searches completed
    std::uint64_t acquisitions = 0;  // carriers found (1 after the first lock-on)
    std::uint64_t samplesIn = 0;
    std::uint64_t nonFiniteSamples = 0;  // of those, with I or Q not a number (NaN, infinite): taken as silence
    std::uint64_t symbolsOut = 0;
    std::uint64_t trackingSince = 0;  // the symbol (of symbolsOut) where the current tracking began
};

class CReceiverCore {
public:
    static constexpr std::size_t kChunk = 4096;          // samples per pass through the stages
    static constexpr std::uint64_t kLockTimeout = 8192;  // symbols of tracking to lock in

    // Throws std::invalid_argument with ReceiverConfigError's text.
    explicit CReceiverCore(const ReceiverConfig& config);

    // n samples, I and Q interleaved; appends the soft values of the symbols they complete.
    void Process(const float* iq, std::size_t n, std::vector<std::int8_t>& soft);
    // At the end of the input: appends the soft values of the symbols the carrier loop
    // still holds back (CCarrierLoop::kDelay), while tracking. Nothing is processed after.
    void Finish(std::vector<std::int8_t>& soft);
    // Searches for the carrier again from the next samples on.
    void Reacquire();
    // While the decoder holds the stream, the core keeps tracking whatever its lock metric
    // says: the stream's packets are the surer sign (an LNB's phase noise pulls the metric
    // down for a while). Only a collapse of the signal's power to the noise's ends it
    // (CarrierStatus::signalGone): the caller then ends the stream (tracking turns false).
    void StreamHeld(bool held) { m_streamHeld = held; }

    const ReceiverStatus& Status() const { return m_status; }
    double SamplesPerSymbol() const { return m_sps; }
    // The last symbol after gain and phase correction (unit power).
    float LastI() const { return m_carrier.LastI(); }
    float LastQ() const { return m_carrier.LastQ(); }

private:
    void ProcessChunk(const float* iq, std::size_t n, std::vector<std::int8_t>& soft);
    void Mix(const float* in, std::size_t n, float* out);
    // The spectrum step on n samples after the gain control; once it finds signals, the
    // line search on the samples it looked at and what follows.
    void SearchSpectrum(const float* iq, std::size_t n, std::vector<std::int8_t>& soft);
    // Samples after the gain control through the mixer to the line search or tracking.
    void ProcessMixed(const float* iq, std::size_t n, std::vector<std::int8_t>& soft);
    // The spectrum's narrow lines, but a signal's own, to the notch.
    void SetNotches();
    void StartLineSearch(double centreRs);
    void NextCandidate();
    void Search();
    void Track(std::vector<std::int8_t>& soft);
    void StartTracking(double offsetRs);
    // The drift rate, from the carrier over seconds of lock.
    void MeasureDrift(bool locked);
    // Moves the carrier loop's frequency into the mixer, samples held included.
    void Recentre();
    void Drop(std::size_t samples);

    enum class Step { kSpectrum, kLine, kTrack };

    ReceiverConfig m_config;
    double m_sps;
    CAgc m_agc;
    CPolyphaseFilter m_lowpass;  // for the search, to m_searchSps samples per symbol
    double m_searchStep;         // input samples per search sample
    CFrequencySearch m_search;
    CSpectrumSearch m_spectrum;
    CLineNotch m_notch;  // the spectrum's narrow lines, out before the mixer
    Step m_step = Step::kSpectrum;
    std::vector<double> m_candidates;  // centres in Rs, in the order to try
    std::size_t m_candidate = 0;       // the one being tried
    int m_attempts = 0;                // trackings of it that never locked
    CSymbolTiming m_timing;
    CCarrierLoop m_carrier;

    double m_ncoPhase = 0, m_ncoStep = 0;  // cycles, cycles per sample
    double m_offsetRs = 0;                 // the mixer's
    double m_lineRs = 0;                   // the line search's find, from the candidate's centre
    // The carrier at the start of the drift measurement: samples in, offset in Rs.
    std::uint64_t m_driftFrom = 0;
    double m_driftOffset = 0;
    bool m_driftStarted = false;
    bool m_wasLocked = false;
    bool m_streamHeld = false;
    double m_searchNext = 0;  // the next search sample, in samples of m_history

    std::vector<float> m_work;     // a chunk after the gain control
    std::vector<float> m_raw;      // the spectrum step's samples, after the gain control
    std::vector<float> m_history;  // mixed samples still needed, I/Q
    std::size_t m_held = 0;        // samples in m_history
    std::vector<float> m_symbols;  // a pass's matched-filter outputs
    ReceiverStatus m_status;
};
