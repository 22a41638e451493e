// The LDPC inner code decoded by layered min-sum, from the encoder's address tables.
//
// The parity checks fall into q layers of 360: check r + q s (s = 0 .. 359) of layer r takes
// information bit 360 g + ((s - x div q) mod 360) for each address x of group g's row with
// x mod q = r, and the parity bits r + q s and the one before it. A layer is updated as 360
// lanes at once: each of its bits gathered into a row of 360 by a turn, the check update
// lane by lane, the rows turned back. Where a group's row has two addresses in one layer,
// its bits sit in two checks of the layer: the second row brings back only what its
// update changed. Posteriors are 8-bit, saturated at +-127, the checks' messages held well
// inside that, with an offset correction; decoding stops once every check is satisfied or
// after the iterations allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/code_path.h"
#include "s2/modcod.h"

// Channel log-likelihood ratios (positive: a 0) as the decoder's 8-bit values.
void S2QuantizeLlrs(const float* llr, std::size_t n, std::int8_t* out);

struct S2LdpcKernels;

struct S2LdpcResult {
    int iterations = 0;     // 0: the frame satisfied every check as it came
    bool converged = false;  // every check satisfied
};

class CS2LdpcDecoder {
public:
    CS2LdpcDecoder(S2FrameSize size, S2CodeRate rate);

    int InfoBits() const { return m_kldpc; }
    int CodeBits() const { return m_n; }
    // llr: CodeBits() values from S2QuantizeLlrs; info: InfoBits() / 8 bytes of decisions,
    // first bit in the first byte's MSB.
    // The kernels of the process's code path unless told otherwise.
    S2LdpcResult Decode(const std::int8_t* llr, int maxIterations, std::uint8_t* info);
    S2LdpcResult Decode(const std::int8_t* llr, int maxIterations, std::uint8_t* info, CodePath path);

private:
    struct Edge {
        std::uint16_t group;
        std::uint16_t shift;  // x div q
        bool repeat;          // the group has an edge before this one in the layer
    };
    // The layer's bits gathered into m_rows (info edges, then parity r, then parity r - 1).
    void Gather(int layer);
    void Scatter(int layer);
    bool AllChecksSatisfied(const S2LdpcKernels& kernels);

    int m_kldpc, m_n, m_q, m_groups;
    std::vector<Edge> m_edges;           // every layer's info edges, layer after layer
    std::vector<std::uint32_t> m_layerStart;  // q + 1 offsets into m_edges
    int m_maxDegree = 0;                 // edges of the busiest layer, parity included
    std::vector<std::int8_t> m_info;     // groups x 360 posteriors
    std::vector<std::int8_t> m_parity;   // q x 360: row r, lane s is parity bit r + q s
    std::vector<std::int8_t> m_messages;  // per edge (info edges and 2 parity per layer) a row
    std::vector<std::int8_t> m_rows;     // m_maxDegree gathered rows of kS2LdpcRow
    std::vector<std::int8_t> m_before;   // the repeated edges' rows as gathered
    // The hard decisions packed for the check: each group's 360 bits twice over (a turn
    // is a read at an offset), the parity rows, and the last parity row one lane on.
    std::vector<std::uint8_t> m_infoBits, m_parityBits, m_lastRowBits;
};
