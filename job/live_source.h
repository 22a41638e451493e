// A live input (a pipe, a socket, a device) onto the channel, paced by the wall clock: the
// output keeps a small lead over it, the input's packets leave as soon as they arrive, and
// null packets go whenever the input has none to give, so that a transmitter pulling the
// output never runs dry.
#pragma once

#include <memory>

#include "framework/file/file.h"
#include "job/fill.h"
#include "job/packet_source.h"
#include "ts/channel_clock.h"

class CLiveSource : public CPacketSource {
public:
    // The input stays open and owned by the caller.
    CLiveSource(CFile& input, const CChannelClock& channel, const FillOptions& options);
    ~CLiveSource() override;

    // The groups due on the wall clock, at least one (at once while the output is behind);
    // short groups come a few at a time, within 10 ms.
    std::size_t NextGroups(std::uint8_t* out, std::size_t maxGroups) override;
    const CInputMeter& Input() const override;
    std::uint64_t TrailingBytes() const override;

    FillReport Report() const;
    std::optional<FillReport> Filled() const override { return Report(); }

private:
    struct State;
    std::unique_ptr<State> m_state;
};
