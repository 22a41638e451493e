#include "rs_framer.h"

#include <cstring>

#include "kernels.h"
#include "rs_parity.h"

CRsFramer::CRsFramer(CodePath path)
    : m_pTable(new std::uint8_t[kTsGroupSize]), m_kernels(&KernelsFor(path)) {
    // Byte-parallel PRBS 1 + x^14 + x^15: each step appends eight sequence bits, bit j of
    // the new byte being the sequence bits 14 and 15 places earlier.
    std::uint32_t s = 0xA9;
    m_pTable[0] = 0xA9;
    for (std::size_t k = 1; k < kTsGroupSize; ++k) {
        s <<= 8;
        s ^= (((s >> 1) ^ s) >> 14) & 0xFF;
        m_pTable[k] = static_cast<std::uint8_t>(s);
    }
}

CRsFramer::~CRsFramer() = default;

void CRsFramer::EncodeGroup(const std::uint8_t* in, std::uint8_t* out, bool scramble) const {
    std::memset(out, 0, kRsBlockSize);
    for (std::size_t k = 0; k < kPacketsPerGroup; ++k) {
        std::uint8_t* packet = out + kRsPacketSize * k;
        std::uint8_t* reg = packet + kTsPacketSize;
        const std::uint8_t sync = (k == 0 && scramble) ? kInvertedSyncByte : kSyncByte;
        packet[0] = sync;
        CRsParity::RsStep(reg, sync);
        for (std::size_t j = 1; j < kTsPacketSize; ++j) {
            std::uint8_t b = in[kTsPacketSize * k + j];
            if (scramble) b ^= m_pTable[kTsPacketSize * k + j];
            packet[j] = b;
            CRsParity::RsStep(reg, b);
        }
    }
}

void CRsFramer::EncodeGroups(const std::uint8_t* in, std::uint8_t* out, std::size_t groups,
                             bool scramble) const {
    m_kernels->encodeGroups(m_pTable.get(), in, out, groups, scramble);
}
