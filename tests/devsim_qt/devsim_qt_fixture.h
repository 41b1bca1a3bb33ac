// The device simulation's windows over the table simulator: the devsim
// fixture's buses, the scripted prompt and chooser, and the helpers that
// let posted work run and act on the next modal dialog.
#pragma once

#include "tests/devsim/devsim_fixture.h"
#include "tests/gui_frame/modal_helper.h"

#include <QApplication>
#include <QTest>

// Runs the posted work until the condition holds (a minute at most).
template <typename Condition>
bool WaitFor(Condition condition)
{
    for (int i = 0; i < 6000 && !condition(); ++i) {
        QCoreApplication::processEvents();
        if (!condition())
            QTest::qWait(10);
    }
    return condition();
}

// The widget of a dialog by its control id.
template <typename T>
T* Control(QWidget* parent, int id)
{
    return parent->findChild<T*>(QString::number(id));
}

// A pixel of a widget as it draws itself.
inline QColor PixelAt(QWidget* widget, QPoint p)
{
    return widget->grab().toImage().pixelColor(p);
}
