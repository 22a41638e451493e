#include "framework/dialog/app.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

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
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const char* key) { QCoreApplication::setOrganizationName(QString::fromUtf8(key)); }

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

std::string AfxGetAppName()
{
    if (g_app && !g_app->m_pszAppName.empty()) return g_app->m_pszAppName;
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

int AfxMessageBox(const std::string& text, UINT type)
{
    const UINT icon = type & 0x00F0;
    QMessageBox box(icon == MB_ICONSTOP          ? QMessageBox::Critical
                    : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                                                 : QMessageBox::NoIcon,
                    QString::fromStdString(AfxGetAppName()), QString::fromStdString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    // The toolkit has no system-wide modality; the whole application is the nearest.
    box.setWindowModality((type & MB_SYSTEMMODAL) ? Qt::ApplicationModal : Qt::WindowModal);
    box.exec();
    return IDOK;
}

void AfxReportCurrentException()
{
    std::string text = "Internal application error.";
    UINT type = MB_ICONSTOP;
    try {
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

class CWaitCursor::CInputDropper : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
};

CWaitCursor::CWaitCursor() : m_dropper(std::make_unique<CInputDropper>())
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor()
{
    // The event loop has not run while the command blocked it: what the user did meanwhile
    // is still queued. Deliver it now, to the filter that drops the input.
    qApp->installEventFilter(m_dropper.get());
    QCoreApplication::processEvents();
    qApp->removeEventFilter(m_dropper.get());
    QApplication::restoreOverrideCursor();
}

void InitCommonControls() {}         // the toolkit's controls need no registration
void AfxEnableControlContainer() {}  // no embedded controls of other programs exist here

namespace {

void PrintVersion()
{
    const VersionInfo& v = AfxGetVersionInfo();
    std::printf("%s %s\n", v.productName, v.productVersionText);
}

void PrintHelp(const char* argv0)
{
    std::printf("Usage: %s [--help | --version]\n%s",
                QFileInfo(QString::fromLocal8Bit(argv0)).fileName().toLocal8Bit().constData(), AfxGetHelpText());
}

}  // namespace

int AfxWinMain(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return PrintHelp(argv[0]), 0;
        if (arg == "--version") return PrintVersion(), 0;
    }
    QApplication application(argc, argv);
    const VersionInfo& version = AfxGetVersionInfo();
    QCoreApplication::setApplicationVersion(QString::fromUtf8(version.productVersionText));
    if (const char* entry = AfxGetResources().desktopEntry)
        QGuiApplication::setDesktopFileName(QString::fromUtf8(entry));

    // The toolkit's own texts (file dialog, message-box buttons) in the user's language,
    // as the platform's common dialogs would be.
    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);

    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    int code = 0;
    try {
        if (app->InitInstance()) code = QApplication::exec();
        code = std::max(code, app->ExitInstance());
    } catch (...) {
        AfxReportCurrentException();
        code = 1;
    }
    return code;
}
