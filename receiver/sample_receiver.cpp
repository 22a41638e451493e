#include "receiver/sample_receiver.h"

#include <algorithm>

CSampleReceiver::CSampleReceiver(SampleFormat format, const ReceiverConfig& config, const ReceiveOptions& options)
    : m_converter(format), m_core(config), m_decoder(options) {}

void CSampleReceiver::Feed(const std::uint8_t* bytes, std::size_t n, const TsSink& sink) {
    // In slices, so that the floats and soft values held stay small whatever n is.
    constexpr std::size_t kSlice = 1 << 16;
    while (n != 0) {
        const std::size_t take = std::min(n, kSlice);
        m_floats.resize(2 * m_converter.MaxSamples(take));
        m_soft.clear();
        const std::uint64_t before = m_core.Status().symbolsOut;
        const std::uint64_t lossesBefore = Report().syncLosses, droppedBefore = Report().dropped;
        m_core.Process(m_floats.data(), m_converter.Convert(bytes, take, m_floats.data()), m_soft);
        std::size_t split = 0;  // soft values before the current acquisition's first symbol
        if (m_core.Status().acquisitions != m_acquisitions) {
            m_acquisitions = m_core.Status().acquisitions;
            split = static_cast<std::size_t>(2 * (m_core.Status().trackingSince - before));
            // What the decoder held belongs to the signal before: it ends there.
            m_decoder.Feed(m_soft.data(), split, sink);
            m_decoder.Restart(sink);
        }
        m_decoder.Feed(m_soft.data() + split, m_soft.size() - split, sink);
        // The core gave the signal up under a held stream (its power collapsed): the stream
        // ends there, not when the decoder would have noticed the noise.
        if (m_decoder.Synced() && !m_core.Status().tracking) m_decoder.Restart(sink);
        m_core.StreamHeld(m_decoder.Synced());
        WatchLock(sink, (m_soft.size() - split) / 2);
        if (Report().syncLosses != lossesBefore) {
            m_syncsAtLastLoss = Report().syncs;
            m_droppedAtLastLoss = Report().dropped - droppedBefore;
        }
        while (m_lossSamples.size() < std::min<std::uint64_t>(Report().syncLosses, kLossesKept))
            m_lossSamples.push_back(m_core.Status().samplesIn);
        bytes += take;
        n -= take;
    }
}

void CSampleReceiver::WatchLock(const TsSink& sink, std::size_t symbols) {
    if (m_decoder.Synced() || !m_core.Status().locked) {
        m_unsynced = 0;
        return;
    }
    m_unsynced += symbols;
    if (m_unsynced < kUnsyncedSearches * m_decoder.SearchSymbols()) return;
    // Locked on no stream: a spur, the DC of a gap, or a loop that slipped. The decoder's
    // symbols so far belong to it; the next acquisition starts both afresh.
    m_unsynced = 0;
    m_core.Reacquire();
    m_decoder.Restart(sink);
}

void CSampleReceiver::Finish(const TsSink& sink) {
    m_soft.clear();
    m_core.Finish(m_soft);
    m_decoder.Feed(m_soft.data(), m_soft.size(), sink);
    m_decoder.Finish(sink);
}

bool CSampleReceiver::EndedBeforeInput() const {
    return Report().syncLosses != 0 && Report().syncs == m_syncsAtLastLoss;
}

bool CSampleReceiver::Clean() const {
    const ReceiveReport& r = Report();
    const bool ended = EndedBeforeInput();
    return r.syncs != 0 && r.decode.counts.uncorrectable == 0 && r.syncLosses == (ended ? 1u : 0u) &&
           r.dropped == (ended ? m_droppedAtLastLoss : 0);
}
