/*
 * Turns cycle counts into the two pane texts; the step unit decides which pane is marked as
 * stepping and may drop a zero fraction.
 */
#include "gui/shell/core/status_panes.h"

#include "gui/shell/core/strings.h"

std::string FormatCycleCount(int32_t whole, int32_t fraction, bool stepping)
{
    if (stepping && fraction == 0)
        return Format("%d", whole);
    // The precision is a minimum: 12 and 5 give "12.05", but 12 and 345 give "12.345", which the
    // cut below makes "12.34".
    std::string text = Format("%d.%.2d", whole, fraction);
    size_t point = text.find('.');
    if (point != std::string::npos && text.size() > point + 3)
        text.resize(point + 3);
    return text;
}

void CyclePanes(const CCycleCounts& counts, int step_unit, CCyclePane& core, CCyclePane& zerav)
{
    core.stepping = step_unit == kStepCore;
    zerav.stepping = step_unit == kStepZeRav;
    core.text = FormatId(IDS_CYCLES_CORE,
                         FormatCycleCount(counts.core_whole, counts.core_fraction, core.stepping).c_str());
    zerav.text = FormatId(IDS_CYCLES_ZERAV,
                          FormatCycleCount(counts.fbus_whole, counts.fbus_fraction, zerav.stepping).c_str());
}
