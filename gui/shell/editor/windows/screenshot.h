// The screenshot programs' one step: a window rendered to DIR/NAME as PNG,
// and a line that says so.
#pragma once

#include <string>

class QWidget;

bool SaveScreenshot(QWidget* window, const std::string& dir, const char* name);
