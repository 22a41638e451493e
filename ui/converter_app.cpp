#include "ui/converter_app.h"

#include "ui/converter_dlg.h"
#include "ui/resource_table.h"

BEGIN_MESSAGE_MAP(CConverterApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CConverterApp::CConverterApp() { AfxRegisterResources(ConverterResources()); }

BOOL CConverterApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();

    // Names where per-user settings would go; the program keeps none.
    SetRegistryKey("Applications locales générées par AppWizard");

    CConverterDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // Ends the program rather than entering a message loop.
    return FALSE;
}
