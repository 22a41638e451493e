// The input as it is: whole groups of eight packets in the order they come. A file is read
// in full batches; a pipe or a socket hands on the groups that have arrived as soon as the
// writer pauses, so that a live encoder's packets are coded at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include "coder/constants.h"
#include "cpu/partial_record.h"
#include "framework/file/file.h"
#include "job/packet_source.h"

class CPlainSource : public CPacketSource {
public:
    // recordBytes: what NextGroups counts in, a group (kTsGroupSize) or a packet.
    explicit CPlainSource(CFile& input, std::size_t recordBytes = kTsGroupSize);

    std::size_t NextGroups(std::uint8_t* out, std::size_t maxGroups) override;
    const CInputMeter& Input() const override { return m_meter; }
    std::uint64_t TrailingBytes() const override { return m_ended ? m_carry.Held() : 0; }

private:
    CFile& m_input;
    const bool m_stream;  // a pipe, a socket or a device
    CInputMeter m_meter;
    CPartialRecord<std::uint8_t, kTsGroupSize> m_carry;  // the start of a record not yet whole
    bool m_ended = false;
};
