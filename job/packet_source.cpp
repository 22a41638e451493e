#include "job/packet_source.h"

#include "coder/constants.h"

void CInputMeter::Feed(const std::uint8_t* data, std::size_t n) {
    // The sync bytes of the first group, wherever the reads split it.
    for (std::uint64_t at = (m_bytes + kTsPacketSize - 1) / kTsPacketSize * kTsPacketSize;
         at < m_bytes + n && at < kTsGroupSize; at += kTsPacketSize)
        if (data[at - m_bytes] != kSyncByte) m_looksLikeTs = false;
    m_pcr.Feed(data, n);
    m_bytes += n;
}
