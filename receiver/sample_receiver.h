#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "receiver/raw_format.h"
#include "receiver/receiver_core.h"
#include "receiver/sync_decoder.h"

// The whole receiver on raw bytes as a radio delivers them (a file or a pipe, any split
// between calls): converter, signal core, and the sync decoder, restarted whenever the
// core acquires anew. When the core holds a lock on something the decoder finds no stream
// in (a spur, a gap's DC, a phase it slipped), the core searches afresh. Memory stays
// bounded by the largest Feed.
class CSampleReceiver {
public:
    // Throws std::invalid_argument for a configuration the core cannot receive.
    CSampleReceiver(SampleFormat format, const ReceiverConfig& config, const ReceiveOptions& options);

    // A lock without the stream for this many searches of the states (in symbols) sends the
    // core searching afresh.
    static constexpr std::size_t kUnsyncedSearches = 4;

    void Feed(const std::uint8_t* bytes, std::size_t n, const TsSink& sink);
    void Finish(const TsSink& sink);

    const ReceiverStatus& Signal() const { return m_core.Status(); }
    const ReceiveReport& Report() const { return m_decoder.Report(); }
    // Whether the rest of the input need not be read (CSyncDecoder::GaveUp).
    bool GaveUp() const { return m_decoder.GaveUp(); }
    // Where the stream was lost, in samples from the start (the first kLossesKept), to the
    // slice of input it was lost in.
    static constexpr std::size_t kLossesKept = 32;
    const std::vector<std::uint64_t>& LossSamples() const { return m_lossSamples; }
    // Whether the stream, once lost, was never found again before the input ended: the
    // transmission ended (the transmitter went off, the recording ran on), which is no gap
    // in it. The packets decoded from the noise as it went are left out all the same.
    bool EndedBeforeInput() const;
    // Whether a signal was found and every packet after it came through, to its end.
    bool Clean() const;

private:
    // Searches afresh when the core stays locked on what holds no stream.
    void WatchLock(const TsSink& sink, std::size_t symbols);

    CRawConverter m_converter;
    CReceiverCore m_core;
    CSyncDecoder m_decoder;
    std::uint64_t m_acquisitions = 0;
    std::uint64_t m_unsynced = 0;  // symbols the core gave while locked, since the decoder last had the stream
    std::vector<std::uint64_t> m_lossSamples;
    std::uint64_t m_syncsAtLastLoss = 0;    // the stream's finds when it was last lost
    std::uint64_t m_droppedAtLastLoss = 0;  // packets left out at that loss
    std::vector<float> m_floats;
    std::vector<std::int8_t> m_soft;
};
