// The "Colors" page of the simulation options: the four execution-state
// colours, each on a colour button.
#pragma once

#include "gui/shell/controls/property_sheet.h"
#include "gui/views/exec_state_colors.h"

#include <array>

class CColorBtn;

class CExecStateColorsPage : public CPropertyPage {
public:
    explicit CExecStateColorsPage(QWidget* parent = nullptr);
    // Before the sheet is shown, and after it closed with OK.
    void SetColors(const CExecStateColors& colors);
    CExecStateColors GetColors() const;
    // Executing, aborted, stalled, idle: buttons 2175 to 2178.
    std::array<CColorBtn*, 4> buttons{};
};
