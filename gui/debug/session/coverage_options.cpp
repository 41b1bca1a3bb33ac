/*
 * Keeps the colours, thresholds and address switch used to mark execution counts, and starts the
 * counts themselves over. A count goes through ClassOf to one of three classes, and MarkColor and
 * TextColor turn that class into a colour pair. Each setter changes the record first and then
 * writes its one value to the settings, so there is no separate save step; LoadFromRegistry reads
 * the same value names back.
 */
#include "gui/debug/session/coverage_options.h"

#include "gui/debug/chip.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/project/project.h"

namespace {

constexpr const char* kSection = "ExecCoverageOptions";

void WriteValue(const char* name, uint32_t value)
{
    // A section that does not open is passed over silently: the new value then holds in memory
    // only.
    CRegKey key;
    if (key.Open(kSection))
        key.WriteDword(name, value);
}

}  // namespace

uint32_t GetContrastTextColor(uint32_t color)
{
    // Green adds most to how bright a colour looks, so it decides first. 0x0000FF has g = 0 and
    // gets white text; 0x00A000 has g = 160 with red and blue below 64 and gets white too, while
    // 0x00A0FF, with red at 255, gets black.
    const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    if (g < 100 || (g < 170 && r < 64 && b < 64))
        return 0xFFFFFF;
    return 0;
}

CExecCoverageOptions::CExecCoverageOptions()
    : LowerColor(0xFF0000), LowerTextColor(GetContrastTextColor(0xFF0000)), MiddleColor(0),
      MiddleTextColor(GetContrastTextColor(0)), HigherColor(0x0000FF),
      HigherTextColor(GetContrastTextColor(0x0000FF))
{
}

void CExecCoverageOptions::LoadFromRegistry()
{
    *this = CExecCoverageOptions();
    CRegKey key;
    if (key.Open(kSection)) {
        uint32_t v = 0;
        if (key.ReadDword("HigherColor", v))
            HigherColor = v;
        if (key.ReadDword("MiddleColor", v))
            MiddleColor = v;
        if (key.ReadDword("LowerColor", v))
            LowerColor = v;
        if (key.ReadDword("HigherThreshold", v))
            HigherThreshold = static_cast<int>(v);
        if (key.ReadDword("LowerThreshold", v))
            LowerThreshold = static_cast<int>(v);
        // Only a stored 1 switches the column on; another stored number switches it off, and a
        // missing value leaves the default.
        if (key.ReadDword("DisplayUcodeAddrs", v))
            DisplayAddresses = v == 1;
    }
    // Worked out after the reads, so that the text fits a colour from the settings as well as a
    // default one.
    LowerTextColor = GetContrastTextColor(LowerColor);
    MiddleTextColor = GetContrastTextColor(MiddleColor);
    HigherTextColor = GetContrastTextColor(HigherColor);
}

void CExecCoverageOptions::ResetCoverage(CProject& project)
{
    for (CChip* chip : project.ChipPointers())
        for (int e = 0; e < CChip::kEngines; ++e)
            chip->GetEngine(e).ReallocExecCounts();
}

void CExecCoverageOptions::UpdateCoverage(CProject& project, int64_t cycle)
{
    for (CChip* chip : project.ChipPointers())
        for (int e = 0; e < CChip::kEngines; ++e)
            chip->GetEngine(e).ClearExecCounts();
    StartCycle = cycle;
}

namespace {

// A marking colour, its text colour and its setting, together.
void SetMarking(uint32_t& colour, uint32_t& text, const char* name, uint32_t value)
{
    colour = value;
    text = GetContrastTextColor(value);
    WriteValue(name, value);
}

}  // namespace

void CExecCoverageOptions::SetLowerColor(uint32_t color)
{
    SetMarking(LowerColor, LowerTextColor, "LowerColor", color);
}

void CExecCoverageOptions::SetMiddleColor(uint32_t color)
{
    SetMarking(MiddleColor, MiddleTextColor, "MiddleColor", color);
}

void CExecCoverageOptions::SetHigherColor(uint32_t color)
{
    SetMarking(HigherColor, HigherTextColor, "HigherColor", color);
}

void CExecCoverageOptions::SetHigherThreshold(int threshold)
{
    HigherThreshold = threshold;
    WriteValue("HigherThreshold", static_cast<uint32_t>(threshold));
}

void CExecCoverageOptions::SetLowerThreshold(int threshold)
{
    LowerThreshold = threshold;
    WriteValue("LowerThreshold", static_cast<uint32_t>(threshold));
}

void CExecCoverageOptions::SetDisplayAddresses(bool on)
{
    DisplayAddresses = on;
    WriteValue("DisplayUcodeAddrs", on ? 1 : 0);
}

int CExecCoverageOptions::ClassOf(uint32_t count) const
{
    // The thresholds are never negative (the dialog checks them), so the
    // comparison in 64 bits keeps every count in range.
    if (static_cast<int64_t>(count) < LowerThreshold)
        return 0;
    // Both limits belong to the middle class: with the defaults 10 and 50, a count of 9 gives 0,
    // 10 and 50 give 1, and 51 gives 2.
    if (static_cast<int64_t>(count) > HigherThreshold)
        return 2;
    return 1;
}

uint32_t CExecCoverageOptions::MarkColor(uint32_t count) const
{
    const int c = ClassOf(count);
    return c == 0 ? LowerColor : c == 2 ? HigherColor : MiddleColor;
}

uint32_t CExecCoverageOptions::TextColor(uint32_t count) const
{
    const int c = ClassOf(count);
    return c == 0 ? LowerTextColor : c == 2 ? HigherTextColor : MiddleTextColor;
}
