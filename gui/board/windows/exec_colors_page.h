// The "Colors" page of the simulation options: the four execution-state
// colours, each on a colour button.
#pragma once

#include "gui/shell/controls/property_sheet.h"

#include <array>
#include <cstdint>

class CColorBtn;

class CExecStateColorsPage : public CPropertyPage {
public:
    explicit CExecStateColorsPage(QWidget* parent = nullptr);
    // Before the sheet is shown, and after it closed with OK: instruction
    // aborted, executing, thread stalled, microengine idle.
    void SetColors(const std::array<uint32_t, 4>& colors);
    std::array<uint32_t, 4> GetColors() const;
    // Executing, aborted, stalled, idle: buttons 2175 to 2178.
    std::array<CColorBtn*, 4> buttons{};
};
