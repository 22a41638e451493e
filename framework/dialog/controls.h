// The progress control.
#pragma once

#include <cstdint>

#include "framework/dialog/wnd.h"

// A progress bar with a 32-bit range and position. Each change repaints the bar at once,
// so it moves even while a long command keeps the event loop from running.
class CProgressCtrl : public CWnd {
public:
    // The position is clamped into the range as it is set; SetPos returns the previous one.
    void SetRange32(std::int32_t lower, std::int32_t upper);
    std::int32_t SetPos(std::int32_t pos);

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Show();
    // Pixels of a bar that wide filled at the current position.
    int FilledWidth(int width) const;
    std::int32_t m_nLower = 0;
    std::int32_t m_nUpper = 100;
    std::int32_t m_nPos = 0;
    int m_nPaintedFill = -1;  // filled width last painted, pixels
};
