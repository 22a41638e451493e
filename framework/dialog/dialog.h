// Modal dialogs built from a template held as data, with dialog data exchange.
#pragma once

#include <string>
#include <vector>

#include "framework/dialog/resources.h"
#include "framework/dialog/wnd.h"

#if !defined(_WIN32)
class CDialogWindow;
class QPoint;
#endif

// One pass of data exchange between a dialog's controls and its fields.
class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate) : m_pDlgWnd(dlgWnd), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls -> fields; FALSE: fields -> controls
};

// Binds a control of the dialog to a window object, once.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// A check box's state, 0 unchecked, 1 checked.
void DDX_Check(CDataExchange* pDX, int id, BOOL& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs it until EndDialog, destroys it.
    // Returns the value given to EndDialog, or -1 when the template does not exist.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Dialog units of this dialog's font to pixels, as the template is laid out.
    int DluToPixelsX(int dlu) const;
    int DluToPixelsY(int dlu) const;

    DECLARE_MESSAGE_MAP()

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    friend void DDX_Control(CDataExchange*, int, CWnd&);
    // The window a modal run belongs to: the parent given, else the main window unless it is this one.
    HWND ModalOwner() const;
    // Lets go of the controls, then of the window (DestroyHandle, the back end's).
    void DestroyWindow();
    void DestroyHandle();
    std::vector<CWnd*> m_boundControls;

#if defined(_WIN32)
    friend class CDialogProc;  // the dialog's window procedure
#else
    friend class CDialogWindow;
    void CreateFromTemplate(const DlgTemplate& tmpl, HWND owner);
    void ShowSystemMenu(const QPoint& globalPos);

    int m_cxChar = 0;  // the font's average character width, pixels
    int m_cyChar = 0;  // the font's character height, pixels
#endif
};
