// Command targets and the window wrapper: what every back end shares.
#include "framework/dialog/wnd.h"

#include "framework/dialog/app.h"

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMap* CCmdTarget::GetThisMessageMap()
{
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

bool CCmdTarget::FindAndCall(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const bool isCommand = message == WM_COMMAND;
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->handler; ++e) {
            if (e->message != message) continue;
            if (isCommand && (e->id != LOWORD(wParam) || e->code != HIWORD(wParam))) continue;
            result = e->handler(this, wParam, lParam);
            return true;
        }
    }
    return false;
}

CWnd::~CWnd() = default;

HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const CurrentMessage saved = m_currentMsg;
    m_currentMsg = {message, wParam, lParam};
    LRESULT result = 0;
    try {
        if (!FindAndCall(message, wParam, lParam, result)) {
            // Commands nobody in the window handles go on to the application object.
            CWinApp* app = AfxGetApp();
            if (!(message == WM_COMMAND && app && app->FindAndCall(message, wParam, lParam, result)))
                result = DefWindowProc(message, wParam, lParam);
        }
    } catch (...) {
        AfxReportCurrentException();
    }
    m_currentMsg = saved;
    return result;
}

LRESULT CWnd::Default() { return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam); }

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }

CWnd* CWnd::WrapChild(HWND child) const
{
    if (!child) return nullptr;
    for (const auto& w : m_tempChildren)
        if (w->m_hWnd == child) return w.get();
    m_tempChildren.push_back(std::make_unique<CWnd>());
    m_tempChildren.back()->Attach(child);
    return m_tempChildren.back().get();
}
