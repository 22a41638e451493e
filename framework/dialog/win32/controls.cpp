// The progress bar on the platform's own (msctls_progress32).
#include "framework/dialog/win32/win32.h"

LRESULT CProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CWnd::DefWindowProc(message, wParam, lParam);  // the control clamps as it keeps
    if (message == PBM_SETRANGE32 || message == PBM_SETPOS) Show();
    return result;
}

void CProgressCtrl::Show()
{
    if (!m_hWnd) return;
    PBRANGE range{};
    SendMessageW(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    m_nLower = range.iLow;
    m_nUpper = range.iHigh;
    m_nPos = static_cast<std::int32_t>(SendMessageW(m_hWnd, PBM_GETPOS, 0, 0));

    // Painted now, not at the next turn of the message loop, which a conversion holds up; only
    // when the filled width changes, so that a long file does not cost a repaint per group.
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int filled = FilledWidth(client.right);
    if (filled != m_nPaintedFill) {
        m_nPaintedFill = filled;
        // With visual styles a step forward is animated by timers that the blocked loop never
        // runs; a step back is drawn at once. So one past, then back.
        if (m_nPos < m_nUpper) {
            SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(m_nPos + 1), 0);
            SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(m_nPos), 0);
        }
        UpdateWindow(m_hWnd);
    }
    // Looking at the queue now and then keeps the window from being taken for hung (and
    // replaced by a ghost) while the command blocks; the input itself stays queued.
    static ULONGLONG lastLook = 0;
    if (const ULONGLONG now = GetTickCount64(); now - lastLook >= 200) {
        lastLook = now;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
}
