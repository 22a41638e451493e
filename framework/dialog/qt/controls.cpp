// The progress bar on Qt's.
#include "framework/dialog/controls.h"

#include <QProgressBar>
#include <algorithm>

LRESULT CProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Positions are kept inside the range, as the platform's progress bar keeps them.
    auto clamp = [this](std::int32_t pos) {
        return m_nUpper > m_nLower ? std::clamp(pos, m_nLower, m_nUpper) : m_nLower;
    };
    switch (message) {
    case PBM_SETRANGE32: {
        const LRESULT previous = (LRESULT(m_nUpper) << 32) | static_cast<std::uint32_t>(m_nLower);
        m_nLower = static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam));
        m_nUpper = static_cast<std::int32_t>(lParam);
        m_nPos = clamp(m_nPos);
        Show();
        return previous;
    }
    case PBM_SETPOS: {
        const std::int32_t previous = m_nPos;
        m_nPos = clamp(static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam)));
        Show();
        return previous;
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CProgressCtrl::Show()
{
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
    if (!bar) return;
    // An empty range shows an empty bar (the toolkit would animate a busy indicator instead).
    if (m_nUpper > m_nLower) {
        bar->setRange(m_nLower, m_nUpper);
        bar->setValue(m_nPos);
    } else {
        bar->setRange(0, 1);
        bar->setValue(0);
    }
    // Painted now, not at the next turn of the event loop, which a conversion holds up; the
    // toolkit's bar does so by itself only for steps wider than its chunks. Only when the
    // filled width changes, so that a long file does not cost a repaint per group.
    const int filled = FilledWidth(bar->width());
    if (filled != m_nPaintedFill) {
        m_nPaintedFill = filled;
        bar->repaint();
    }
}
