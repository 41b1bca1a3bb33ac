/*
 * Lays out the displayed queues as rows of pixels and answers questions about positions from that
 * one layout. Rows stacks each shown queue below a margin, with a height of capacity times scale.
 * TotalHeight, TipText and HitTest all build on it, so they agree with each other as long as
 * callers pass the same margin, gap and scale.
 */
#include "gui/views/queue_geometry.h"

#include <algorithm>
#include <cstdio>

namespace queue_geometry {

namespace {

int Height(const CQueueHistory& q, float scale)
{
    return static_cast<int>(static_cast<float>(q.GetCapacity()) * scale);
}

bool AnySdramShown(const CChipQueueHistory& chip)
{
    for (const CQueueHistory* q : chip.sdram)
        if (q->displayed)
            return true;
    return false;
}

}  // namespace

std::vector<Row> Rows(const CChipQueueHistory& chip, int margin, int gap, float scale, int vertical_position)
{
    std::vector<Row> rows;
    const int group_gap = AnySdramShown(chip) ? gap : 0;
    int y = -vertical_position;
    const std::vector<CQueueHistory*>* groups[] = {&chip.sdram, &chip.sram, &chip.fbi};
    for (size_t g = 0; g < 3; ++g) {
        for (CQueueHistory* q : *groups[g]) {
            if (!q->displayed)
                continue;
            const int top = y + margin;
            const int bottom = top + Height(*q, scale);
            rows.push_back({q, top, bottom});
            y = bottom;
        }
        if (g < 2)
            y += group_gap;
    }
    return rows;
}

int TotalHeight(const CChipQueueHistory& chip, int margin, int gap, float scale)
{
    const std::vector<Row> rows = Rows(chip, margin, gap, scale, 0);
    int total = margin;
    for (const Row& r : rows)
        total += margin + (r.bottom - r.top);
    // The gap counts twice because Rows adds it after each of the first two groups, even when a
    // group shows no queue.
    return total + (AnySdramShown(chip) ? 2 * gap : 0);
}

Bar BarOf(int entries, int near_full_level, int capacity, float scale)
{
    const int height = static_cast<int>(static_cast<float>(capacity) * scale);
    const int filled = static_cast<int>(static_cast<float>(entries) * scale);
    Bar b{};
    // With capacity 16, near-full level 12 and scale 2, 14 entries give black 24, red 4 and grey
    // 4.
    if (entries > near_full_level) {
        b.black = static_cast<int>(static_cast<float>(near_full_level) * scale);
        b.red = static_cast<int>(static_cast<float>(entries - near_full_level) * scale);
    } else {
        b.black = filled;
    }
    b.grey = height - filled;
    return b;
}

int AxisStep(int widest_label, int cycle_width)
{
    // Labels get 8 pixels of room and the division rounds up: width 30 at 5 pixels a cycle needs 8
    // cycles, so the step is 10.
    const int cycles = (widest_label + 8 + cycle_width - 1) / std::max(1, cycle_width);
    for (int step : {5, 10, 20, 50, 100})
        if (cycles <= step)
            return step;
    return (cycles + 99) / 100 * 100;
}

int FirstAxisLabel(int position, int cycle_width, int first_cycle, int step)
{
    int e = position / cycle_width + first_cycle;
    // Past the middle of a cycle's width the next cycle counts. At width 5 from cycle 1, position
    // 47 gives 10 and position 48 gives 11, which a step of 10 takes to 20.
    if (position % cycle_width > cycle_width / 2)
        ++e;
    // Adding step keeps the remainder non-negative for negative cycles.
    const int r = ((e % step) + step) % step;
    return r ? e + step - r : e;
}

std::string TipText(const CChipQueueHistory& chip, int margin, int gap, float scale, int vertical_position,
                    int cycle, int y)
{
    for (const Row& r : Rows(chip, margin, gap, scale, vertical_position)) {
        if (r.queue->IsEmpty())
            continue;
        const int n = r.queue->GetSample(cycle);
        const int filled_top = r.bottom - static_cast<int>(static_cast<float>(n) * scale);
        // One pixel of slack each way lets a queue with no entries at this cycle still give a tip
        // at its base line.
        if (y >= filled_top - 1 && y <= r.bottom + 1) {
            char text[64];
            std::snprintf(text, sizeof text, "Entries: %d,  Queue Size: %d", n, r.queue->GetCapacity());
            return text;
        }
    }
    return "";
}

CQueueHistory* HitTest(const CChipQueueHistory& chip, int margin, int gap, float scale, int vertical_position,
                       int y)
{
    // Both edges count, so with margin 0 a shared edge goes to the upper row.
    for (const Row& r : Rows(chip, margin, gap, scale, vertical_position))
        if (y >= r.top && y <= r.bottom)
            return r.queue;
    return nullptr;
}

}  // namespace queue_geometry
