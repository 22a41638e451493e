#include "coder/rs_framer.h"

#include <cstring>

#include "coder/kernel_set.h"
#include "coder/rs_parity.h"

CRsFramer::CRsFramer(CodePath path)
    : m_pTable(new std::uint8_t[kTsGroupSize]), m_kernels(&CoderKernelsFor(path)) {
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

// Every path applies this: the first packet of a group starts with the inverted sync byte
// when scrambling (it marks the start of the dispersal period), the others with the plain
// one; without scrambling, the mask is all zeros.
GroupFraming CRsFramer::Framing(bool scramble) const {
    static const std::uint8_t kNoDispersal[kTsGroupSize] = {};
    GroupFraming framing{scramble ? m_pTable.get() : kNoDispersal, {}};
    for (std::size_t k = 0; k < kPacketsPerGroup; ++k) framing.sync[k] = kSyncByte;
    if (scramble) framing.sync[0] = kInvertedSyncByte;
    return framing;
}

void CRsFramer::EncodeGroup(const std::uint8_t* in, std::uint8_t* out, bool scramble) const {
    const GroupFraming framing = Framing(scramble);
    std::memset(out, 0, kRsBlockSize);
    for (std::size_t k = 0; k < kPacketsPerGroup; ++k) {
        std::uint8_t* packet = out + kRsPacketSize * k;
        std::uint8_t* reg = packet + kTsPacketSize;
        packet[0] = framing.sync[k];
        CRsParity::RsStep(reg, packet[0]);
        for (std::size_t j = 1; j < kTsPacketSize; ++j) {
            const std::uint8_t b = in[kTsPacketSize * k + j] ^ framing.mask[kTsPacketSize * k + j];
            packet[j] = b;
            CRsParity::RsStep(reg, b);
        }
    }
}

void CRsFramer::EncodeGroups(const std::uint8_t* in, std::uint8_t* out, std::size_t groups,
                             bool scramble) const {
    m_kernels->encodeGroups(Framing(scramble), in, out, groups);
}
