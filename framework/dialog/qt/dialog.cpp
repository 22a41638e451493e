// Dialogs on Qt widgets: the window built from the template, the modal run, check boxes.
#include "framework/dialog/dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "framework/dialog/app.h"

// The toolkit window behind a CDialog: turns the toolkit's events into the dialog's messages.
class CDialogWindow : public QDialog {
public:
    // Every event below is forwarded to this plain pointer, so the CDialog has to outlive the
    // window.
    CDialogWindow(CDialog* owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

    // Escape does not close the window by itself: it becomes an IDCANCEL command, and the window
    // closes only if a handler ends the dialog.
    void reject() override  // Escape
    {
        m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    }

protected:
    // CPaintDC opens its QPainter on this widget, which the toolkit allows during a paint event.
    void paintEvent(QPaintEvent*) override { m_owner->SendMessage(WM_PAINT); }

    void closeEvent(QCloseEvent* event) override  // the close box
    {
        // CWnd::DefWindowProc turns SC_CLOSE into the same IDCANCEL command as Escape.
        event->ignore();
        m_owner->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    }

    void contextMenuEvent(QContextMenuEvent* event) override  // right button or the Menu key
    {
        m_owner->ShowSystemMenu(event->globalPos());
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Shift+F10 opens the system menu at the window's top-left corner; F1 alone becomes
        // ID_HELP.
        if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
            m_owner->ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        } else if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
            m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED));
        } else {
            QDialog::keyPressEvent(event);
        }
    }

private:
    CDialog* m_owner;
};

namespace {

// Windows lays dialogs out in units of the dialog font: a quarter of its average character
// width across, an eighth of its height down.
int MulDiv(int number, int numerator, int denominator)
{
    // The product is taken in 64 bits, and the quotient rounds half away from zero: MulDiv(7, 6,
    // 4) = (42 + 2) / 4 = 11, and MulDiv(-7, 6, 4) = -11.
    const long long p = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(p >= 0 ? (p + half) / denominator : (p - half) / denominator);
}

QFont DialogFont(const DlgTemplate& tmpl)
{
    // "MS Shell Dlg" stands for the desktop's own dialog font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A null face or the shell font keeps the system font's family.
    if (tmpl.fontFace && std::string_view(tmpl.fontFace) != "MS Shell Dlg")
        font.setFamily(QString::fromUtf8(tmpl.fontFace));
    font.setPointSize(tmpl.pointSize);
    return font;
}

}  // namespace

// m_cxChar and m_cyChar are set by CreateFromTemplate. With m_cxChar 7, 50 units across is (350 +
// 2) / 4 = 88 pixels.
int CDialog::DluToPixelsX(int dlu) const { return MulDiv(dlu, m_cxChar, 4); }
int CDialog::DluToPixelsY(int dlu) const { return MulDiv(dlu, m_cyChar, 8); }

void CDialog::CreateFromTemplate(const DlgTemplate& tmpl, HWND owner)
{
    auto* window = new CDialogWindow(this, owner);
    m_hWnd = window;

    // CustomizeWindowHint drops the default decorations, so a title bar and close button appear
    // only where the style asks for them.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    // WS_CAPTION is two bits, one of them WS_BORDER, so a border alone gives no title bar.
    if ((tmpl.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (tmpl.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    window->setWindowTitle(QString::fromUtf8(tmpl.caption));

    const QFont font = DialogFont(tmpl);
    window->setFont(font);
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The mean width over the 52 letters, rounded: a 364-pixel alphabet gives 364 / 26 = 14, then
    // (14 + 1) / 2 = 7.
    m_cxChar = (alphabet / 26 + 1) / 2;
    m_cyChar = metrics.height();

    // The template's size is the client area; its position is relative to the owner's client
    // area, or to the screen for a dialog without owner.
    window->setFixedSize(DluToPixelsX(tmpl.cx), DluToPixelsY(tmpl.cy));
    // Without an owner, the origin is the top-left of the primary screen's available area, or (0,
    // 0) when there is no screen.
    QPoint origin = owner ? owner->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    if (!owner)
        if (const QScreen* screen = QGuiApplication::primaryScreen()) origin = screen->availableGeometry().topLeft();
    window->move(origin + QPoint(DluToPixelsX(tmpl.x), DluToPixelsY(tmpl.y)));

    // Tab order follows the template, each tab stop chained after the last one seen.
    QWidget* previousTabStop = nullptr;
    for (const DlgItemTemplate& item : tmpl.items) {
        QWidget* control = nullptr;
        const QString text = QString::fromUtf8(item.text ? item.text : "");
        switch (item.kind) {
        case CtlKind::DefPushButton:
        case CtlKind::PushButton: {
            auto* button = new QPushButton(text, window);
            button->setDefault(item.kind == CtlKind::DefPushButton);
            control = button;
            break;
        }
        case CtlKind::AutoCheckBox:
            control = new QCheckBox(text, window);
            break;
        case CtlKind::AutoRadioButton:
            control = new QRadioButton(text, window);
            break;
        case CtlKind::Progress: {
            auto* bar = new QProgressBar(window);
            bar->setRange(0, 100);  // the control's initial range
            bar->setValue(0);
            bar->setTextVisible(false);
            control = bar;
            break;
        }
        case CtlKind::LText: {
            auto* label = new QLabel(text, window);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(!(item.style & SS_NOPREFIX));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            control = label;
            break;
        }
        case CtlKind::Icon: {
            auto* label = new QLabel(window);
            // A static icon takes the icon's own size, whatever the template says.
            const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
            // A missing icon leaves the label empty, still 32 by 32 pixels.
            if (HICON icon = AfxLoadIcon(item.iconId)) label->setPixmap(icon->pixmap(cx, cy));
            label->setGeometry(DluToPixelsX(item.x), DluToPixelsY(item.y), cx, cy);
            control = label;
            break;
        }
        }
        if (item.kind != CtlKind::Icon)
            control->setGeometry(DluToPixelsX(item.x), DluToPixelsY(item.y), DluToPixelsX(item.cx),
                                 DluToPixelsY(item.cy));
        // The id becomes the object name in decimal, 1001 as "1001", which GetDlgItem looks up; id
        // -1 gets no name.
        if (item.id >= 0) control->setObjectName(QString::number(item.id));
        control->setEnabled(!(item.style & WS_DISABLED));

        // Check boxes and radio buttons report their clicks as BN_CLICKED commands too.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            const int id = item.id;
            QObject::connect(button, &QAbstractButton::clicked, window,
                             [this, id] { SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED)); });
            // Tab stops take focus by Tab and by click, other buttons by click only, and other
            // controls never.
            if (item.style & WS_TABSTOP) {
                control->setFocusPolicy(Qt::StrongFocus);
                if (previousTabStop) QWidget::setTabOrder(previousTabStop, control);
                previousTabStop = control;
            } else {
                control->setFocusPolicy(Qt::ClickFocus);
            }
        } else {
            control->setFocusPolicy(Qt::NoFocus);
        }
    }
}

INT_PTR CDialog::DoModal()
{
    const DlgTemplate* tmpl = AfxFindDialog(m_nIDTemplate);
    if (!tmpl) return -1;

    // The controls exist before OnInitDialog runs, so it can reach them with GetDlgItem.
    CreateFromTemplate(*tmpl, ModalOwner());

    BOOL setFocus = TRUE;
    try {
        // An exception is reported and the dialog is still shown, with the focus handled as for
        // TRUE.
        setFocus = OnInitDialog();
    } catch (...) {
        AfxReportCurrentException();
    }
    auto* window = static_cast<QDialog*>(m_hWnd);
    // TRUE puts the focus on the first enabled tab stop in template order; FALSE leaves it where
    // OnInitDialog put it.
    if (setFocus) {
        for (const DlgItemTemplate& item : tmpl->items) {
            CWnd* control = item.id >= 0 ? GetDlgItem(item.id) : nullptr;
            if ((item.style & WS_TABSTOP) && control && control->IsWindowEnabled()) {
                control->m_hWnd->setFocus();
                break;
            }
        }
    }
    window->setWindowModality(Qt::ApplicationModal);
    // exec runs a nested event loop until EndDialog calls done, and returns the value given there.
    const int result = window->exec();
    DestroyWindow();
    return result;
}

void CDialog::EndDialog(int result)
{
    // The window is hidden, not deleted; DoModal destroys it after exec returns.
    if (auto* window = static_cast<QDialog*>(m_hWnd)) window->done(result);
}

void CDialog::DestroyHandle() { delete m_hWnd; }

void CDialog::ShowSystemMenu(const QPoint& globalPos)
{
    CMenu* menu = GetSystemMenu(FALSE);
    if (!menu) return;
    // The action's data is the command id stored with it; dismissing the menu sends nothing.
    if (QAction* chosen = menu->m_hMenu->exec(globalPos)) SendMessage(WM_SYSCOMMAND, chosen->data().toUInt());
}

void DDX_Check(CDataExchange* pDX, int id, BOOL& value)
{
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    auto* button = item ? qobject_cast<QAbstractButton*>(item->m_hWnd) : nullptr;
    // A missing id or a control that is not a button leaves value untouched.
    if (!button) return;
    // Saving stores 1 or 0; loading checks the button for any non-zero value.
    if (pDX->m_bSaveAndValidate)
        value = button->isChecked() ? 1 : 0;
    else
        button->setChecked(value != 0);
}
