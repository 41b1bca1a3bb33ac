// The event list of Schedule and the simulation loop.
#include <cstdint>
#include <mutex>

#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace {

const char* const domain_names[3] = {"fbox", "fbus", "pci"};

// The shared body of the three clock events. A period of 0 would put the
// event back into the slot that runs it and never let time move on.
inline void clock_edge(int domain, Event_fn self)
{
    Schedule* s = sched;
    uint32_t p = s->period(domain);
    if (p == 0) {
        sim_error("Clock period of the %s domain is 0; its clock stops.\n", domain_names[domain]);
        return;
    }
    *s->cycle_word(domain) = static_cast<uint32_t>(s->time() / p);
    s->add_event(p, self, 0);
    if (kernel_hooks.domain_step[domain])
        kernel_hooks.domain_step[domain]();
}

int clock_domain_of(Event_fn fn)
{
    if (fn == core_clk_event)
        return CLK_CORE;
    if (fn == fbus_clk_event)
        return CLK_FBUS;
    if (fn == pci_clk_event)
        return CLK_PCI;
    return -1;
}

// The clock mode leaves the slot list alone; a foreign model's pre-run call
// needs it.
inline bool slot_hooks_set()
{
    return kernel_hooks.foreign_model_call != nullptr;
}

}  // namespace

int core_clk_event()
{
    clock_edge(CLK_CORE, core_clk_event);
    return 1;
}

int fbus_clk_event()
{
    clock_edge(CLK_FBUS, fbus_clk_event);
    return 1;
}

int pci_clk_event()
{
    clock_edge(CLK_PCI, pci_clk_event);
    return 1;
}

// ---- scheduling ------------------------------------------------------------------

void Schedule::add_event(uint32_t delay, Event_fn callback, int32_t priority)
{
    add_event_at(time() + delay, callback, priority, time());
}

void Schedule::add_event_at(uint64_t t, Event_fn callback, int32_t priority, uint64_t scheduled_at)
{
    if (clock_count_)
        leave_clock_mode();
    Time_slot* found = cursor_ ? cursor_ : slot_head_;
    while (found && found->time < t)
        found = found->next;

    Time_slot* slot;
    if (found && found->time == t) {
        slot = found;
    } else {
        if (free_slots_) {
            slot = free_slots_;
            free_slots_ = slot->next;
        } else {
            slot = new Time_slot;
        }
        slot->time = t;
        slot->events = nullptr;
        if (found) {
            slot->next = found;
            slot->prev = found->prev;
            if (found->prev)
                found->prev->next = slot;
            else
                slot_head_ = slot;
            found->prev = slot;
        } else {
            slot->next = nullptr;
            slot->prev = slot_tail_;
            if (slot_tail_)
                slot_tail_->next = slot;
            else
                slot_head_ = slot;
            slot_tail_ = slot;
        }
        if (!cursor_ || t < cursor_->time)
            cursor_ = slot;
    }

    Sim_event* e;
    if (free_events_) {
        e = free_events_;
        free_events_ = e->next;
    } else {
        e = new Sim_event;
    }
    e->priority = priority;
    e->callback = callback;
    e->scheduled_at = scheduled_at;
    // Before the first event of equal or greater priority: ascending
    // priorities, and the latest scheduled first among equals.
    Sim_event** link = &slot->events;
    while (*link && (*link)->priority < priority)
        link = &(*link)->next;
    e->next = *link;
    *link = e;
}

void Schedule::free_slot(Time_slot* s)
{
    while (Sim_event* e = s->events) {
        s->events = e->next;
        e->next = free_events_;
        free_events_ = e;
    }
    s->next = free_slots_;
    free_slots_ = s;
}

void Schedule::clear_events()
{
    clock_count_ = 0;
    while (Time_slot* s = slot_head_) {
        slot_head_ = s->next;
        free_slot(s);
    }
    slot_tail_ = nullptr;
    cursor_ = nullptr;
}

std::vector<Schedule::Pending_event> Schedule::pending_events() const
{
    std::vector<Pending_event> out;
    for (Time_slot* s = slot_head_; s; s = s->next)
        for (Sim_event* e = s->events; e; e = e->next)
            out.push_back({s->time, get_event_num(e->callback), e->priority, e->scheduled_at});
    // In clock mode the list is empty and the clocks are in its order.
    for (int i = 0; i < clock_count_; ++i) {
        const Clock_event& e = *clock_order_[i];
        out.push_back({e.time, e.domain, 0, e.scheduled_at});
    }
    return out;
}

// ---- clock mode ------------------------------------------------------------------------

bool Schedule::enter_clock_mode()
{
    if (!slot_head_ || cursor_ != slot_head_)
        return false;
    int n = 0;
    bool seen[3] = {false, false, false};
    for (Time_slot* s = slot_head_; s; s = s->next)
        for (Sim_event* e = s->events; e; e = e->next) {
            const int d = clock_domain_of(e->callback);
            if (d < 0 || e->priority != 0 || seen[d] || n == 3)
                return false;
            seen[d] = true;
            clocks_[n] = {s->time,
                          e->scheduled_at,
                          e->callback,
                          period_word(d),
                          cycle_word(d),
                          &kernel_hooks.domain_step[d],
                          d};
            clock_order_[n] = &clocks_[n];
            ++n;
        }
    while (Time_slot* s = slot_head_) {
        slot_head_ = s->next;
        free_slot(s);
    }
    slot_tail_ = nullptr;
    cursor_ = nullptr;
    clock_count_ = n;
    return n != 0;
}

void Schedule::leave_clock_mode()
{
    const int n = clock_count_;
    clock_count_ = 0;
    // Each insertion goes before its equals: the one to run last goes first.
    for (int i = n - 1; i >= 0; --i) {
        const Clock_event& e = *clock_order_[i];
        add_event_at(e.time, e.callback, 0, e.scheduled_at);
    }
}

// Inlined into the run loop, its only caller: a slot of an idle chip costs
// little more than the call.
inline __attribute__((always_inline)) bool Schedule::run_clock_slot(uint64_t last)
{
    const uint64_t t = clock_order_[0]->time;
    if (t > last || halt != 0)
        return false;
    set_time(t);
    // With all three clocks running (every run but one whose clock
    // stopped) an edge looks at the count only after its step. The clocks
    // that go before it are a run from the front, so its new place is found
    // by two unrolled compares, and one that stays first is not written
    // back. A period of 0, or a count other than 3 after the step (the step
    // touched the list), goes on in the general loop below.
    bool stepped = false;
    while (clock_count_ == 3) {
        Clock_event* const e = clock_order_[0];
        const uint32_t p = *e->period;
        if (p == 0)
            break;
        *e->cycle = static_cast<uint32_t>(t / p);
        // Rescheduled before its equals, as the list would place it.
        const uint64_t next = t + p;
        e->time = next;
        e->scheduled_at = t;
        Clock_event* const b = clock_order_[1];
        if (b->time < next) {
            Clock_event* const c = clock_order_[2];
            clock_order_[0] = b;
            if (c->time < next) {
                clock_order_[1] = c;
                clock_order_[2] = e;
            } else {
                clock_order_[1] = e;
            }
        }
        if (void (*const step)() = *e->step)
            step();
        if (clock_count_ != 3) {
            stepped = true;
            break;
        }
        if (clock_order_[0]->time != t)
            return true;
    }
    for (;;) {
        if (!stepped) {
            Clock_event* const e = clock_order_[0];
            const uint32_t p = *e->period;
            if (p == 0) {
                sim_error("Clock period of the %s domain is 0; its clock stops.\n", domain_names[e->domain]);
                --clock_count_;
                for (int i = 0; i < clock_count_; ++i)
                    clock_order_[i] = clock_order_[i + 1];
            } else {
                *e->cycle = static_cast<uint32_t>(t / p);
                const uint64_t next = t + p;
                e->time = next;
                e->scheduled_at = t;
                int at = 0;
                for (const int n = clock_count_; at + 1 < n && clock_order_[at + 1]->time < next; ++at)
                    clock_order_[at] = clock_order_[at + 1];
                clock_order_[at] = e;
                if (void (*const step)() = *e->step)
                    step();
            }
        }
        stepped = false;
        if (!clock_count_) {
            // The step touched the list (or the last clock stopped): the
            // rest of this slot (and what was added to it) runs from there.
            if (Time_slot* s = cursor_; s && s->time == t) {
                run_slot_events(s);
                if (slot_head_ == s)
                    unlink_slot(s);
            }
            return true;
        }
        if (clock_order_[0]->time != t)
            return true;
    }
}

int Schedule::get_event_num(Event_fn fn) const
{
    if (fn == core_clk_event)
        return 0;
    if (fn == fbus_clk_event)
        return 1;
    if (fn == pci_clk_event)
        return 2;
    return -1;
}

Event_fn Schedule::get_event_ptr(int num) const
{
    switch (num) {
    case 0: return core_clk_event;
    case 1: return fbus_clk_event;
    case 2: return pci_clk_event;
    default:
        sim_error("No translation found for specified event_num in Schedule::get_event_ptr.\n");
        return nullptr;
    }
}

// ---- running ------------------------------------------------------------------------

int Schedule::go(int32_t count, int domain)
{
    if (domain == CLK_FBUS)
        return go_fbus(count);
    if (domain == CLK_PCI)
        return go_pci(count);
    return go_domain(count, CLK_CORE);
}

int Schedule::go_fbus(int32_t count)
{
    return go_domain(count, CLK_FBUS);
}

int Schedule::go_pci(int32_t count)
{
    return go_domain(count, CLK_PCI);
}

int Schedule::go_domain(int32_t count, int domain)
{
    if (!model_initialized) {
        set_halt(HALT_NOT_INITIALIZED);
        return 0;
    }
    if (count == -1)
        return sim(0, 2);
    uint32_t p = period(domain);
    if (p == 0) {
        sim_error("Clock period of the %s domain is 0.\n", domain_names[domain]);
        return 0;
    }
    // Ends on the count-th cycle start of the domain after now.
    int64_t into = (static_cast<int64_t>(time() % p) - static_cast<int64_t>(offset(domain) % p)) %
                   static_cast<int64_t>(p);
    if (into < 0)
        into += p;
    return sim(static_cast<int64_t>(count) * p - into, 1);
}

int Schedule::sim(int64_t stop_time, int mode)
{
    const Sim_thread_scope on_sim_thread;
    const Run_scope in_run;
    std::unique_lock<platform::Recursive_lock> hold(lock);
    if (!model_initialized) {
        set_halt(HALT_NOT_INITIALIZED);
        return 0;
    }
    if (run_active.load(std::memory_order_relaxed)) {
        sim_error("A simulation command was directly or indirectly nested inside another "
                  "simulation command.\n");
        return 0;
    }
    run_active.store(true, std::memory_order_relaxed);
    if (kernel_hooks.context_push)
        kernel_hooks.context_push("simulation");
    run_loop(stop_time, mode, hold);
    if (kernel_hooks.context_pop)
        kernel_hooks.context_pop();
    run_active.store(false, std::memory_order_relaxed);
    return 0;
}

inline bool Schedule::slot_probes_due() const
{
    const Kernel_hooks& k = kernel_hooks;
    const auto bits = [](auto* fn) { return reinterpret_cast<uintptr_t>(fn); };
    // The per-slot hooks are null while there is nothing to do.
    if ((bits(k.run_watches) | bits(k.run_state_callbacks) | bits(k.foreign_model_call) |
         bits(k.write_traces)) != 0 ||
        static_cast<uint32_t>(post_sim_exec_order) > 5 ||
        stop_request_count.load(std::memory_order_relaxed) != 0)
        return true;
    if (k.breakpoint_count && *k.breakpoint_count == 0)
        return false;
    return k.check_breakpoints && halt == 0;
}

inline void Schedule::after_slot(std::unique_lock<platform::Recursive_lock>& hold,
                                 uint32_t& slots_since_yield)
{
    if (slot_probes_due())
        run_slot_probes();
    // Between slots other threads' interface calls get their turn; a
    // few slots at a time, since an uncontended hand-over costs as much
    // as an idle slot.
    if ((++slots_since_yield & 15) == 0) {
        hold.unlock();
        hold.lock();
    }
}

void Schedule::run_loop(int64_t stop_time, int mode, std::unique_lock<platform::Recursive_lock>& hold)
{
    if (clock_count_)
        leave_clock_mode();
    if (!slot_head_) {
        if (time() != 0) {
            sim_error("PROGRAM ERROR:  no simulation events scheduled.\n");
            return;
        }
        for (int d = CLK_CORE; d <= CLK_PCI; ++d) {
            if (period(d) == 0) {
                sim_error("Clock period of the %s domain is 0.\n", domain_names[d]);
                return;
            }
        }
        add_event(core_clk_offset + core_clk_period, core_clk_event, 0);
        add_event(clk_offset_fbus + fbus_clk_period, fbus_clk_event, 0);
        add_event(clk_offset_pci + pci_clk_period, pci_clk_event, 0);
    }
    if (cursor_ && cursor_->time == time())
        cursor_ = cursor_->next;

    const uint64_t now = time();
    int64_t stop = stop_time;
    if (mode == 1 || mode == 2)
        stop += static_cast<int64_t>(now);
    if (stop < static_cast<int64_t>(now)) {
        sim_error("Specified simulation time is in the past.\n");
        return;
    }
    const uint64_t stop_at = static_cast<uint64_t>(stop);
    // The time of the last slot to run: a run until stopped has none.
    const uint64_t last = mode == 2 ? UINT64_MAX : stop_at;

    if (kernel_hooks.run_watches)
        kernel_hooks.run_watches(1);
    if (kernel_hooks.run_state_callbacks)
        kernel_hooks.run_state_callbacks(0);
    stop_execution_clk_type = -1;

    uint32_t slots_since_yield = 0;
    bool try_clock_mode = true;
    for (;;) {
        if (try_clock_mode && !clock_count_ && !slot_hooks_set()) {
            try_clock_mode = false;
            enter_clock_mode();
        }
        if (clock_count_) {
            if (slot_hooks_set()) {
                leave_clock_mode();
                continue;
            }
            // Clock slots back to back, until the clock mode ends or the
            // hooks may have changed. The probe test covers the slot hooks
            // too, so they need a look only after the probes ran or the
            // lock was handed over.
            bool stopped = false;
            for (;;) {
                if (!run_clock_slot(last)) {
                    stopped = true;
                    break;
                }
                bool hooks_may_move = false;
                if (slot_probes_due()) {
                    run_slot_probes();
                    hooks_may_move = true;
                }
                if ((++slots_since_yield & 15) == 0) {
                    hold.unlock();
                    hold.lock();
                    try_clock_mode = true;
                    hooks_may_move = true;
                }
                if (!clock_count_ || (hooks_may_move && slot_hooks_set()))
                    break;
            }
            if (stopped)
                break;
            continue;
        } else {
            Time_slot* s = cursor_;
            if (!s || s->time > last || halt != 0)
                break;
            set_time(s->time);
            if (kernel_hooks.foreign_model_call) {
                // The models see the cycle numbers of this slot for the call only.
                uint32_t saved[3] = {core_clk_cycle, fbus_clk_cycle, pci_clk_cycle};
                for (int d = 0; d < 3; ++d)
                    *cycle_word(d) = static_cast<uint32_t>(clock_cycle(d));
                int ok = call_foreign_model_pre_sim();
                core_clk_cycle = saved[0];
                fbus_clk_cycle = saved[1];
                pci_clk_cycle = saved[2];
                if (!ok)
                    halt = HALT_FOREIGN_MODEL;
            }
            run_slot_events(s);
            if (slot_head_ != s) {
                sim_error("Screw-up in Schedule::sim() detected.\n");
                break;
            }
            unlink_slot(s);
            // The hooks may be gone by now.
            try_clock_mode = true;
        }
        after_slot(hold, slots_since_yield);
        if ((slots_since_yield & 15) == 0)
            try_clock_mode = true;
    }
    if (clock_count_)
        leave_clock_mode();

    if (halt == 0 && mode != 2 && stop_at > time())
        set_time(stop_at);
}

void Schedule::run_slot_events(Time_slot* s)
{
    // Each event is taken off before it runs, so one that an event adds
    // to this very slot runs in its turn.
    while (Sim_event* e = s->events) {
        s->events = e->next;
        e->callback();
        e->next = free_events_;
        free_events_ = e;
    }
}

void Schedule::unlink_slot(Time_slot* s)
{
    slot_head_ = s->next;
    if (slot_head_)
        slot_head_->prev = nullptr;
    else
        slot_tail_ = nullptr;
    cursor_ = s->next;
    free_slot(s);
}

void Schedule::run_slot_probes()
{
    if (static_cast<uint32_t>(post_sim_exec_order) > 5 || kernel_hooks.run_watches ||
        kernel_hooks.run_state_callbacks || kernel_hooks.foreign_model_call)
        post_sim();
    if (kernel_hooks.write_traces)
        kernel_hooks.write_traces();

    if (halt == 0 && kernel_hooks.check_breakpoints &&
        (!kernel_hooks.breakpoint_count || *kernel_hooks.breakpoint_count != 0))
        kernel_hooks.check_breakpoints(goto_and_ubreak_key_on_p1 != 0);

    int requests = stop_request_count.load(std::memory_order_relaxed);
    if (requests == 1) {
        int expected = 1;
        if (stop_request_count.compare_exchange_strong(expected, 0) && kernel_hooks.show_status)
            kernel_hooks.show_status();
    } else if (requests >= 2) {
        int domain = stop_execution_clk_type;
        if (domain == -1 || new_clock_cycle(domain)) {
            if (halt == 0)
                set_halt(HALT_STOPPED);
            stop_request_count.store(0);
            stop_request.store(1);
        }
    }
}

void Schedule::post_sim()
{
    uint32_t order = static_cast<uint32_t>(post_sim_exec_order);
    if (order > 5) {
        sim_error("Invalid value detected for sim.post_sim_exec_order:  %d\n", post_sim_exec_order);
        return;
    }
    if (!kernel_hooks.run_watches && !kernel_hooks.run_state_callbacks && !kernel_hooks.foreign_model_call)
        return;
    static const char steps[6][3] = {{'W', 'C', 'P'}, {'W', 'P', 'C'}, {'C', 'W', 'P'},
                                     {'C', 'P', 'W'}, {'P', 'W', 'C'}, {'P', 'C', 'W'}};
    for (char step : steps[order]) {
        switch (step) {
        case 'W':
            if (kernel_hooks.run_watches)
                kernel_hooks.run_watches(0);
            break;
        case 'C':
            if (kernel_hooks.run_state_callbacks)
                kernel_hooks.run_state_callbacks(1);
            break;
        default:
            if (!call_foreign_model_post_sim())
                halt = HALT_FOREIGN_MODEL;
            break;
        }
    }
}

int Schedule::breakpoint_hit(const char* chip_name, const char* chip_prefix, const char* fbox_name,
                             int fbox_num, int uaddr, const char* label, int ctx)
{
    if (halt != 0 || core_clk_cycle == last_bpt_core_clk_cycle)
        return 0;
    last_bpt_core_clk_cycle = core_clk_cycle;
    halt = HALT_BREAKPOINT;
    if (callbacks.breakpoint)
        callbacks.breakpoint(chip_name, fbox_num, uaddr, ctx);
    sim_print("Stopped at breakpoint:  P1 uword addr, %d%s, of %s%s in context %d.\n", uaddr,
              label ? label : "", chip_prefix ? chip_prefix : "", fbox_name ? fbox_name : "", ctx);
    return 1;
}
