// Where the coder takes its transport stream from, whole groups of eight packets at a time:
// the input as it is, the input retimed onto the channel, or a live input paced by the clock.
#pragma once

#include <cstddef>
#include <cstdint>

class CPacketSource {
public:
    virtual ~CPacketSource() = default;
    // Writes up to maxGroups whole groups (kTsGroupSize bytes each) to out and returns how
    // many; 0 once the stream has ended. Blocks until at least one group is ready.
    virtual std::size_t NextGroups(std::uint8_t* out, std::size_t maxGroups) = 0;
};
