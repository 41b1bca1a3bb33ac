/*
 * Fills, writes and defaults the delay lines of the units, working on the ring of stages directly
 * where a plain drive will not do. The ring helpers ignore a null or invalid line, so callers need
 * not test for one. Idle lines are made with their idle value and later refilled with it at reset.
 */
#include "chip/base/unit.h"

uint64_t pin_setup_epoch = 0;

void delay_reset_fill(Delay* d, uint32_t value)
{
    if (!d || !d->valid())
        return;
    d->reset();
    for (int i = 0; i < d->stage_count; ++i)
        d->stages[i] = value;
}

void delay_write_next_stage(Delay* d, uint32_t value)
{
    if (!d || !d->valid())
        return;
    d->wake_up();
    // The line is woken first because a quiet line's ring position is stale; with three stages and
    // read_pos 2, the stage written is (2 + 2) % 3 = 1.
    const int next = (d->read_pos + 2) % d->stage_count;
    d->stages[next] = value;
    d->marks |= 1u << next;
}

void delay_drive_default_unless_driven(Delay* d, uint32_t value)
{
    if (!d || !d->valid())
        return;
    d->wake_up();
    if (d->driven_this_step())
        return;
    d->drive(value, 0);
}

Delay* add_idle_line(std::vector<Idle_line>& lines, const std::string& name, int width, uint32_t idle,
                     Delay::Default_kind kind)
{
    Idle_line l;
    l.line = std::make_unique<Delay>(name.c_str(), width, 1, Delay::CLK_FBOX, Delay::MODE_CHECKED);
    l.line->set_default(idle, kind);
    l.idle = idle;
    lines.push_back(std::move(l));
    // The Delay is on the heap, so this pointer stays good when the vector grows and moves its
    // entries.
    return lines.back().line.get();
}

void reset_idle_lines(std::vector<Idle_line>& lines)
{
    for (Idle_line& l : lines)
        delay_reset_fill(l.line.get(), l.idle);
}

void Default_group::switch_to(bool enabled)
{
    on = enabled;
    for (Delay* d : lines)
        d->set_default_enabled(enabled);
}
