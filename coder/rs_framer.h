// Outer coder: one TS group (8 x 188 bytes) to one RS block (8 x 204 bytes), with sync
// bytes, optional energy dispersal and the Reed-Solomon check bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cpu/code_path.h"
#include "coder/constants.h"

struct CoderKernels;
struct GroupFraming;

class CRsFramer {
public:
    explicit CRsFramer(CodePath path = ActiveCodePath());
    ~CRsFramer();
    CRsFramer(const CRsFramer&) = delete;
    CRsFramer& operator=(const CRsFramer&) = delete;

    // in: kTsGroupSize bytes; out: kRsBlockSize bytes, filled completely.
    void EncodeGroup(const std::uint8_t* in, std::uint8_t* out, bool scramble) const;

    // The same for `groups` consecutive groups: in holds groups * kTsGroupSize bytes,
    // out receives groups * kRsBlockSize bytes.
    void EncodeGroups(const std::uint8_t* in, std::uint8_t* out, std::size_t groups, bool scramble) const;

    // Energy-dispersal table t[0..1503]: t[0] = 0xA9 is the generator's initial state,
    // t[j] the randomising byte for position j of a group.
    const std::uint8_t* DispersalTable() const { return m_pTable.get(); }

private:
    GroupFraming Framing(bool scramble) const;

    std::unique_ptr<std::uint8_t[]> m_pTable;
    const CoderKernels* m_kernels;
};
