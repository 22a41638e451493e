// Drives real dialogs under the offscreen platform: waits for a modal window to appear and
// answers it, with a watchdog that closes everything if a test would otherwise hang.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

void EnsureQApplication();

// Calls act(window) once the active modal window is a T and accepts(window) holds.
template <class T>
void WhenModal(std::function<void(T*)> act, std::function<bool(T*)> accepts = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act, accepts] {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* popup = QApplication::activePopupWidget();
        T* window = qobject_cast<T*>(popup ? popup : modal);
        if (!window || !window->isVisible() || (accepts && !accepts(window))) return;
        timer->stop();
        timer->deleteLater();
        act(window);
    });
    timer->start();
}

// Fails the test and closes every modal window after the given time.
class Watchdog {
public:
    explicit Watchdog(int seconds = 30);
    ~Watchdog();

private:
    QTimer m_timer;
};

// A fresh directory under the system's temporary one, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::vector<std::string> List() const;  // file names, sorted

private:
    std::filesystem::path m_path;
};

std::vector<unsigned char> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
// length bytes of TS packets: sync byte 0x47 then a counter pattern.
std::vector<unsigned char> MakeTs(std::size_t length);

// The control with the given dialog id.
template <class T = QWidget>
T* Control(QWidget* dialog, int id)
{
    return dialog->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Presses the button as a user does, with the mouse.
void Click(QAbstractButton* button);
