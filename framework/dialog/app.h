// The application object, start-up, and the message box.
#pragma once

#include <memory>
#include <string>

#include "framework/dialog/wnd.h"

class CWinApp : public CCmdTarget {
public:
    // appName: the name in message-box titles; by default the executable's name without extension.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    // Called once at start-up. Returning FALSE ends the program without a message loop.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // Names the per-user settings place (the organisation, in Qt's terms). Nothing is stored.
    void SetRegistryKey(const char* key);

    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;

    // F1's help command. No help file ships: the command is accepted and does nothing.
    void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
std::string AfxGetAppName();

// MB_ICONSTOP or MB_ICONEXCLAMATION, MB_SYSTEMMODAL; returns IDOK.
int AfxMessageBox(const std::string& text, UINT type = MB_OK);

// Held by a command that blocks the window for long (a conversion): the busy cursor while it
// lasts, and the mouse clicks and key presses that arrive meanwhile are dropped when it ends,
// not replayed on a window the user could not see respond.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    class CInputDropper;
    std::unique_ptr<CInputDropper> m_dropper;
};

// Shows the failure that escaped a handler, as the command dispatch does.
void AfxReportCurrentException();

#if defined(_WIN32)
extern "C" __declspec(dllimport) void __stdcall InitCommonControls(void);  // the platform's own
#else
void InitCommonControls();
#endif
void AfxEnableControlContainer();

// The framework's start-up: makes the toolkit's application, answers --help and --version,
// runs the application object's InitInstance. Returns the process exit code.
int AfxWinMain(int argc, char** argv);
