// The synchronising receiver's decoding half: soft symbols from CReceiverCore in, the
// transport stream out. What the core cannot know is settled by trying it on the decoder:
// the carrier phase in steps of 90 degrees, an inverted spectrum (I and Q swapped), where
// the puncturing period starts and, unless the options fix it, the code rate. A state is
// right when the Viterbi decoder's output carries the stream's sync bytes (0x47, 0xB8 at
// the start of each group of eight, and only there, when scrambled) every 204 bytes. Then a CStreamDecoder starts at a
// packet boundary and decodes. While it does, each sync byte is looked for in a short
// stretch of the symbols around it: where two in a row are missing and another quarter turn
// shows the latest, the carrier loop slipped, and the decoder goes on in that turn without
// losing its place in the stream. When its packets stop coming through all the same (a new
// signal, the signal gone), the states are tried again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "decoder/coding_options.h"
#include "decoder/stream_decoder.h"

struct ReceiveOptions {
    ConversionOptions coding;  // scrambling and interleaving as given; the rate if rateKnown
    bool rateKnown = false;    // otherwise every rate is tried
};

// How the symbols were read: the state the search settled on.
struct SyncState {
    RateCode rate = 0;
    int rotation = 0;       // quarter turns undone
    bool inverted = false;  // I and Q swapped back
    int periodPhase = 0;    // symbols into the puncturing period where the search began
};

struct ReceiveReport {
    DecodeReport decode;                // summed over every time the stream was found
    std::uint64_t symbols = 0;          // fed
    std::uint64_t syncs = 0;            // times the stream was found
    std::uint64_t syncLosses = 0;       // times it was lost again
    std::uint64_t slips = 0;            // quarter-turn slips of the carrier found and undone
    std::uint64_t firstSyncSymbol = 0;  // the symbol (of those fed) where it was first found
    SyncState state;                    // the last one found
    bool synced = false;
    // Decoded packets left out: the failing run that led to a loss of the stream (the signal
    // fading or gone), so that the output stays the packets sent, whole. Not in decode.
    std::uint64_t dropped = 0;
    // A stream was seen that the other energy-dispersal setting would decode (and is not
    // decoded with this one).
    bool otherScrambling = false;
};

class CSyncDecoder {
public:
    // Sync bytes a trial compares, of which all but one must be right.
    static constexpr std::size_t kTrialPackets = 8;
    // Packets in a row that fail (lost or uncorrectable) before the stream counts as lost.
    static constexpr std::uint64_t kLossPackets = 24;

    explicit CSyncDecoder(const ReceiveOptions& options);
    // Symbols a search of the states needs (the most over the rates it tries).
    std::size_t SearchSymbols() const { return m_need; }
    ~CSyncDecoder();
    CSyncDecoder(const CSyncDecoder&) = delete;
    CSyncDecoder& operator=(const CSyncDecoder&) = delete;

    // n soft values (I then Q of each symbol; an odd last value waits for its partner).
    void Feed(const std::int8_t* soft, std::size_t n, const TsSink& sink);
    // The symbols break here (the core acquired anew): what came before is finished, the
    // states are searched again.
    void Restart(const TsSink& sink);
    // The end of the stream.
    void Finish(const TsSink& sink);

    const ReceiveReport& Report() const { return m_report; }
    bool Synced() const { return m_decoder != nullptr; }
    // Whether the rest of the symbols need not be decoded: the only stream in them is one of
    // the other scrambling setting.
    bool GaveUp() const { return m_report.syncs == 0 && m_report.otherScrambling; }

private:
    void Search(const TsSink& sink);
    bool TryRate(RateCode rate);
    void StartDecoding(const TsSink& sink);
    void Decode(const std::int8_t* soft, std::size_t symbols, const TsSink& sink);
    // The symbols on to the decoder in the current turn, kept for WatchSync.
    void Forward(const std::int8_t* soft, std::size_t symbols, const TsSink& sink);
    // Looks for the sync byte of packet m_watched around the symbols just decoded; a slip
    // found turns the state.
    void WatchSync();
    // The byte the symbols [from, to) of those decoded (in m_recent), turned by state,
    // decode to where packet m_watched starts (bit `at` of the stretch).
    std::uint8_t SyncAt(std::uint64_t from, std::uint64_t to, std::size_t at, int state);
    // The symbols (of those decoded, whole puncturing periods) around packet p's sync byte:
    // enough before it for the trellis to settle, enough after for the traceback.
    std::pair<std::uint64_t, std::uint64_t> WatchStretch(std::uint64_t p) const;
    // The decoded bit at the start of symbol `symbol`, the start of a period.
    std::uint64_t StretchBit(std::uint64_t symbol) const { return symbol / m_periodSymbols * m_periodBits; }
    // loss: the stream was lost, rather than the input ended.
    void EndDecoder(const TsSink& sink, bool loss = true);
    // The decoder's packets on to sink; a run of flagged ones waits in m_held.
    void Pass(const std::uint8_t* ts, std::size_t n, const TsSink& sink);
    void DropHeld(bool loss);
    void Count();
    // The decoder found the stream to be of the other scrambling: this was no sync.
    void Abandon();

    ReceiveOptions m_options;
    std::size_t m_need = 0;
    std::vector<std::int8_t> m_buffer;  // soft pairs waiting for a search
    std::int8_t m_pending = 0;          // an odd value
    bool m_hasPending = false;
    std::vector<std::int8_t> m_turned;  // the buffer in a trial state
    std::vector<std::uint8_t> m_bytes;  // a trial's decoded bytes

    // The state found and where its stream starts in m_buffer (symbols).
    SyncState m_found;
    std::size_t m_start = 0;
    std::unique_ptr<CStreamDecoder> m_decoder;
    std::uint64_t m_skip = 0;     // symbols still to drop before the decoder's first
    std::uint64_t m_decoded = 0;  // symbols given to the decoder since it started
    std::vector<std::int8_t> m_recent;  // the last of them as they came (unturned), for WatchSync
    std::uint64_t m_watched = 0;  // the packet whose sync byte is looked for next
    int m_missed = 0;             // sync bytes missing in a row
    int m_groupStart = -1;        // the packet (mod 8) that carries 0xB8, once seen
    std::uint64_t m_periodBits = 1, m_periodSymbols = 1;  // of the rate's puncturing period
    std::vector<std::int8_t> m_watchTurned;
    std::vector<std::uint8_t> m_watchBytes;
    DecodeReport m_previous;      // the decoders before this one, summed
    std::uint64_t m_failing = 0;  // packets in a row that failed
    // Packets the RS code could not correct, in a row: released (flagged, the sync byte
    // restored) when a good one follows, dropped when the stream is lost after them.
    std::vector<std::uint8_t> m_held;
    std::uint64_t m_cutAtEnd = 0;        // held when the input ended: packets it cut short
    std::uint64_t m_droppedFlagged = 0;  // of those dropped or cut, the ones the decoder counted uncorrectable
    ReceiveReport m_report;
};
