// Start-up, the message box and the busy cursor on Win32.
#include "framework/dialog/win32/win32.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/console/command_line_words.h"
#include "framework/dialog/backend.h"

// Names where per-user settings would go; nothing is stored, so nothing is made.
void CWinApp::SetRegistryKey(const char*) {}

std::string dialog_backend::ExecutableBaseName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // a long path: try again with room for it
    }
    return win32::ToUtf8(std::filesystem::path(path).stem().wstring());
}

int AfxMessageBox(const std::string& text, UINT type)
{
    // Owned by the window the user is working in, which it disables while it shows.
    HWND owner = GetActiveWindow();
    if (!owner && AfxGetMainWnd() && AfxGetMainWnd()->m_hWnd) owner = GetLastActivePopup(AfxGetMainWnd()->m_hWnd);
    const int result = MessageBoxW(owner, win32::ToUtf16(text).c_str(), win32::ToUtf16(AfxGetAppName()).c_str(), type);
    return result ? result : IDOK;
}

class CWaitCursor::CInputDropper {
public:
    HCURSOR previous = nullptr;
};

CWaitCursor::CWaitCursor() : m_dropper(std::make_unique<CInputDropper>())
{
    m_dropper->previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

CWaitCursor::~CWaitCursor()
{
    // The message loop has not run while the command blocked it: what the user typed and
    // clicked meanwhile is still queued. Drop it.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    SetCursor(m_dropper->previous);
}

void AfxEnableControlContainer() {}  // no embedded controls of other programs exist here

namespace {

// The command line as the user typed it, in UTF-16: names outside the ANSI code page survive.
std::vector<std::string> CommandLine()
{
    std::vector<std::string> args;
    for (const std::wstring& word : CommandLineWords(GetCommandLineW())) args.push_back(win32::ToUtf8(word));
    return args;
}

// A windowed program has no console of its own: --help and --version print to the console it
// was started from, when its output is not redirected.
void UseParentConsole()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stdout);
}

int MessageLoop()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

int AfxWinMain(int, char**)
{
    if (const int code = dialog_backend::AnswerCommandLine(CommandLine(), &UseParentConsole); code >= 0) return code;
    return dialog_backend::RunApplication(&MessageLoop);
}
