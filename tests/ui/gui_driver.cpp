#include "gui_driver.h"

#include <QTest>
#include <algorithm>
#include <fstream>
#include <random>

// Under LeakSanitizer: the system libraries' own leaks are not ours (a no-op otherwise).
extern "C" const char* __lsan_default_options() { return "suppressions=" VARDELIN_LSAN_SUPPRESSIONS; }

void EnsureQApplication()
{
    static int argc = 1;
    static char name[] = "vardelin-test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    // The file dialog remembers its last folder in the toolkit's per-user settings: keep that
    // out of the user's own.
    static const std::filesystem::path config = std::filesystem::temp_directory_path() / "vardelin-ui-config";
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    new QApplication(argc, argv);
}

Watchdog::Watchdog(int seconds)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [] {
        ADD_FAILURE() << "the dialogs did not finish in time; closing them";
        for (int i = 0; i < 20; ++i) {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            else if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->done(QDialog::Rejected);
            else break;
        }
    });
    m_timer.start(seconds * 1000);
}

Watchdog::~Watchdog() = default;

TempDir::TempDir()
{
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() / ("vardelin-ui-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TempDir::List() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> MakeTs(std::size_t length)
{
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = i % 188 == 0 ? 0x47 : static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

void Click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}
