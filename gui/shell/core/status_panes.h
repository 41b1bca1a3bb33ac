// The texts and colours of the status bar's cycle-count panes: the core
// clock's count in pane 1, the ZE Rav clock's in pane 2, the one the
// simulation steps by in green.
#pragma once

#include "gui/shell/core/posted.h"

#include <string>

struct CCyclePane {
    std::string text;
    bool stepping = false;  // green when true, black otherwise
};

// Step units of the simulation options: 0 core, 1 ZE Rav, 2 PCI (neither
// pane steps then).
enum StepUnit : int { kStepCore = 0, kStepZeRav = 1, kStepPci = 2 };

// The count of one clock: "%d" for the stepping domain's whole cycles, else
// "%d.%.2d" cut two digits after the point.
std::string FormatCycleCount(int32_t whole, int32_t fraction, bool stepping);

// Pane 1 (core) and pane 2 (ZE Rav) for a cycle-count record.
void CyclePanes(const CCycleCounts& counts, int step_unit, CCyclePane& core, CCyclePane& zerav);

// The READ pane: 0 no source view focused (empty), 1 writable source
// ("READ" in grey), 2 read-only source ("READ" in black).
enum ReadState : int { kReadNone = 0, kReadWritable = 1, kReadOnly = 2 };
