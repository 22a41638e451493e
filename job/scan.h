// The signals in a stretch of a radio's samples: where each is and how fast it is sent
// (CRateSearch), then each tried by the synchronising receiver for the DVB-S stream it
// carries. For --scan, for --symbol-rate auto, and to correct a symbol rate given a little
// off before the receiver starts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/file/file.h"
#include "receiver/rate_search.h"
#include "receiver/sample_receiver.h"

// The slowest symbol rate looked for, and the stretch of samples looked at: the rate search
// at most kLookSeconds of it, a trial of the receiver all of it (a slow signal's search and
// lock take over a second at 25 kBd). Both bounded in samples for fast radios.
inline constexpr double kSlowestSymbolRate = 25000;
inline constexpr double kLookSeconds = 0.8, kStretchSeconds = 2;
inline constexpr std::size_t kMaxLookSamples = std::size_t{1} << 22, kMaxStretchSamples = std::size_t{1} << 23;

// Up to kStretchSeconds of input (less when it ends first). With a rate given (symbolRate
// not 0) only what checking it needs, kCheckSymbols: a live signal waits no longer than that
// for the receiver.
inline constexpr double kCheckSymbols = 65536;
std::vector<std::uint8_t> ReadStretch(CFile& input, SampleFormat format, double sampleRate, double symbolRate = 0);

// A signal where the samples show one, in Hz and Bd (from the band's centre).
struct FoundSignal {
    double centreHz = 0;
    double symbolRate = 0;
};

// The signals in the first kLookSeconds of bytes whose rate shows, strongest first, each
// one the receiver can take at this sample rate.
std::vector<FoundSignal> FindSignals(const std::vector<std::uint8_t>& bytes, SampleFormat format, double sampleRate);

// What the receiver made of one signal over the stretch.
struct SignalTrial {
    FoundSignal signal;
    bool stream = false;    // a DVB-S stream came out of it (its carrier where the signal is)
    ReceiverStatus status;  // while the stream was received
    SyncState state;        // the code rate and orientation found
};
SignalTrial TrySignal(const std::vector<std::uint8_t>& bytes, SampleFormat format, double sampleRate,
                      const FoundSignal& signal, const ReceiveOptions& options);

// Which signal to receive with no rate given: of those found, nearest offsetHz first, the
// first that carries a stream over the stretch, else the nearest. Nothing when none is found.
std::optional<FoundSignal> ChooseSignal(const std::vector<std::uint8_t>& bytes, SampleFormat format,
                                        const ReceiverConfig& config, const ReceiveOptions& options);

// The rate to receive at when one is given: the rate found for the signal nearest the
// offset within kRateTolerance of it, when they differ by more than the timing loop pulls
// in (kRatePullIn); otherwise the one given.
inline constexpr double kRateTolerance = 0.015, kRatePullIn = 0.003;
double CorrectedRate(const std::vector<FoundSignal>& found, const ReceiverConfig& config);

// Every signal found in the stretch, tried; those that carry a DVB-S stream, strongest first.
std::vector<SignalTrial> Scan(const std::vector<std::uint8_t>& bytes, SampleFormat format, double sampleRate,
                              const ReceiveOptions& options);
