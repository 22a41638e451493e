// The progress control: its messages, which each back end carries out.
#include "framework/dialog/controls.h"

void CProgressCtrl::SetRange32(std::int32_t lower, std::int32_t upper)
{
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(static_cast<std::uint32_t>(lower)), upper);
}

std::int32_t CProgressCtrl::SetPos(std::int32_t pos)
{
    return static_cast<std::int32_t>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<std::uint32_t>(pos))));
}

int CProgressCtrl::FilledWidth(int width) const
{
    const double span = double(m_nUpper) - double(m_nLower);
    // Example: range 0 to 100, position 25, width 200 gives 50 pixels. An empty or inverted range
    // fills nothing.
    return span > 0 ? int(width * ((double(m_nPos) - m_nLower) / span)) : 0;
}
