// How the thread windows show the run: the pipeline stage that counts as a
// thread's current instruction, the stages marked in the code, and the four
// execution-state colours (0x00BBGGRR) of the marks and the history lines.
#pragma once

#include <array>
#include <cstdint>

struct CExecStateColors {
    uint32_t aborted = 0x00FFFF;  // yellow
    uint32_t executing = 0;       // black
    uint32_t stalled = 0x0000FF;  // red
    uint32_t idle = 0xFF0000;     // blue

    void SetDefaults() { *this = CExecStateColors(); }
    bool operator==(const CExecStateColors&) const = default;
};

struct CDisplayOptions {
    static constexpr int kStages = 5;
    int current_stage = 3;
    std::array<bool, kStages> marked_stages = {false, false, false, true, false};
    CExecStateColors colors;

    bool operator==(const CDisplayOptions&) const = default;
};
