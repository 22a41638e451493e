// Dialogs: what every back end shares.
#include "framework/dialog/dialog.h"

#include "framework/dialog/app.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

HWND CDialog::ModalOwner() const
{
    // Without a parent the dialog belongs to the main window, unless it is the main window.
    const CWnd* parent = m_pParentWnd;
    if (!parent && AfxGetMainWnd() != this) parent = AfxGetMainWnd();
    return parent ? parent->m_hWnd : nullptr;
}

void CDialog::DestroyWindow()
{
    // Detaching clears each bound control's handle, so a later data exchange through DDX_Control
    // binds it again.
    for (CWnd* control : m_boundControls) control->Detach();
    m_boundControls.clear();
    m_tempChildren.clear();
    // Children, the system menu and the handle go too; m_hWnd is nulled, so a second call does
    // nothing more.
    m_pSysMenu.reset();
    if (m_hWnd) DestroyHandle();
    m_hWnd = nullptr;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // An already attached control is left alone, so repeated exchanges bind it only once; an id
    // with no item leaves it unbound.
    if (control.m_hWnd) return;
    auto* dialog = static_cast<CDialog*>(pDX->m_pDlgWnd);
    CWnd* item = dialog->GetDlgItem(id);
    if (!item) return;
    control.Attach(item->m_hWnd);
    // Recorded so that DestroyWindow can detach it when the dialog's window goes.
    dialog->m_boundControls.push_back(&control);
}
