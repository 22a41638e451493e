#include "framework/dialog/wnd.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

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

BOOL CMenu::AppendMenu(UINT flags, UINT idNewItem, const std::string& newItem)
{
    if (flags & MF_SEPARATOR) {
        m_hMenu->addSeparator();
    } else {
        QAction* action = m_hMenu->addAction(QString::fromUtf8(newItem));
        action->setData(idNewItem);
    }
    return TRUE;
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

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        // The close box and the menu's close item end a dialog as Escape does.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        return 0;
    case WM_ICONERASEBKGND:
        if (auto* painter = reinterpret_cast<QPainter*>(wParam); painter && m_hWnd)
            painter->fillRect(m_hWnd->rect(), m_hWnd->palette().window());
        return 1;
    default:
        (void)lParam;
        return 0;
    }
}

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }

void CWnd::SetWindowText(const std::string& text)
{
    const QString s = QString::fromUtf8(text);
    if (!m_hWnd) return;
    if (m_hWnd->isWindow())
        m_hWnd->setWindowTitle(s);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        button->setText(s);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    const BOOL wasDisabled = m_hWnd && !m_hWnd->isEnabled();
    if (m_hWnd) m_hWnd->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && m_hWnd->isEnabled(); }
BOOL CWnd::IsIconic() const { return m_hWnd && m_hWnd->isMinimized(); }

void CWnd::GetClientRect(CRect* rect) const
{
    *rect = CRect{};
    if (m_hWnd) rect->right = m_hWnd->width(), rect->bottom = m_hWnd->height();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    HICON& slot = bigIcon ? m_hIconBig : m_hIconSmall;
    HICON old = slot;
    slot = icon;
    // The toolkit keeps one icon set per window: every size of the icon, big and small alike.
    if (m_hWnd && icon) m_hWnd->setWindowIcon(*icon);
    return old;
}

CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    if (revert) m_pSysMenu.reset();
    if (!m_pSysMenu && m_hWnd) {
        auto* menu = new QMenu(m_hWnd);
        menu->addAction(QStringLiteral("&Fermer\tAlt+F4"))->setData(SC_CLOSE);
        m_pSysMenu = std::make_unique<CMenu>(menu);
    }
    return m_pSysMenu.get();
}

CWnd* CWnd::GetDlgItem(int id) const
{
    if (!m_hWnd) return nullptr;
    auto* child = m_hWnd->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
    if (!child) return nullptr;
    for (const auto& w : m_tempChildren)
        if (w->m_hWnd == child) return w.get();
    m_tempChildren.push_back(std::make_unique<CWnd>());
    m_tempChildren.back()->Attach(child);
    return m_tempChildren.back().get();
}

void CWnd::CheckRadioButton(int firstId, int lastId, int checkId)
{
    for (int id = firstId; id <= lastId; ++id) {
        CWnd* item = GetDlgItem(id);
        auto* button = item ? qobject_cast<QAbstractButton*>(item->m_hWnd) : nullptr;
        if (!button) continue;
        // Auto-exclusive buttons refuse to be unchecked one by one.
        const bool exclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(id == checkId);
        button->setAutoExclusive(exclusive);
    }
}

CPaintDC::CPaintDC(CWnd* wnd) : m_painter(std::make_unique<QPainter>(wnd->m_hWnd)) {}
CPaintDC::~CPaintDC() = default;

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    if (!icon) return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    m_painter->drawPixmap(x, y, icon->pixmap(cx, cy));
    return TRUE;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}
