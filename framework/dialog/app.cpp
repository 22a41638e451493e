// The application object and start-up: what every back end shares.
#include "framework/dialog/app.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "framework/dialog/backend.h"
#include "framework/dialog/resources.h"
#include "framework/file/exceptions.h"

namespace {
CWinApp* g_app = nullptr;  // the one application object, made before start-up runs
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "") { g_app = this; }

CWinApp::~CWinApp()
{
    // The pointer is cleared only when it still names this object; a later-built application that
    // took it over keeps it.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

std::string AfxGetAppName()
{
    // The name given to the constructor wins; without one, the executable's base name is used.
    if (g_app && !g_app->m_pszAppName.empty()) return g_app->m_pszAppName;
    return dialog_backend::ExecutableBaseName();
}

void AfxReportCurrentException()
{
    std::string text = "Internal application error.";
    UINT type = MB_ICONSTOP;
    try {
        // Rethrows the exception being handled so the catch clauses can sort it; this must run
        // inside a catch handler. Memory failures get a system-modal exclamation box. A CException
        // with an empty message, or an unknown exception, keeps the generic text.
        throw;
    } catch (const CMemoryException& e) {
        text = e.GetErrorMessage();
        type = MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
    } catch (const std::bad_alloc&) {
        text = CMemoryException().GetErrorMessage();
        type = MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
    } catch (const CException& e) {
        const std::string message = e.GetErrorMessage();
        if (!message.empty()) text = message;
    } catch (...) {
    }
    try {
        AfxMessageBox(text, type);
    } catch (...) {
        // No memory left even for the box: say it where it can still be said.
        std::fprintf(stderr, "%s: %s\n", AfxGetAppName().c_str(), text.c_str());
    }
}

namespace {

void PrintVersion()
{
    const VersionInfo& v = AfxGetVersionInfo();
    std::printf("%s %s\n", v.productName, v.productVersionText);
}

void PrintHelp(const std::string& argv0)
{
    std::printf("Usage: %s [--help | --version]\n%s", std::filesystem::path(argv0).filename().string().c_str(),
                AfxGetHelpText());
}

}  // namespace

int dialog_backend::AnswerCommandLine(const std::vector<std::string>& args, void (*prepareOutput)())
{
    // args[0] is skipped. The first --help, -h or --version found is answered and gives 0. With
    // none of them, -1 tells the caller to start the program.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool help = args[i] == "--help" || args[i] == "-h", version = args[i] == "--version";
        if (!help && !version) continue;
        if (prepareOutput) prepareOutput();
        help ? PrintHelp(args[0]) : PrintVersion();
        std::fflush(stdout);
        return 0;
    }
    return -1;
}

int dialog_backend::RunApplication(int (*messageLoop)())
{
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    int code = 0;
    try {
        // When InitInstance returns FALSE, the loop is skipped but ExitInstance still runs. The
        // exit code is the larger of the two results: for example, loop 0 and ExitInstance 2 give
        // 2.
        if (app->InitInstance()) code = messageLoop();
        code = std::max(code, app->ExitInstance());
    } catch (...) {
        AfxReportCurrentException();
        code = 1;
    }
    return code;
}
