#include "receiver/sync_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "coder/code_rate.h"
#include "decoder/viterbi.h"

namespace {

constexpr std::size_t kPacketBits = 8 * kRsPacketSize;

int SymbolsPerPattern(const CodeRate& rate) {
    int sent = 0;
    for (const char* p = rate.pattern; *p != '\0'; ++p) sent += *p == '1';
    return sent / 2;
}

// Symbols a trial decodes: enough bits for the sync bytes of kTrialPackets packets from
// any starting bit, and the period phases to try.
std::size_t TrialSymbols(const CodeRate& rate) {
    const std::size_t bits = kPacketBits * (CSyncDecoder::kTrialPackets + 1) + 16;
    return (bits * rate.denominator + 2 * rate.numerator - 1) / (2 * rate.numerator) +
           static_cast<std::size_t>(SymbolsPerPattern(rate));
}

// State s: swap I and Q if bit 2 is set, then turn by (s & 3) quarter turns, (I, Q) to
// (-Q, I). On soft values of +-127 at most, negation cannot overflow.
void Turn(const std::int8_t* in, std::size_t symbols, int state, std::int8_t* out) {
    for (std::size_t k = 0; k < symbols; ++k) {
        std::int8_t i = in[2 * k], q = in[2 * k + 1];
        if (state & 4) std::swap(i, q);
        for (int r = 0; r < (state & 3); ++r) {
            const std::int8_t t = i;
            i = static_cast<std::int8_t>(-q);
            q = t;
        }
        out[2 * k] = i;
        out[2 * k + 1] = q;
    }
}

std::uint8_t ByteAtBit(const std::uint8_t* bytes, std::size_t bit) {
    const std::size_t at = bit / 8;
    const unsigned word = static_cast<unsigned>(bytes[at]) << 8 | bytes[at + 1];
    return static_cast<std::uint8_t>(word >> (8 - bit % 8));
}

struct SyncFound {
    std::size_t bit = 0;                // of the first sync byte
    std::size_t hits = 0, upright = 0;  // sync bytes found; of which 0x47
};

// The bit offset within a packet's length where the most sync bytes line up.
SyncFound FindSync(const std::uint8_t* bytes, std::size_t n) {
    SyncFound best;
    if (8 * n < kPacketBits * CSyncDecoder::kTrialPackets + 16) return best;
    for (std::size_t o = 0; o < kPacketBits; ++o) {
        SyncFound f{o, 0, 0};
        for (std::size_t k = 0; k < CSyncDecoder::kTrialPackets; ++k) {
            const std::uint8_t b = ByteAtBit(bytes, o + k * kPacketBits);
            f.upright += b == kSyncByte;
            f.hits += b == kSyncByte || b == kInvertedSyncByte;
        }
        if (f.hits > best.hits) best = f;
    }
    return best;
}

DecodeReport Sum(const DecodeReport& a, const DecodeReport& b) {
    DecodeReport s = a;
    s.inputBytes += b.inputBytes;
    s.counts.packets += b.counts.packets;
    s.counts.correctedBytes += b.counts.correctedBytes;
    s.counts.uncorrectable += b.counts.uncorrectable;
    s.counts.lost += b.counts.lost;
    s.channelBits += b.channelBits;
    s.channelErrors += b.channelErrors;
    s.otherScrambling = a.otherScrambling || b.otherScrambling;
    return s;
}

}  // namespace

CSyncDecoder::CSyncDecoder(const ReceiveOptions& options) : m_options(options) {
    for (const CodeRate& rate : kCodeRates)
        if (!m_options.rateKnown || rate.code == m_options.coding.rate) m_need = std::max(m_need, TrialSymbols(rate));
}

CSyncDecoder::~CSyncDecoder() = default;

void CSyncDecoder::Feed(const std::int8_t* soft, std::size_t n, const TsSink& sink) {
    if (n == 0) return;
    if (m_hasPending) {
        const std::int8_t pair[2] = {m_pending, soft[0]};
        m_hasPending = false;
        Feed(pair, 2, sink);
        ++soft;
        --n;
    }
    if (n % 2 != 0) {
        m_pending = soft[n - 1];
        m_hasPending = true;
        --n;
    }
    const std::size_t symbols = n / 2;
    m_report.symbols += symbols;
    if (m_decoder) {
        Decode(soft, symbols, sink);
        return;
    }
    m_buffer.insert(m_buffer.end(), soft, soft + n);
    Search(sink);
}

void CSyncDecoder::Search(const TsSink& sink) {
    const std::size_t need = m_need;
    while (m_buffer.size() / 2 >= need) {
        for (const CodeRate& rate : kCodeRates) {
            if (m_options.rateKnown && rate.code != m_options.coding.rate) continue;
            if (TryRate(rate.code)) {
                StartDecoding(sink);
                return;
            }
        }
        // Perhaps the start was noise or the core still settling: slide on by half a trial.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(2 * (need / 2)));
    }
}

bool CSyncDecoder::TryRate(RateCode code) {
    const CodeRate& rate = *FindCodeRate(code);
    const std::size_t symbols = TrialSymbols(rate);
    const int phases = SymbolsPerPattern(rate);
    const std::size_t patternBits = rate.PatternBits();
    m_turned.resize(2 * symbols);
    m_bytes.resize(CViterbiDecoder::MaxOutput(symbols) + CViterbiDecoder::MaxOutput(0) + 1);
    for (int phase = 0; phase < phases; ++phase) {
        const std::size_t count = symbols - static_cast<std::size_t>(phase);
        for (int state = 0; state < 8; ++state) {
            Turn(m_buffer.data() + 2 * phase, count, state, m_turned.data());
            CViterbiDecoder viterbi(code);
            std::size_t n = viterbi.Decode(m_turned.data(), count, m_bytes.data());
            n += viterbi.Flush(m_bytes.data() + n);
            const SyncFound sync = FindSync(m_bytes.data(), n);
            // All but one sync byte, and mostly 0x47: a half turn inverts every bit and
            // would show 0xB8 where 0x47 belongs.
            if (sync.hits + 1 < kTrialPackets || 2 * sync.upright < sync.hits) continue;
            // A scrambled stream has one group start (0xB8) in any eight packets, an
            // unscrambled one none.
            const std::size_t groupStarts = sync.hits - sync.upright;
            if (m_options.coding.scramble ? groupStarts == 0 : groupStarts != 0) {
                // With every sync byte seen, the other setting is certain (no noise turns
                // all eight bits of one).
                if (m_options.coding.scramble ? sync.hits == kTrialPackets : groupStarts == 1)
                    m_report.otherScrambling = true;
                continue;
            }
            // The decoder must start on a packet that begins a puncturing period: the
            // transmitter's periods run on from the first byte, packets every 1632 bits.
            for (std::size_t k = 0; k < patternBits; ++k) {
                const std::size_t bit = sync.bit + k * kPacketBits;
                if (bit % patternBits != 0) continue;
                m_found = {code, state & 3, (state & 4) != 0, phase};
                m_start = static_cast<std::size_t>(phase) + bit / patternBits * static_cast<std::size_t>(phases);
                return true;
            }
        }
    }
    return false;
}

void CSyncDecoder::StartDecoding(const TsSink& sink) {
    ConversionOptions coding = m_options.coding;
    coding.rate = m_found.rate;
    m_decoder = std::make_unique<CStreamDecoder>(coding);
    m_failing = 0;
    m_decoded = 0;
    m_recent.clear();
    m_watched = 1;  // the first has no symbols before it to settle the trellis on
    m_periodBits = FindCodeRate(m_found.rate)->PatternBits();
    m_periodSymbols = static_cast<std::uint64_t>(SymbolsPerPattern(*FindCodeRate(m_found.rate)));
    m_missed = 0;
    ++m_report.syncs;
    if (m_report.syncs == 1) m_report.firstSyncSymbol = m_report.symbols - m_buffer.size() / 2 + m_start;
    m_report.state = m_found;
    m_report.synced = true;
    std::vector<std::int8_t> held;
    held.swap(m_buffer);
    const std::size_t symbols = held.size() / 2;
    m_skip = 0;
    if (m_start < symbols) {
        Decode(held.data() + 2 * m_start, symbols - m_start, sink);
    } else {
        m_skip = m_start - symbols;
    }
}

void CSyncDecoder::Decode(const std::int8_t* soft, std::size_t symbols, const TsSink& sink) {
    const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, symbols));
    m_skip -= skip;
    soft += 2 * skip;
    symbols -= skip;
    if (symbols == 0) return;
    const PacketCounts before = m_decoder->Report().counts;
    // Up to the end of each sync byte's stretch, then the look for it: a slip found there
    // turns the symbols after it.
    while (symbols != 0 && m_decoder) {
        const std::uint64_t watchEnd = WatchStretch(m_watched).second;
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(symbols, watchEnd - m_decoded));
        Forward(soft, take, sink);
        soft += 2 * take;
        symbols -= take;
        if (m_decoded == watchEnd) WatchSync();
    }
    if (!m_decoder) return;
    if (m_decoder->Report().otherScrambling) {
        Abandon();
        return;
    }
    const PacketCounts& after = m_decoder->Report().counts;
    Count();

    const std::uint64_t good = (after.packets - after.uncorrectable) - (before.packets - before.uncorrectable);
    const std::uint64_t bad = (after.uncorrectable - before.uncorrectable) + (after.lost - before.lost);
    m_failing = good != 0 ? 0 : m_failing + bad;
    // Before the stream is found the deinterleaver's first fill fails too: allow for it.
    const std::uint64_t limit = after.packets == 0 ? kLossPackets + kInterleaverHeldPackets + 8 : kLossPackets;
    if (m_failing >= limit) {
        ++m_report.syncLosses;
        EndDecoder(sink);
    }
}

void CSyncDecoder::Forward(const std::int8_t* soft, std::size_t symbols, const TsSink& sink) {
    if (symbols == 0) return;
    m_turned.resize(2 * symbols);
    Turn(soft, symbols, m_found.rotation | (m_found.inverted ? 4 : 0), m_turned.data());
    m_decoder->Feed(m_turned.data(), m_turned.size(), [&](const std::uint8_t* ts, std::size_t n) { Pass(ts, n, sink); });
    m_decoded += symbols;
    // Only the last stretch's symbols are needed: the buffer is trimmed when it has grown
    // to twice that, so that its cost stays a copy a packet.
    m_recent.insert(m_recent.end(), soft, soft + 2 * symbols);
    const std::uint64_t start = WatchStretch(m_watched).first;
    const std::size_t keep = m_decoded > start ? 2 * static_cast<std::size_t>(m_decoded - start) : 0;
    if (m_recent.size() > 2 * keep + 4096)
        m_recent.erase(m_recent.begin(), m_recent.end() - static_cast<std::ptrdiff_t>(std::min(keep, m_recent.size())));
}

void CSyncDecoder::WatchSync() {
    const auto [from, to] = WatchStretch(m_watched);
    const std::size_t at = static_cast<std::size_t>(m_watched * kPacketBits - StretchBit(from));
    const std::uint64_t packet = m_watched++;
    // A half turn inverts every bit, 0x47 to 0xB8: once the group's start is known (the
    // one packet in eight that carries 0xB8 when scrambled), only the right byte counts.
    const bool groupStart = m_groupStart >= 0 && packet % 8 == static_cast<std::uint64_t>(m_groupStart);
    const std::uint8_t expected = groupStart ? kInvertedSyncByte : kSyncByte;
    // (Unscrambled, every packet carries 0x47.)
    const bool unknown = m_groupStart < 0 && m_options.coding.scramble;
    auto right = [&](std::uint8_t b) { return unknown ? b == kSyncByte || b == kInvertedSyncByte : b == expected; };
    const int state = m_found.rotation | (m_found.inverted ? 4 : 0);
    const std::uint8_t b = SyncAt(from, to, at, state);
    if (right(b)) {
        if (b == kInvertedSyncByte && m_options.coding.scramble) m_groupStart = static_cast<int>(packet % 8);
        m_missed = 0;
        return;
    }
    // One sync byte in several hundred is wrong at the weakest link's Eb/N0: two in a row
    // are a slip, or the signal going.
    if (++m_missed < 2) return;
    for (int turn = 1; turn < 4; ++turn) {
        const int other = ((m_found.rotation + turn) & 3) | (m_found.inverted ? 4 : 0);
        // Only the byte this packet carries: the half turn from the right state would
        // otherwise pass on 0xB8 where 0x47 belongs.
        if (SyncAt(from, to, at, other) != expected) continue;
        m_found.rotation = other & 3;
        m_report.state = m_found;
        ++m_report.slips;
        m_missed = 0;
        return;
    }
}

std::pair<std::uint64_t, std::uint64_t> CSyncDecoder::WatchStretch(std::uint64_t p) const {
    constexpr std::uint64_t kSettle = 96, kTraceback = 48;  // bits
    const std::uint64_t sync = p * kPacketBits;
    const std::uint64_t first = sync >= kSettle ? (sync - kSettle) / m_periodBits : 0;
    const std::uint64_t last = (sync + 8 + kTraceback + m_periodBits - 1) / m_periodBits;
    return {first * m_periodSymbols, last * m_periodSymbols};
}

std::uint8_t CSyncDecoder::SyncAt(std::uint64_t from, std::uint64_t to, std::size_t at, int state) {
    const auto count = static_cast<std::size_t>(to - from);
    const std::size_t offset = m_recent.size() / 2 - static_cast<std::size_t>(m_decoded - from);
    m_watchTurned.resize(2 * count);
    Turn(m_recent.data() + 2 * offset, count, state, m_watchTurned.data());
    m_watchBytes.resize(CViterbiDecoder::MaxOutput(count) + CViterbiDecoder::MaxOutput(0) + 1);
    CViterbiDecoder viterbi(m_found.rate);
    std::size_t n = viterbi.Decode(m_watchTurned.data(), count, m_watchBytes.data());
    n += viterbi.Flush(m_watchBytes.data() + n);
    return 8 * n < at + 16 ? 0 : ByteAtBit(m_watchBytes.data(), at);
}

void CSyncDecoder::Pass(const std::uint8_t* ts, std::size_t n, const TsSink& sink) {
    std::size_t good = 0;  // a run of good packets from ts, passed on whole
    for (std::size_t at = 0; at < n; at += kTsPacketSize) {
        const std::uint8_t* packet = ts + at;
        if ((packet[1] & 0x80) == 0) {
            if (!m_held.empty()) {
                sink(m_held.data(), m_held.size());
                m_held.clear();
            }
            good += kTsPacketSize;
            continue;
        }
        if (good != 0) sink(packet - good, good);
        good = 0;
        // Flagged: its bytes are what arrived, the sync byte among them; a demultiplexer
        // finds the packet by that byte and discards it by the flag.
        m_held.insert(m_held.end(), packet, packet + kTsPacketSize);
        m_held[m_held.size() - kTsPacketSize] = kSyncByte;
    }
    if (good != 0) sink(ts + n - good, good);
}

void CSyncDecoder::DropHeld(bool loss) {
    const std::uint64_t packets = m_held.size() / kTsPacketSize;
    (loss ? m_report.dropped : m_cutAtEnd) += packets;
    m_droppedFlagged += packets;
    m_held.clear();
    Count();
}

void CSyncDecoder::Count() {
    m_report.decode = m_decoder ? Sum(m_previous, m_decoder->Report()) : m_previous;
    PacketCounts& c = m_report.decode.counts;
    c.packets -= std::min(c.packets, m_report.dropped + m_cutAtEnd);
    c.uncorrectable -= std::min(c.uncorrectable, m_droppedFlagged);
}

void CSyncDecoder::EndDecoder(const TsSink& sink, bool loss) {
    if (!m_decoder) return;
    m_decoder->Finish([&](const std::uint8_t* ts, std::size_t n) { Pass(ts, n, sink); });
    // What failed up to the end of this stream never reached a good packet: the signal's
    // loss, or the input's end cutting the last packets short.
    m_previous = Sum(m_previous, m_decoder->Report());
    m_decoder.reset();
    DropHeld(loss);
    m_report.synced = false;
}

void CSyncDecoder::Abandon() {
    // It wrote nothing (the packet decoder held the packets back) and counts for nothing.
    m_decoder.reset();
    m_report.otherScrambling = true;
    m_report.synced = false;
    if (--m_report.syncs == 0) m_report.firstSyncSymbol = 0;
    Count();
}

void CSyncDecoder::Restart(const TsSink& sink) {
    if (m_decoder) ++m_report.syncLosses;
    EndDecoder(sink);
    m_buffer.clear();
    m_hasPending = false;
}

void CSyncDecoder::Finish(const TsSink& sink) {
    EndDecoder(sink, false);
    m_buffer.clear();
}
