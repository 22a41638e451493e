#include "job/retimed_source.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "coder/constants.h"
#include "ts/packet.h"

namespace {

constexpr std::size_t kChunkPackets = 2048;  // read per chunk: 385 KB

std::string CodeRateText(const CChannelClock& channel) { return channel.Name(); }

// "2664000 S/s (--symbol-rate 2664000)": the lowest rate, as the option takes it.
std::string SymbolRateText(std::uint64_t rate) { return std::to_string(rate) + " S/s"; }

// The stream's timing, from one pass over the file that leaves its position where it was.
StreamTiming Survey(CFile& input, const CChannelClock& channel) {
    CTimingSurvey survey(channel);
    std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunkPackets * kTsPacketSize]);
    std::uint64_t at = input.GetPosition();
    for (;;) {
        const std::size_t got = input.ReadAt(chunk.get(), kChunkPackets * kTsPacketSize, at);
        survey.Feed(chunk.get(), got / kTsPacketSize);
        at += got;
        if (got < kChunkPackets * kTsPacketSize) break;
    }
    return survey.Result();
}

// The channel's own words for a refusal: what it carries.
std::string Channel(const CChannelClock& channel) {
    return Mbits(channel.UsefulBitRate()) + " (" + SymbolRateText(channel.SymbolRate()) + " at " +
           CodeRateText(channel) + ")";
}

}  // namespace

CRetimedSource::CRetimedSource(CFile& input, const CChannelClock& channel, const FillOptions& options,
                               const std::vector<ChannelChoice>& choices)
    : m_input(input),
      m_channel(channel),
      m_retimer(options.tsRate ? CRetimer(channel, *options.tsRate) : CRetimer(channel)) {
    // "; at 333000 S/s the most robust coding that carries it is 8PSK 3/4": the other way out.
    const auto Alternatives = [&](const auto& stream) -> std::string {
        if (choices.empty()) return {};
        const std::string at = "; at " + SymbolRateText(channel.SymbolRate());
        for (const ChannelChoice& c : choices)
            if (FitsChannel(stream, CChannelClock(channel.SymbolRate(), c.ratio, c.name)))
                return at + " the most robust coding that carries it is " + c.name;
        return at + " no coding carries it";
    };
    if (options.tsRate) {
        m_inputBitRate = static_cast<double>(*options.tsRate);
        if (!FitsChannel(*options.tsRate, channel))
            throw std::runtime_error("--ts-rate " + Mbits(m_inputBitRate) + " is more than the channel carries, " +
                                     Channel(channel) + "; the lowest symbol rate that carries it at " +
                                     CodeRateText(channel) + " is " +
                                     SymbolRateText(LowestSymbolRate(*options.tsRate, channel.Ratio())) +
                                     Alternatives(*options.tsRate));
        return;
    }
    const StreamTiming timing = Survey(input, channel);
    if (timing.pcrPackets == 0)
        throw std::runtime_error(
            "the stream carries no PCR, so its timing is unknown and it cannot be retimed onto the channel; give "
            "its rate with --ts-rate BITRATE");
    if (!timing.timed)
        throw std::runtime_error(
            "the stream's PCRs do not give its timing (two PCRs are needed on its first PCR PID); give its rate "
            "with --ts-rate BITRATE");
    if (PcrsAreNoClock(timing))
        throw std::runtime_error("the stream's PCRs are no clock: " + std::to_string(timing.unannouncedBreaks) +
                                 " of the " + std::to_string(timing.pcrSteps) +
                                 " steps from one PCR to the next stand still, go back or leap more than a second "
                                 "(PCRs all zero or garbled), so its timing is unknown; give its rate with "
                                 "--ts-rate BITRATE");
    if (timing.longestWait > kMaxHeldPackets)
        throw std::runtime_error("the stream's PCRs are too far apart to retime it (" +
                                 std::to_string(timing.longestWait) + " packets between two)");
    m_inputBitRate = static_cast<double>(timing.packets - 1) * kTsPacketSize * 8 * kPcrTicksPerSecond /
                     static_cast<double>(timing.spanTicks);
    if (!FitsChannel(timing, channel))
        throw std::runtime_error("the stream needs " + Mbits(m_inputBitRate) +
                                 " on average (from its PCRs), more than the channel carries, " + Channel(channel) +
                                 "; the lowest symbol rate that carries it at " + CodeRateText(channel) + " is " +
                                 SymbolRateText(LowestSymbolRate(timing, channel.Ratio())) + Alternatives(timing));
}

bool CRetimedSource::PushMore() {
    // Straight into the retimer's ring. A read comes back short only at the end of the file, so
    // a packet is cut only there: what is left of it is trailing.
    std::size_t room = 0;
    std::uint8_t* to = m_retimer.Space(kChunkPackets, room);
    const std::size_t want = room * kTsPacketSize;
    const std::size_t got = m_input.Read(to, want);
    m_meter.Feed(to, got);
    m_retimer.Commit(got / kTsPacketSize);
    m_partial = got % kTsPacketSize;
    return got == want;
}

std::size_t CRetimedSource::NextGroups(std::uint8_t* out, std::size_t maxGroups) {
    if (maxGroups == 0) return 0;
    const std::size_t want = maxGroups * kPacketsPerGroup;
    std::size_t have = m_carry.MoveTo(out) / kTsPacketSize;
    for (;;) {
        have += m_retimer.Pull(out + have * kTsPacketSize, want - have);
        if (have == want || m_finished) break;
        if (!PushMore()) {
            m_trailing = m_partial;
            m_retimer.Finish();
            m_finished = true;
        }
    }
    return m_carry.KeepTail(out, have * kTsPacketSize);
}

FillReport CRetimedSource::Report() const {
    const RetimeCounts& c = m_retimer.Counts();
    FillReport r;
    r.inputBitRate = m_inputBitRate;
    r.channelBitRate = m_channel.UsefulBitRate();
    r.packetsIn = c.packetsIn;
    r.packetsOut = c.packetsOut;
    r.nullsMade = c.nullsMade;
    r.largestCorrection = c.largestCorrection;
    return r;
}
