// Interface entries for handles by name, and the run control: console
// lines under the lock, stop and exit requests, Ctrl-C, GUI mode.
#include <cstring>
#include <string>

#include "kernel/dira/dira.h"
#include "kernel/dira/dira_handles.h"
#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/fifo.h"

namespace {

// The wildcard search of DIRA_find_wildcard_state_name. It remembers the
// last name it gave by text (and how many equal names it gave), never by
// pointer: a state may be deleted between two calls.
struct Wildcard_search {
    Name_pattern pattern;
    bool active = false;
    bool started = false;
    std::string last;
    int equal_given = 0;

    Name* next()
    {
        if (!started)
            return pattern.first();
        Name* before = nullptr;
        Name* at = find_name_position(last.c_str(), &before);
        if (at) {
            // at is the first of the entries with that text; step over
            // those already given.
            for (int i = 1; i < equal_given; ++i) {
                Name* n = at->next();
                if (!n || std::strcmp(n->name(), last.c_str()) != 0)
                    break;
                at = n;
            }
            return pattern.next(at);
        }
        return before ? pattern.next(before) : pattern.first();
    }

    void given(const Name* n)
    {
        if (started && last == n->name()) {
            ++equal_given;
        } else {
            last = n->name();
            equal_given = 1;
        }
        started = true;
    }
};

Wildcard_search wildcard;

}  // namespace

extern "C" {

// ---- handles ---------------------------------------------------------------------------

DIRA_HANDLE DIRA_get_handle(const char* state_name, int element)
{
    if (!sched)
        return -1;
    if (state_name && std::strcmp(state_name, "__gui__") == 0) {
        sched->gui_mode = true;
        return -1;
    }
    Dira_lock lock;
    return dira_handles()->get_handle(state_name, element, false);
}

DIRA_HANDLE DIRA_get_fifo_handle(const char* fifo_name, int position)
{
    Dira_lock lock;
    if (!lock)
        return -1;
    return dira_handles()->get_handle(fifo_name, position, true);
}

int DIRA_delete_handle(DIRA_HANDLE handle)
{
    Dira_lock lock;
    return lock ? dira_handles()->release_handle(handle) : 0;
}

int DIRA_find_wildcard_state_name(const char* pattern, char* buffer, int buffer_size)
{
    // The registry is not thread-safe: the search runs under the lock too.
    Dira_lock lock;
    if (!lock)
        return 0;
    if (pattern) {
        wildcard = Wildcard_search{};
        wildcard.pattern.set(pattern);
        wildcard.active = true;
    }
    if (!wildcard.active)
        return 0;
    Name* n = wildcard.next();
    if (!n) {
        wildcard.active = false;
        return 0;
    }
    wildcard.given(n);
    return dira_copy_text(buffer, buffer_size, n->name()) ? 1 : -1;
}

int DIRA_get_state_info(DIRA_HANDLE handle, char* name, int name_size, int* width, int* array_size)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    Handle_entry* e = dira_handles()->check_handle(handle);
    if (!e)
        return 0;
    State* s = e->state;
    if (width)
        *width = dira_value_width(s);
    if (array_size) {
        if (s->type() == FIFO)
            *array_size = s->object() ? -s->object_as<Fifo>()->capacity() : -1;
        else if (s->is_arrayed())
            *array_size = s->array_size();
        else
            *array_size = -1;
    }
    if (name && !dira_copy_text(name, name_size, s->name()))
        return -1;
    return 1;
}

// ---- run control -------------------------------------------------------------------------

int DIRA_ExecuteCommandStr(const char* command)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    if (command && kernel_hooks.execute_line)
        kernel_hooks.execute_line(command);
    return 1;
}

int DIRA_stop_execution(void)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    if (sched->command_depth == 0)
        return 1;
    if (sched->run_active)
        sched->stop_request_count += 2;
    else
        sched->stop_request = 1;
    return 1;
}

int DIRA_stop_execution_at_clk(int domain)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    if (domain < CLK_CORE || domain > CLK_PCI) {
        // The loop would test an unknown domain after every slot.
        sim_error("Unexpected clock type encountered in DIRA_stop_execution_at_clk.\n");
        return 0;
    }
    if (sched->command_depth == 0)
        return 1;
    if (sched->run_active) {
        sched->stop_execution_clk_type = domain;
        sched->stop_request_count += 2;
    } else {
        sched->stop_request = 1;
    }
    return 1;
}

int DIRA_exit_transactor(void)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    sched->exit_request = true;
    return 1;
}

int DIRA_set_ctrl_c_handler(int on)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    set_ctrl_c_handler(on);
    return 1;
}

int DIRA_get_gui_mode(void)
{
    return sched && sched->gui_mode ? 1 : 0;
}

}  // extern "C"
