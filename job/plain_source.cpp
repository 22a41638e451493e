#include "job/plain_source.h"


CPlainSource::CPlainSource(CFile& input, std::size_t recordBytes)
    : m_input(input), m_stream(!input.IsRegularFile()), m_carry(recordBytes) {}

std::size_t CPlainSource::NextGroups(std::uint8_t* out, std::size_t maxGroups) {
    if (m_ended || maxGroups == 0) return 0;
    const std::size_t carried = m_carry.MoveTo(out);
    const std::size_t room = maxGroups * m_carry.Size() - carried;
    // A file is read to the full batch; a stream until a group is whole and the writer pauses.
    // Either comes back short of what it must have only at the end.
    const std::size_t needed = m_stream ? m_carry.Size() - carried : room;
    const std::size_t got =
        m_stream ? m_input.ReadArrived(out + carried, room, needed) : m_input.Read(out + carried, room);
    if (got < needed) m_ended = true;
    m_meter.Feed(out + carried, got);
    return m_carry.KeepTail(out, carried + got);
}
