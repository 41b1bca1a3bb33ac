// Execution coverage's settings and the clearing of the counts it shows:
// the three marking colours with their text colours, the two thresholds,
// the address column of the listing and the cycle the counts started at.
// One record, owned by the debug manager, kept in the settings under
// "ExecCoverageOptions".
#pragma once

#include <cstdint>

class CProject;

// White text on a dark colour, black on a light one (0x00BBGGRR). Each
// channel is taken out of its own byte, so no channel spills into another.
uint32_t GetContrastTextColor(uint32_t color);

class CExecCoverageOptions {
public:
    CExecCoverageOptions();

    // Reads the six settings (defaults for missing ones); the text colours
    // follow their marking colours.
    void LoadFromRegistry();
    // A session starts: every thread of every engine of every chip gets
    // counters for its engine's microstore, all zero.
    static void ResetCoverage(CProject& project);
    // The counts start again at the cycle: every thread's counters and
    // highest count go to zero.
    void UpdateCoverage(CProject& project, int64_t cycle);

    void SetLowerColor(uint32_t color);
    void SetMiddleColor(uint32_t color);
    void SetHigherColor(uint32_t color);
    void SetHigherThreshold(int threshold);
    void SetLowerThreshold(int threshold);
    void SetDisplayAddresses(bool on);
    void ToggleDisplayAddresses() { SetDisplayAddresses(!DisplayAddresses); }

    // The class of a count: 0 lower (below the lower threshold), 2 higher
    // (above the higher one), else 1 middle; tested in that order.
    int ClassOf(uint32_t count) const;
    uint32_t MarkColor(uint32_t count) const;
    uint32_t TextColor(uint32_t count) const;

    uint32_t LowerColor, LowerTextColor;
    uint32_t MiddleColor, MiddleTextColor;
    uint32_t HigherColor, HigherTextColor;
    int HigherThreshold = 50;
    int LowerThreshold = 10;
    bool DisplayAddresses = false;
    int64_t StartCycle = 0;
};
