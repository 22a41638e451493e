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

#include "tests/support/test_files.h"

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

// The control with the given dialog id.
template <class T = QWidget>
T* Control(QWidget* dialog, int id)
{
    return dialog->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Presses the button as a user does, with the mouse.
void Click(QAbstractButton* button);
