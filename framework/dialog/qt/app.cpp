// Start-up, the message box and the busy cursor on Qt.
#include "framework/dialog/app.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <string>
#include <vector>

#include "framework/dialog/backend.h"
#include "framework/dialog/resources.h"

void CWinApp::SetRegistryKey(const char* key) { QCoreApplication::setOrganizationName(QString::fromUtf8(key)); }

std::string dialog_backend::ExecutableBaseName()
{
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

int AfxWinMain(int argc, char** argv)
{
    if (const int code = dialog_backend::AnswerCommandLine(std::vector<std::string>(argv, argv + argc)); code >= 0)
        return code;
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

    return dialog_backend::RunApplication([] { return QApplication::exec(); });
}
