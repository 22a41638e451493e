// A recorded stream onto the channel at exactly its rate, retimed by its own clock (or spread
// evenly at a stated rate): the retimer's output in whole groups. The whole file is surveyed
// first, so that a stream that cannot be carried is refused before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coder/constants.h"
#include "cpu/partial_record.h"
#include "framework/file/file.h"
#include "job/fill.h"
#include "job/packet_source.h"
#include "ts/channel_clock.h"
#include "ts/retimer.h"

class CRetimedSource : public CPacketSource {
public:
    // input: a regular file, read from its present position. Throws std::runtime_error,
    // saying why, when the stream cannot be retimed onto this channel; then the first of
    // choices (other codings at the same symbol rate, most robust first) that carries it is
    // named too.
    CRetimedSource(CFile& input, const CChannelClock& channel, const FillOptions& options,
                   const std::vector<ChannelChoice>& choices = {});

    std::size_t NextGroups(std::uint8_t* out, std::size_t maxGroups) override;
    const CInputMeter& Input() const override { return m_meter; }
    std::uint64_t TrailingBytes() const override { return m_trailing; }

    FillReport Report() const;
    std::optional<FillReport> Filled() const override { return Report(); }

private:
    // Reads and pushes the next chunk of the input; false at its end.
    bool PushMore();

    CFile& m_input;
    CChannelClock m_channel;
    double m_inputBitRate = 0;
    CRetimer m_retimer;
    CInputMeter m_meter;
    std::size_t m_partial = 0;                // bytes of a packet cut by the end of the file
    CPartialRecord<std::uint8_t, kTsGroupSize> m_carry{kTsGroupSize};  // packets pulled, not yet a group
    std::uint64_t m_trailing = 0;
    bool m_finished = false;
};
