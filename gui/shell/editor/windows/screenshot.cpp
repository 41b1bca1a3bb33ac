/*
 * Renders a widget through QWidget::grab, which needs no window on screen, and reports the save's
 * outcome by line and result.
 */
#include "gui/shell/editor/windows/screenshot.h"

#include <QPixmap>
#include <QWidget>

#include <cstdio>

bool SaveScreenshot(QWidget* window, const std::string& dir, const char* name)
{
    std::string path = dir + "/" + name;
    bool ok = window->grab().save(QString::fromStdString(path), "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}
