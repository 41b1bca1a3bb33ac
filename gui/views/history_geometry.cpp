/*
 * Converts between history cycles and client pixels, and decides from that what is visible, drawn
 * or hit in the graph. An Axis gives the horizontal mapping; vertical places come from each
 * thread's GetRowLayout, so rows must be laid out before a hit test. HitTest, NameAt and TipText
 * hand a visitor to WalkRows, which goes through the displayed threads under their engine's lock
 * until the visitor ends the walk. Nothing is kept between calls, and cycle_width must not be
 * zero, since several functions divide by it.
 */
#include "gui/views/history_geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace history_geometry {

int FirstVisibleCycle(const Axis& a)
{
    int c = a.position / a.cycle_width + a.first_cycle;
    // A cycle counts as visible when its centre is. With width 5 and position 13, cycle 2 has its
    // centre at x = -1, and the remainder 3 exceeds Half() = 2, so the result is cycle 3.
    if (a.position % a.cycle_width > a.Half())
        ++c;
    return c;
}

int HalfLabel(const CHistoryLabels& labels, int o_width)
{
    size_t longest = 0;
    for (const CCodeLabel& l : labels.Resolved())
        longest = std::max(longest, l.name.size());
    return (static_cast<int>(longest) * o_width + 1) / 2;
}

std::vector<PlacedLabel> LabelPass(const CMicroEngineHistory& engine, const CThreadHistorySegment& run,
                                   const Axis& a, int half_label, int left, int right,
                                   const std::function<int(const std::string&)>& text_width)
{
    std::vector<PlacedLabel> placed;
    const CHistoryLabels& labels = engine.Labels();
    const int first = std::max(run.first, a.first_cycle);
    // x advances together with i, which spares a call of X() per cycle. The half label keeps
    // cycles just outside the columns in the walk, because their centred names may reach in.
    for (int i = first, x = a.X(first); i <= run.last && x - half_label <= right; ++i, x += a.cycle_width) {
        if (x + half_label < left)
            continue;
        int context = 0, address = 0;
        CCodeLabel label;
        if (!engine.GetSample(i, context, address) || !labels.FindAtAddress(address, label))
            continue;
        const int n = text_width(label.name);
        if (x - n / 2 > right)
            break;
        // The half label is only an estimate from character counts, so the measured width decides
        // whether the name really reaches the columns.
        if (x - n / 2 + n >= left)
            placed.push_back({x, x - n / 2, label.name});
    }
    return placed;
}

int CentredPosition(const Axis& a, int cycle, int client_width, int largest)
{
    // With width 5, first cycle 0 and a client 100 wide, cycle 50 gives 250 + 2 - 50 = 202. The
    // upper bound is kept from going negative because std::clamp needs ordered bounds.
    return std::clamp(a.cycle_width * (cycle - a.first_cycle) + a.Half() - client_width / 2, 0,
                      std::max(largest, 0));
}

int LastVisibleCycle(const Axis& a, int client_width)
{
    const int sum = a.position + client_width - 1;
    int c = sum / a.cycle_width + a.first_cycle;
    // Mirrors FirstVisibleCycle at the right edge. With width 5, position 0 and a client 97 wide,
    // the last pixel is 96; cycle 19 has its centre at 97, so 18 is returned.
    if (sum % a.cycle_width < a.Half())
        --c;
    return c;
}

int CycleAtX(const Axis& a, int x, int client_width)
{
    const int first = FirstVisibleCycle(a);
    const int last = LastVisibleCycle(a, client_width);
    if (x <= 0)
        return first;
    if (x >= client_width)
        return last;
    // In a very narrow client last can fall below first, and std::clamp must not get reversed
    // bounds; first wins then.
    return std::clamp((x + a.position) / a.cycle_width + a.first_cycle, first, std::max(first, last));
}

ScrollRange Rescroll(int maximum, int page, const ScrollRange& old)
{
    ScrollRange r;
    if (maximum < page)
        return r;
    r.largest = maximum - page + 1;
    // Position 100 of an old largest 200 becomes 205 when the new largest is 411. The product is
    // formed in 64 bits as it may not fit an int, and an old largest of 0 leaves the position at
    // 0.
    if (old.largest > 0)
        r.position = static_cast<int>(static_cast<int64_t>(old.position) * r.largest / old.largest);
    r.position = std::clamp(r.position, 0, r.largest);
    return r;
}

int VerticalMaximum(const CChipThreadHistory& chip)
{
    // Searches from the last engine and thread backwards, so the first displayed thread met is the
    // lowest row.
    for (int e = CChipThreadHistory::kEngines - 1; e >= 0; --e)
        for (int c = 3; c >= 0; --c) {
            const CThreadHistory& t = chip.Engine(e).Thread(c);
            if (!t.IsDisplayed())
                continue;
            int line = 0, labels = 0, lanes = 0;
            t.GetRowLayout(line, labels, lanes);
            return line + lanes + 5;
        }
    return 0;
}

namespace {

// The run holding a cycle; -1 when there is none (runs are in cycle order).
int RunAt(const CSegmentRing& runs, int cycle)
{
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].last < cycle)
            continue;
        // This is the first run that ends at or after the cycle, so it either holds it or the
        // cycle lies in a gap: with runs 0..4 and 8..9, cycle 6 gives -1.
        return runs[i].first <= cycle ? static_cast<int>(i) : -1;
    }
    return -1;
}

// Walks the displayed threads in row order, each engine under its lock,
// with each row's line y in client pixels and its label and lane heights;
// the visitor returns false to end the walk.
template <typename Visit>
void WalkRows(CChipThreadHistory& chip, int vertical_position, Visit visit)
{
    for (int e = 0; e < CChipThreadHistory::kEngines; ++e) {
        CMicroEngineHistory& engine = chip.Engine(e);
        // Held while the visitor runs on this engine's rows, so a visitor must not lock the same
        // engine again: std::mutex is not recursive.
        std::lock_guard<std::mutex> g(engine.Lock());
        for (int c = 0; c < 4; ++c) {
            CThreadHistory& t = engine.Thread(c);
            if (!t.IsDisplayed())
                continue;
            int line = 0, labels = 0, lanes = 0;
            t.GetRowLayout(line, labels, lanes);
            if (!visit(engine, t, line - vertical_position, labels, lanes))
                return;
        }
    }
}

}  // namespace

bool HitTest(CChipThreadHistory& chip, const Axis& a, int vertical_position, int x, int y, Hit& hit)
{
    const int cycle = (x + a.position) / a.cycle_width + a.first_cycle;
    bool found = false;
    WalkRows(chip, vertical_position, [&](CMicroEngineHistory& engine, CThreadHistory& t, int ly, int, int) {
        // Rows come from top to bottom, so once y lies above this row's band no later row can
        // match and the walk ends.
        if (y < ly - kHitSlack)
            return false;
        if (y > ly + kHitSlack)
            return true;
        const int run = RunAt(t.Segments(), cycle);
        // hit is written only when a run holds the cycle; otherwise it stays as the caller passed
        // it.
        if (run >= 0) {
            hit.thread = &t;
            hit.cycle = cycle;
            hit.state = t.Segments()[static_cast<size_t>(run)].state;
            hit.context = hit.address = 0;
            engine.GetSample(cycle, hit.context, hit.address);
            found = true;
        }
        return false;
    });
    return found;
}

std::vector<Instruction> InstructionsAt(CChipThreadHistory& chip, int cycle)
{
    std::vector<Instruction> out;
    int first = 0, last = 0;
    chip.GetCycleRange(first, last);
    if (!(first < last) || cycle < first || cycle > last)
        return out;
    for (int e = 0; e < CChipThreadHistory::kEngines; ++e) {
        CMicroEngineHistory& engine = chip.Engine(e);
        std::lock_guard<std::mutex> g(engine.Lock());
        Instruction i{e, 0, 0};
        if (engine.HasSamples() && engine.GetSample(cycle, i.context, i.address) && i.context >= 0 &&
            i.context < 4)
            out.push_back(i);
    }
    return out;
}

RefShapes ReferenceShapes(const CReference& r, const Axis& a, int y, int signalled_y, int last_cycle,
                          int state_line_width, int left, int right)
{
    RefShapes s;
    const int xs = a.X(r.issue_cycle);
    const int ly = y + kLanePitch * r.lane;
    auto within = [&](int x, int slack) { return x >= left - slack && x <= right + slack; };
    auto mark = [&](int kind, int x, int slack, int stem_y = 0) {
        if (within(x, slack))
            s.marks.push_back({kind, x, stem_y});
    };
    if (xs >= left && r.unit != kRefReceive && !r.IsReceivingOnly())
        s.lines.push_back({xs, y + state_line_width / 2, xs, ly, true});
    // The solid lane runs to the newest cycle unless processing done is found below, which pulls
    // its end back.
    int end = a.X(last_cycle);
    int c = 0;
    const bool signal_unit = r.unit == kRefSignal;
    // Each step is nested in the one before, so a missing event hides the later ones. With width
    // 5, position 0 and first cycle 0, a reference issued at 10, done at 20 and consumed at 30
    // gets a solid lane from x 52 to 102 and a dotted wait from 102 to 152.
    if (r.GetPutIntoQueue(c)) {
        // A signal reference gets no queue marks, but its put and removal must still be present
        // for the later events to be drawn.
        if (!signal_unit)
            mark(1, a.X(c), 2);
        if (!r.RemovedFromQueue().empty()) {
            for (int d : r.RemovedFromQueue())
                if (!signal_unit)
                    mark(2, a.X(d), 1);
            if (r.GetDone(c)) {
                end = a.X(c);
                mark(3, end, 3);
                int target_y = y;
                if (r.GetSignalled(c)) {
                    // A signal to another thread reaches up (or down) to
                    // that thread's line.
                    if (r.other_thread && !r.IsReceivingOnly())
                        target_y = signalled_y;
                    mark(4, a.X(c), 2, target_y);
                }
                int t = 0;
                bool wait = true;
                if (r.GetConsumed(c)) {
                    t = a.X(c);
                    // Consumed left of the columns, so the whole wait lies outside and is not
                    // drawn.
                    if (t < left)
                        wait = false;
                    else if (t <= right)
                        s.lines.push_back({t, target_y + state_line_width / 2, t, ly, true});
                } else if (r.GetSuperseded(c)) {
                    t = a.X(c);
                    mark(5, t, 3);
                } else {
                    // Neither consumed nor superseded: the wait is still open and reaches the
                    // newest cycle.
                    t = a.X(last_cycle);
                }
                if (wait && t > left)
                    s.lines.push_back({end, ly, t, ly, true});
            }
        }
    }
    if (end > left)
        s.lines.push_back({xs, ly, end, ly, false});
    return s;
}

CThreadHistory* NameAt(CChipThreadHistory& chip, int vertical_position, int y, int name_height)
{
    CThreadHistory* found = nullptr;
    WalkRows(chip, vertical_position, [&](CMicroEngineHistory&, CThreadHistory& t, int ly, int, int) {
        const int top = ly - name_height / 2;
        if (y < top)
            return false;
        if (y < top + name_height) {
            found = &t;
            return false;
        }
        return true;
    });
    return found;
}

const char* StateText(int state)
{
    switch (state) {
    case kStateDisabled: return "MicroEngine disabled";
    case kStateIdle: return "MicroEngine Idle";
    case kStateStalled: return "Thread stalled";
    case kStateAborted: return "Instruction aborted";
    case kStateExecuting: return "Instruction executing";
    }
    return "";
}

std::string TipText(CChipThreadHistory& chip, const Axis& a, int vertical_position, int x, int y,
                    bool hexadecimal)
{
    const int cycle = (x + a.position) / a.cycle_width + a.first_cycle;
    int first = 0, last = 0;
    chip.GetCycleRange(first, last);
    std::string text;
    WalkRows(chip, vertical_position,
             [&](CMicroEngineHistory& engine, CThreadHistory& t, int ly, int labels, int lanes) {
                 // The label band above a line belongs to its row, so hovering over it gives the
                 // same run text as the line itself.
                 if (y < ly - kHitSlack - labels)
                     return false;
                 if (y <= ly + kHitSlack) {
                     const int run = RunAt(t.Segments(), cycle);
                     if (run >= 0) {
                         int context = 0, address = 0;
                         engine.GetSample(cycle, context, address);
                         char buf[128];
                         std::snprintf(buf, sizeof buf, "Cycle = %d, PC = %d, %s", cycle, address,
                                       StateText(t.Segments()[static_cast<size_t>(run)].state));
                         text = buf;
                     }
                     return false;
                 }
                 if (y <= ly + kHitSlack + lanes)
                     for (const CReference* r : t.References().References()) {
                         const int lane_y = ly + 10 * r->lane;
                         // The newest cycle is the default end, for a reference to which
                         // GetEndCycle gives none.
                         int end = last;
                         r->GetEndCycle(end);
                         // Lanes are 10 pixels apart and the slack is 5, so a y midway between two
                         // lanes matches both; the reference that comes first in the list wins.
                         if (std::abs(y - lane_y) <= kHitSlack && cycle >= r->issue_cycle && cycle <= end) {
                             text = r->GetDescription(hexadecimal);
                             return false;
                         }
                     }
                 return true;
             });
    return text;
}

}  // namespace history_geometry
