// The queue panes' geometry as plain functions: the rows of the displayed
// queues (used alike by the graphs, the labels, the tips and the hit
// tests), a bar's black, red and grey parts, and the cycle axis's label
// step.
#pragma once

#include "gui/views/queue_history.h"

#include <vector>

namespace queue_geometry {

struct Row {
    CQueueHistory* queue;
    int top, bottom;  // client pixels
};
// The displayed queues' rows, groups in the order SDRAM, SRAM, FBI, with a
// group gap after the first two when an SDRAM queue is displayed.
std::vector<Row> Rows(const CChipQueueHistory& chip, int margin, int gap, float scale, int vertical_position);
// The height the vertical scroll range covers.
int TotalHeight(const CChipQueueHistory& chip, int margin, int gap, float scale);

struct Bar {
    int black, red, grey;  // pixels, bottom to top
};
Bar BarOf(int entries, int near_full_level, int capacity, float scale);
inline int BarWidth(int cycle_width)
{
    return cycle_width >= 2 ? cycle_width - 1 : cycle_width;
}

// Cycles between numbered ticks for labels of the given pixel width.
int AxisStep(int widest_label, int cycle_width);
// The first numbered cycle at a horizontal position.
int FirstAxisLabel(int position, int cycle_width, int first_cycle, int step);

// "Entries: %d,  Queue Size: %d" for the queue whose filled part holds y at
// the cycle; empty for none.
std::string TipText(const CChipQueueHistory& chip, int margin, int gap, float scale, int vertical_position,
                    int cycle, int y);
// The queue whose row holds y; none when no row does.
CQueueHistory* HitTest(const CChipQueueHistory& chip, int margin, int gap, float scale, int vertical_position,
                       int y);

}  // namespace queue_geometry
