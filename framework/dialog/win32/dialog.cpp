// Dialogs on Win32: the template held as data becomes an in-memory dialog template, which the
// platform's dialog manager creates and runs; its window procedure hands every message to the
// dialog's message map.
#include "framework/dialog/win32/win32.h"

#include <vector>

namespace {

// An extended dialog template, laid out as the dialog manager reads it: 16-bit words, strings
// in UTF-16 ending with a 0, each control's part aligned to 32 bits.
class CTemplateWriter {
public:
    void Word(std::uint32_t value) { m_words.push_back(static_cast<WORD>(value)); }
    void DWord(std::uint32_t value) { Word(value & 0xFFFF), Word(value >> 16); }
    void Text(const char* utf8)
    {
        for (wchar_t c : win32::ToUtf16(utf8 ? utf8 : "")) Word(c);
        Word(0);
    }
    void Ordinal(UINT id) { Word(0xFFFF), Word(id); }
    void AlignDWord()
    {
        if (m_words.size() % 2) Word(0);
    }
    void Rect(int x, int y, int cx, int cy)
    {
        for (int v : {x, y, cx, cy}) Word(static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)));
    }
    const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    std::vector<WORD> m_words;
};

// Each kind of control: its window class (a predefined class's ordinal, or a name) and style.
struct CControlClass {
    WORD ordinal;
    const char* name;
    DWORD style;
};

CControlClass ClassOf(CtlKind kind)
{
    constexpr WORD kButton = 0x0080, kStatic = 0x0082;
    switch (kind) {
    case CtlKind::DefPushButton:
        return {kButton, nullptr, BS_DEFPUSHBUTTON};
    case CtlKind::PushButton:
        return {kButton, nullptr, BS_PUSHBUTTON};
    case CtlKind::AutoCheckBox:
        return {kButton, nullptr, BS_AUTOCHECKBOX};
    case CtlKind::AutoRadioButton:
        return {kButton, nullptr, BS_AUTORADIOBUTTON};
    case CtlKind::Progress:
        return {0, PROGRESS_CLASSA, 0};
    case CtlKind::LText:
        return {kStatic, nullptr, SS_LEFT};
    case CtlKind::Icon:
        return {kStatic, nullptr, SS_ICON};
    }
    return {kStatic, nullptr, SS_LEFT};
}

void WriteItem(CTemplateWriter& out, const DlgItemTemplate& item)
{
    const CControlClass cls = ClassOf(item.kind);
    out.AlignDWord();
    out.DWord(0);  // help id
    out.DWord(0);  // extended style
    out.DWord(WS_CHILD | WS_VISIBLE | cls.style | item.style);
    out.Rect(item.x, item.y, item.cx, item.cy);
    out.DWord(static_cast<std::uint32_t>(item.id));
    if (cls.name)
        out.Text(cls.name);
    else
        out.Ordinal(cls.ordinal);
    if (item.kind == CtlKind::Icon)
        out.Ordinal(item.iconId);
    else
        out.Text(item.text);
    out.Word(0);  // no creation data
}

CTemplateWriter WriteTemplate(const DlgTemplate& tmpl)
{
    CTemplateWriter out;
    out.Word(1);       // version
    out.Word(0xFFFF);  // the extended template's signature
    out.DWord(0);      // help id
    out.DWord(tmpl.exStyle);
    out.DWord(tmpl.style | (tmpl.fontFace ? DS_SETFONT : 0));
    out.Word(static_cast<std::uint32_t>(tmpl.items.size()));
    out.Rect(tmpl.x, tmpl.y, tmpl.cx, tmpl.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(tmpl.caption);
    if (tmpl.fontFace) {
        out.Word(static_cast<std::uint32_t>(tmpl.pointSize));
        out.Word(FW_NORMAL);
        out.Word(DEFAULT_CHARSET << 8);  // not italic; the character set
        out.Text(tmpl.fontFace);
    }
    for (const DlgItemTemplate& item : tmpl.items) WriteItem(out, item);
    return out;
}

}  // namespace

// The window procedure of every dialog: WM_INITDIALOG brings the CDialog (and OnInitDialog);
// every later message goes through its message map, and what the map leaves to Default()
// returns to the dialog manager.
class CDialogProc {
public:
    static INT_PTR CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            auto* dlg = reinterpret_cast<CDialog*>(lParam);
            SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
            dlg->m_hWnd = hWnd;
            BOOL setFocus = TRUE;
            try {
                setFocus = dlg->OnInitDialog();
            } catch (...) {
                AfxReportCurrentException();
            }
            return setFocus;  // TRUE: the first tab stop gets the focus
        }
        auto* dlg = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
        if (!dlg || dlg->m_hWnd != hWnd) return FALSE;
        if (message == WM_NCDESTROY) {  // the dialog manager has destroyed the window
            dlg->m_hWnd = nullptr;
            return FALSE;
        }
        if (message == WM_HELP) {  // F1
            dlg->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED));
            return TRUE;
        }
        CDialog::CProcFrame frame{{message, wParam, lParam}, false};
        CDialog::CProcFrame* const outer = dlg->m_pProcFrame;
        dlg->m_pProcFrame = &frame;
        const LRESULT result = dlg->SendMessage(message, wParam, lParam);
        dlg->m_pProcFrame = outer;
        if (frame.passOn) return FALSE;
        if (message == WM_QUERYDRAGICON) return result;  // answered directly, as the few such messages are
        SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
};

int CDialog::DluToPixelsX(int dlu) const
{
    RECT r{0, 0, dlu, 0};
    if (m_hWnd) MapDialogRect(m_hWnd, &r);
    return r.right;
}

int CDialog::DluToPixelsY(int dlu) const
{
    RECT r{0, 0, 0, dlu};
    if (m_hWnd) MapDialogRect(m_hWnd, &r);
    return r.bottom;
}

INT_PTR CDialog::DoModal()
{
    const DlgTemplate* tmpl = AfxFindDialog(m_nIDTemplate);
    if (!tmpl) return -1;
    const CTemplateWriter data = WriteTemplate(*tmpl);
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), data.Data(), ModalOwner(),
                                                   &CDialogProc::Proc, reinterpret_cast<LPARAM>(this));
    DestroyWindow();
    return result;
}

void CDialog::EndDialog(int result)
{
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

void CDialog::DestroyHandle() { ::DestroyWindow(m_hWnd); }

void DDX_Check(CDataExchange* pDX, int id, BOOL& value)
{
    const HWND dialog = pDX->m_pDlgWnd->m_hWnd;
    if (!dialog || !GetDlgItem(dialog, id)) return;
    if (pDX->m_bSaveAndValidate)
        value = IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
    else
        CheckDlgButton(dialog, id, value ? BST_CHECKED : BST_UNCHECKED);
}
