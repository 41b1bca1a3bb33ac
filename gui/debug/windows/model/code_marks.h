// What a thread's code window marks in its margin, worked out without
// windows: which listing lines the five pipeline stages' instructions are
// on and which of them counts as the thread's current one, which arrows a
// line shows and how they are filled, which breakpoint symbol a line
// shows for this thread, and the name a hover tip looks up.
#pragma once

#include "gui/views/sim_pc.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CAddressLineMap;

namespace codewnd {

constexpr int kStages = CSimPCMgr::kStages;

// The line markers of a code window's buffer.
enum Marker : int {
    kPcMarker = 0,
    kHistoryMarker = 1,
    kQueueMarker = 6,
    kBreakThisContext = 8,
    kBreakOtherContexts = 9,
    kBreakEnabled = 10,
    kBookmark = 17,
};

// Listing lines count from 0; line 0 is a line like any other, so "no
// line" is -1.
constexpr int kNoLine = -1;

struct StageLine {
    bool occupied = false;
    int line = kNoLine;
    int state = 0;  // 0 executing, 1 aborted, 2 stalled, 3 idle
    bool operator==(const StageLine&) const = default;
};
using StageLines = std::array<StageLine, kStages>;

// Where the stage PCs put the markers: the stages' lines (all unoccupied
// for a swapped-out thread), the swapped-out thread's resume line, the
// line "Scroll to Current PC Marker" goes to, and what the title shows.
struct PcPlacement {
    StageLines stages{};
    int swapped_line = kNoLine;
    int current_line = kNoLine;
    bool titled = false;  // false: the window keeps its base title
    int shown_pc = 0;
    bool active = true;  // "Active", else "Swapped out"
};

// The stage records the debugger gives (address -1: no instruction of the
// thread in the stage) and its PC (-1 while the thread is in the
// pipeline, else where the swapped-out thread resumes). A thread in the
// pipeline with no stage occupied gets no current line and no PC title.
PcPlacement PlacePcs(const std::array<CStagePC, kStages>& records, int pc, int current_stage,
                     const CAddressLineMap& map);
// "%s - PC: %d (%s)" with the base title, or the base title alone.
std::string PcTitle(const std::string& base_title, const PcPlacement& placement);

// One PC arrow of a line: stage i's triangle starts at left + 1 + 4 i;
// fill is the state brush (0-3) or -1 for the neutral one; framed arrows
// have the two horizontal lines across the margin.
struct Arrow {
    int stage;
    int fill;
    bool framed;
    bool operator==(const Arrow&) const = default;
};
// The arrows of a line carrying the PC marker, in drawing order (stage 4
// first).
std::vector<Arrow> ArrowsOfLine(int line, const PcPlacement& placement,
                                const std::array<bool, kStages>& marked, int current_stage);
inline int ArrowX(int stage)
{
    return 1 + 4 * stage;
}

// Markers 8 and 9 of a breakpoint's line as seen by one thread.
struct BreakMarks {
    bool this_context;
    bool other_contexts;
};
BreakMarks BreakpointMarks(bool all_contexts, int context_mask, int context);

enum class Fill { None, Red, White, Neutral };
struct BreakSymbol {
    Fill outer = Fill::None;
    Fill inner = Fill::None;
};
// The symbol of a line with marker 8 and/or 9; both Fill::None without
// either.
BreakSymbol BreakpointSymbol(bool this_context, bool other_contexts, bool enabled);

// The name under the pointer for a hover tip or the context menu's Set
// Data Watch: the word of ASCII letters, digits, '!', '$', '@' and '_'
// around the column, lower-cased; false past the line's end, off a word,
// or for a label (a word followed by '#').
bool TipNameAt(const std::string& line, int column, std::string& name);

}  // namespace codewnd
