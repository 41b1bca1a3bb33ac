// The "Colors" page of the simulation options: the four execution-state
// colours, each on a button that opens the colour chooser.
#pragma once

#include "gui/debug/display_options.h"
#include "gui/shell/controls/property_sheet.h"

#include <array>

class QPushButton;

class CExecStateColorsPage : public CPropertyPage {
public:
    explicit CExecStateColorsPage(QWidget* parent = nullptr);
    void SetColors(const CExecStateColors& colors);
    const CExecStateColors& GetColors() const { return colors_; }
    // Executing, aborted, stalled, idle: buttons 2175 to 2178.
    std::array<QPushButton*, 4> buttons{};

private:
    uint32_t& Color(int button);
    void ShowColors();
    CExecStateColors colors_;
};
