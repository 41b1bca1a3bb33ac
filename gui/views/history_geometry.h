// The Thread History graph's geometry as plain functions, so that the pane
// and its tests share one computation: where a cycle lies, which cycles are
// visible, the scroll ranges and what a click or a hover hits.
#pragma once

#include "gui/views/thread_history.h"

#include <functional>
#include <string>

namespace history_geometry {

constexpr int kMargin = 10;   // room right of the newest cycle
constexpr int kHitSlack = 5;  // pixels above or below a line that still hit it

struct Axis {
    int cycle_width = 5;
    int first_cycle = 0;
    int position = 0;  // horizontal scroll position, pixels

    int Half() const { return cycle_width / 2; }
    int Rest() const { return cycle_width - Half(); }
    // Centre of a cycle's cell in client pixels.
    int X(int cycle) const { return Half() - position + (cycle - first_cycle) * cycle_width; }
};

int FirstVisibleCycle(const Axis& a);
int LastVisibleCycle(const Axis& a, int client_width);
// The visible cycle under a client x.
int CycleAtX(const Axis& a, int x, int client_width);

// The horizontal position that centres a cycle's cell in the client area,
// within 0..largest.
int CentredPosition(const Axis& a, int cycle, int client_width, int largest);

struct ScrollRange {
    int position = 0;
    int largest = 0;  // largest position; 0 when everything fits
};
// A new range for a content size and page; the position keeps its share of
// the old largest position.
ScrollRange Rescroll(int maximum, int page, const ScrollRange& old);
inline int HorizontalMaximum(int cycle_width, int history_cycles)
{
    return kMargin + cycle_width * history_cycles;
}
// The bottom of the last displayed row and its lanes plus a margin; 0 with
// no displayed row. Rows must have been laid out.
int VerticalMaximum(const CChipThreadHistory& chip);

struct Hit {
    CThreadHistory* thread = nullptr;
    int cycle = 0;
    int context = 0;
    int address = 0;
    int state = 0;
};
// A right click at client (x, y): the displayed thread whose line lies
// within five pixels and its run at that cycle. Holds each engine's lock
// while it reads the engine.
bool HitTest(CChipThreadHistory& chip, const Axis& a, int vertical_position, int x, int y, Hit& hit);

// Half the widest code label of an engine, which bounds where a label
// drawn centred on a cycle can reach: its longest name in characters
// times the width of an "o", plus one, halved.
int HalfLabel(const CHistoryLabels& labels, int o_width);

// The code labels one run shows within the paint columns left..right: each
// sampled word of the run that carries a label, its name centred on the
// cycle (left edge x - width / 2). Cycles are walked while their x less
// the half label lies within right, and only those whose x plus the half
// label reaches left are looked up; a name that starts past right ends the
// walk. The caller holds the engine's lock.
struct PlacedLabel {
    int x = 0;     // the cycle's centre, where the tick is drawn
    int left = 0;  // the name's left edge
    std::string name;
    bool operator==(const PlacedLabel&) const = default;
};
std::vector<PlacedLabel> LabelPass(const CMicroEngineHistory& engine, const CThreadHistorySegment& run,
                                   const Axis& a, int half_label, int left, int right,
                                   const std::function<int(const std::string&)>& text_width);

// The word each engine's sampled thread was at in a cycle, for the code
// windows' history markers: one per engine whose ring holds the cycle; none
// unless the history spans more than one cycle. Holds each engine's lock
// while it reads the engine.
struct Instruction {
    int engine = 0, context = 0, address = 0;
    bool operator==(const Instruction&) const = default;
};
std::vector<Instruction> InstructionsAt(CChipThreadHistory& chip, int cycle);

// What the graph draws of one reference in its lane, in client pixels: the
// event marks (1 put into queue, 2 removed from queue, 3 processing done,
// 4 thread signalled with a stem up to stem_y, 5 superseded) and the lines
// (the dotted issue stem, the solid lane up to processing done, the dotted
// wait up to the signal's consumption or supersession). A later event is
// drawn only when the earlier ones of the chain (put, removed, done) are
// there. Marks and lines outside left..right are left out.
struct RefMark {
    int kind = 0, x = 0, stem_y = 0;
    bool operator==(const RefMark&) const = default;
};
struct RefLine {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool dotted = false;
    bool operator==(const RefLine&) const = default;
};
struct RefShapes {
    std::vector<RefMark> marks;
    std::vector<RefLine> lines;
};
constexpr int kLanePitch = 10;
// y: the thread's line; signalled_y: the line of the thread the reference
// signals; last_cycle: the newest cycle held.
RefShapes ReferenceShapes(const CReference& r, const Axis& a, int y, int signalled_y, int last_cycle,
                          int state_line_width, int left, int right);

// A right click in the thread names pane at client y: the displayed thread
// whose name, name_height tall and centred on its line, covers y; none
// between names.
CThreadHistory* NameAt(CChipThreadHistory& chip, int vertical_position, int y, int name_height);

// The hover text at client (x, y): a run's cycle, address and state on a
// line, a reference's description in its lane; empty where there is none.
std::string TipText(CChipThreadHistory& chip, const Axis& a, int vertical_position, int x, int y,
                    bool hexadecimal);

const char* StateText(int state);

}  // namespace history_geometry
