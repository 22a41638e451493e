#include "job/plain_source.h"

#include <cstring>

#include "coder/constants.h"

CPlainSource::CPlainSource(CFile& input)
    : m_input(input), m_stream(!input.IsRegularFile()), m_carry(new std::uint8_t[kTsGroupSize]) {}

std::size_t CPlainSource::NextGroups(std::uint8_t* out, std::size_t maxGroups) {
    if (m_ended || maxGroups == 0) return 0;
    std::memcpy(out, m_carry.get(), m_carried);
    const std::size_t room = maxGroups * kTsGroupSize - m_carried;
    // A file is read to the full batch; a stream until a group is whole and the writer pauses.
    // Either comes back short of what it must have only at the end.
    const std::size_t needed = m_stream ? kTsGroupSize - m_carried : room;
    const std::size_t got =
        m_stream ? m_input.ReadArrived(out + m_carried, room, needed) : m_input.Read(out + m_carried, room);
    if (got < needed) m_ended = true;
    m_meter.Feed(out + m_carried, got);
    const std::size_t have = m_carried + got;
    const std::size_t groups = have / kTsGroupSize;
    m_carried = have - groups * kTsGroupSize;
    std::memcpy(m_carry.get(), out + groups * kTsGroupSize, m_carried);
    return groups;
}
