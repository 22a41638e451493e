// A live input (a pipe, a socket, a device) onto the channel, paced by the output's consumer
// where it has a clock of its own (a transmitter reading a pipe: the channel then runs at its
// crystal's rate, and a small backlog waits for it), by the wall clock otherwise (a file,
// /dev/null: the output keeps a small lead over it). The input's packets leave as soon as
// there is room, null packets go only when the input has none waiting, and when the consumer
// pauses the input is still read: past the latency bound its oldest packets are dropped whole.
#pragma once

#include <memory>

#include "framework/file/file.h"
#include "job/consumer_clock.h"
#include "job/fill.h"
#include "job/packet_source.h"
#include "ts/channel_clock.h"

class CLiveSource : public CPacketSource {
public:
    // The input stays open and owned by the caller. pace: the output's consumer and what was
    // written to it; null (or without a consumer) for the wall clock.
    CLiveSource(CFile& input, const CChannelClock& channel, const FillOptions& options,
                const OutputPace* pace = nullptr);
    ~CLiveSource() override;

    // The groups due, at least one: once the backlog downstream has fallen to the lead (at once
    // while the output is behind); short groups come a few at a time, within 10 ms.
    std::size_t NextGroups(std::uint8_t* out, std::size_t maxGroups) override;
    const CInputMeter& Input() const override;
    std::uint64_t TrailingBytes() const override;

    FillReport Report() const;
    std::optional<FillReport> Filled() const override { return Report(); }

private:
    struct State;
    std::unique_ptr<State> m_state;
};
