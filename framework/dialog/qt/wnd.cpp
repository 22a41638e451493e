// The window wrapper on Qt widgets: windows, menus, painting and icons.
#include "framework/dialog/wnd.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <map>

#include "framework/dialog/app.h"
#include "framework/dialog/resources.h"

BOOL CMenu::AppendMenu(UINT flags, UINT idNewItem, const std::string& newItem)
{
    // A separator ignores the id and the text; other items keep the id as action data, which
    // ShowSystemMenu sends back as a WM_SYSCOMMAND.
    if (flags & MF_SEPARATOR) {
        m_hMenu->addSeparator();
    } else {
        QAction* action = m_hMenu->addAction(QString::fromUtf8(newItem));
        action->setData(idNewItem);
    }
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        // The close box and the menu's close item end a dialog as Escape does.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        return 0;
    case WM_ICONERASEBKGND:
        // wParam carries the QPainter that CPaintDC::GetSafeHdc hands out; the window's background
        // colour is painted over its whole area.
        if (auto* painter = reinterpret_cast<QPainter*>(wParam); painter && m_hWnd)
            painter->fillRect(m_hWnd->rect(), m_hWnd->palette().window());
        return 1;
    default:
        (void)lParam;
        return 0;
    }
}

void CWnd::SetWindowText(const std::string& text)
{
    const QString s = QString::fromUtf8(text);
    if (!m_hWnd) return;
    // Top-level windows get a title and buttons a label; other widgets ignore the text.
    if (m_hWnd->isWindow())
        m_hWnd->setWindowTitle(s);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        button->setText(s);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    // Returns whether the window was disabled before; with no widget, nothing changes and FALSE is
    // returned.
    const BOOL wasDisabled = m_hWnd && !m_hWnd->isEnabled();
    if (m_hWnd) m_hWnd->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && m_hWnd->isEnabled(); }
BOOL CWnd::IsIconic() const { return m_hWnd && m_hWnd->isMinimized(); }

void CWnd::GetClientRect(CRect* rect) const
{
    *rect = CRect{};
    // The client rect starts at (0, 0); with no widget it stays empty.
    if (m_hWnd) rect->right = m_hWnd->width(), rect->bottom = m_hWnd->height();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    HICON& slot = bigIcon ? m_hIconBig : m_hIconSmall;
    HICON old = slot;
    // Each slot returns its own previous icon, but a null icon only clears the slot and the window
    // keeps the last icon set.
    slot = icon;
    // The toolkit keeps one icon set per window: every size of the icon, big and small alike.
    if (m_hWnd && icon) m_hWnd->setWindowIcon(*icon);
    return old;
}

CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    // revert drops the menu so that a fresh one is built; its single item carries SC_CLOSE as its
    // command.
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
    // Only direct children named with the decimal id are searched.
    return WrapChild(m_hWnd->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly));
}

void CWnd::CheckRadioButton(int firstId, int lastId, int checkId)
{
    // The range is inclusive; a checkId outside it leaves every button unchecked.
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

struct CPaintDC::CState {
    // The painter begins on the widget here and ends when the CPaintDC is destroyed, so a CPaintDC
    // belongs inside a paint handler.
    explicit CState(QWidget* widget) : painter(widget) {}
    QPainter painter;
};

CPaintDC::CPaintDC(CWnd* wnd) : m_state(std::make_unique<CState>(wnd->m_hWnd)) {}
CPaintDC::~CPaintDC() = default;

// The painter's address as a WPARAM, which WM_ICONERASEBKGND casts back.
WPARAM CPaintDC::GetSafeHdc() const { return reinterpret_cast<WPARAM>(&m_state->painter); }

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon)
{
    if (!icon) return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    m_state->painter.drawPixmap(x, y, icon->pixmap(cx, cy));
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

// The icon from the resource table's images.
HICON AfxLoadIcon(UINT id)
{
    // Loaded once and kept: an icon handle stays valid for the life of the process.
    static auto* cache = new std::map<UINT, QIcon>;  // outlives the toolkit's teardown
    // Map nodes never move, so returned pointers stay valid as the cache grows; an unknown id is
    // not cached and returns null each time.
    if (auto it = cache->find(id); it != cache->end()) return &it->second;
    for (const IconResource& res : AfxGetResources().icons) {
        if (res.id != id) continue;
        QIcon icon;
        for (const IconImage& image : res.images) {
            QPixmap pixmap;
            // Images that fail to decode are skipped; an id whose images all fail still yields a
            // cached, empty icon.
            if (pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG"))
                icon.addPixmap(pixmap);
        }
        return &cache->emplace(id, icon).first->second;
    }
    return nullptr;
}
