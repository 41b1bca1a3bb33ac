// Modal dialogs in window tests: the test says what to do with the next
// dialog of a kind before the code that shows it runs; a timer finds the
// dialog once its event loop runs and does it (which should end the
// dialog). A dialog that never shows is waited for a minute, then given up.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

template <typename T>
void WhenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
        T* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!dialog && clock->elapsed() < 60000)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (dialog)
            act(dialog);
    });
    timer->start();
}
