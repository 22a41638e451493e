#include "decoder/deinterleaver.h"

CDeinterleaver::CDeinterleaver() {
    std::size_t total = 0;
    for (unsigned k = 0; k < kInterleaverBranches; ++k) {
        m_start[k] = total;
        m_size[k] = kInterleaverDepth * (kInterleaverBranches - 1 - k);
        total += m_size[k];
    }
    m_cells.assign(total, 0);
}

std::size_t CDeinterleaver::Deinterleave(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned k = m_branch;
        m_branch = k + 1 == kInterleaverBranches ? 0 : k + 1;
        std::uint8_t b = in[i];
        if (m_size[k] != 0) {
            std::uint8_t& cell = m_cells[m_start[k] + m_index[k]];
            const std::uint8_t delayed = cell;
            cell = b;
            b = delayed;
            if (++m_index[k] == m_size[k]) m_index[k] = 0;
        }
        if (m_toSkip != 0) {
            --m_toSkip;
            continue;
        }
        out[written++] = b;
    }
    return written;
}
