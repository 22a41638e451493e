// The window wrapper on Win32: windows, the system menu, painting and icons.
#include "framework/dialog/win32/win32.h"

BOOL CMenu::AppendMenu(UINT flags, UINT idNewItem, const std::string& newItem)
{
    if (flags & MF_SEPARATOR) return AppendMenuW(m_hMenu, flags, idNewItem, nullptr);
    return AppendMenuW(m_hMenu, flags, idNewItem, win32::ToUtf16(newItem).c_str());
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The close box and the menu's close item end a dialog as Escape does.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        return 0;
    }
    // A message from the window procedure goes back to it, for the platform's own handling.
    if (CProcFrame* frame = m_pProcFrame;
        frame && frame->msg.message == message && frame->msg.wParam == wParam && frame->msg.lParam == lParam) {
        frame->passOn = true;
        return 0;
    }
    // Anything else is sent to the window itself (to a control, its own procedure).
    return m_hWnd ? SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

void CWnd::SetWindowText(const std::string& text)
{
    if (m_hWnd) SetWindowTextW(m_hWnd, win32::ToUtf16(text).c_str());
}

BOOL CWnd::EnableWindow(BOOL enable) { return m_hWnd && ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return m_hWnd && ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return m_hWnd && ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(CRect* rect) const
{
    *rect = CRect{};
    RECT r;
    if (m_hWnd && ::GetClientRect(m_hWnd, &r)) *rect = CRect{r.left, r.top, r.right, r.bottom};
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    HICON& slot = bigIcon ? m_hIconBig : m_hIconSmall;
    HICON old = slot;
    slot = icon;
    if (m_hWnd) SendMessageW(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    return old;
}

CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    if (!m_hWnd) return nullptr;
    if (revert) {
        ::GetSystemMenu(m_hWnd, TRUE);
        m_pSysMenu.reset();
    }
    if (!m_pSysMenu)
        if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) m_pSysMenu = std::make_unique<CMenu>(menu);
    return m_pSysMenu.get();
}

CWnd* CWnd::GetDlgItem(int id) const { return m_hWnd ? WrapChild(::GetDlgItem(m_hWnd, id)) : nullptr; }

void CWnd::CheckRadioButton(int firstId, int lastId, int checkId)
{
    if (m_hWnd) ::CheckRadioButton(m_hWnd, firstId, lastId, checkId);
}

struct CPaintDC::CState {
    HWND hWnd;
    PAINTSTRUCT ps;
    HDC hDC;
};

CPaintDC::CPaintDC(CWnd* wnd) : m_state(std::make_unique<CState>())
{
    m_state->hWnd = wnd->m_hWnd;
    m_state->hDC = BeginPaint(m_state->hWnd, &m_state->ps);
}

CPaintDC::~CPaintDC() { EndPaint(m_state->hWnd, &m_state->ps); }

WPARAM CPaintDC::GetSafeHdc() const { return reinterpret_cast<WPARAM>(m_state->hDC); }

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) { return icon && ::DrawIcon(m_state->hDC, x, y, icon); }

// The icon group of that id in the program's own resources (the resource script's, made from
// the same images as the table's). Shared: valid for the life of the process.
HICON AfxLoadIcon(UINT id) { return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)); }
