#include "chip/amba/amba_xactor.h"

#include <mutex>
#include <string>

#include "chip/base/board.h"
#include "chip/base/env_hooks.h"
#include "core/core_signals.h"
#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/kinds_io.h"

namespace {

constexpr STATE_TYPE KIND_R = REGISTER;
constexpr STATE_TYPE KIND_S = SIGNAL;
constexpr uint32_t DISARMED = 0xFFFFFFFFu;  // int_status -1

// Messages and the states a host thread touches are the simulation's: a
// host thread takes the simulator's lock for them (the simulation thread
// holds it already; the lock is recursive).
class Sim_lock {
public:
    Sim_lock()
    {
        if (s_)
            s_->lock.lock();
    }
    ~Sim_lock()
    {
        if (s_)
            s_->lock.unlock();
    }
    Sim_lock(const Sim_lock&) = delete;
    Sim_lock& operator=(const Sim_lock&) = delete;

private:
    Schedule* s_ = sched;
};

void rest_state_sync(void* owner, const State*, int access)
{
    Amba_xactor& ax = *static_cast<Amba_xactor*>(owner);
    amba_rest_fold(ax);
    // Read by pointer every cycle from now on: no more resting cycles.
    if (access == State_hook::BOUND) {
        ax.rest.no_lazy = true;
        amba_rest_end(ax);
    }
}

uint32_t bus_size_code(uint32_t size)
{
    switch (size) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return 3;
    }
}

// The address phase of the current beat.
void drive_address(Amba_xactor& ax, Core_signals& c)
{
    c.D_SEL = amba_decode_dsel(ax.curr_addr);
    c.B_BS = (ax.curr_bsize - 1) & 0xFu;
    c.B_SIZE = bus_size_code(ax.curr_size);
    c.B_WRITE = ax.curr_write;
    c.B_A = ax.curr_addr;
    if (!ax.debug)
        return;
    const std::string idle =
        ax.debug >= 2 ? sim_format(", Idle_cycles=%d", static_cast<int>(ax.num_idle_cycles)) : "";
    if (ax.curr_write)
        sim_print("Issuing amba WRITE cmd: D_SEL=%X, B_BS=%X, B_SIZE=%X, B_A=%X, Data=%X%s\n", c.D_SEL,
                  c.B_BS, c.B_SIZE, c.B_A, ax.curr_data[ax.burst_index & 7], idle.c_str());
    else
        sim_print("Issuing amba READ cmd:  D_SEL=%X, B_BS=%X, B_SIZE=%X, B_A=%X%s\n", c.D_SEL, c.B_BS,
                  c.B_SIZE, c.B_A, idle.c_str());
}

// A record the transactor can issue; reported as amba_add_req reports it.
bool request_is_valid(const uint32_t* r)
{
    if (r[AMBA_WRITE] > 1)
        return sim_error("invalid write parameter to amba_add_req: %d\n",
                         static_cast<int32_t>(r[AMBA_WRITE]));
    const uint32_t size = r[AMBA_SIZE];
    if (size != 1 && size != 2 && size != 4)
        return sim_error("invalid size parameter to amba_add_req: %d\n", static_cast<int32_t>(size));
    if (r[AMBA_BURST] == 0 || r[AMBA_BURST] > 8)
        return sim_error("invalid burst_size parameter to amba_add_req: %d\n",
                         static_cast<int32_t>(r[AMBA_BURST]));
    return true;
}

}  // namespace

uint32_t amba_decode_dsel(uint32_t a)
{
    if (a < 0x40000000u)
        return 1u << 0;
    if (a < 0x80000000u)
        return 1u << 1;
    if (a < 0x90000000u)
        return 1u << 2;
    if (a < 0xA0000000u)
        return 1u << 3;  // the interrupt controller
    if (a < 0xB0000000u)
        return 1u << 4;  // the trick box
    if (a < 0xC0000000u)
        return 1u << 5;
    return 1u << 6;
}

uint32_t amba_replicate_data(uint32_t data, uint32_t size)
{
    if (size == 1)
        return (data & 0xFFu) * 0x01010101u;
    if (size == 2)
        return (data & 0xFFFFu) * 0x00010001u;
    return data;
}

int create_amba_xactor(Amba_xactor& ax, const char* chip_prefix)
{
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "ax.";
#define AMBA_XACTOR_REGISTER(name, kind, width)                                                              \
    ax.states.emplace_back(new State((p + #name).c_str(), KIND_##kind, width, &ax.name));
    AMBA_XACTOR_LIST_1(AMBA_XACTOR_REGISTER)
    ax.curr_data_array.import((p + "curr_data").c_str(), 32, 8, ax.curr_data);
    AMBA_XACTOR_LIST_2(AMBA_XACTOR_REGISTER)
#undef AMBA_XACTOR_REGISTER
    // The two states a resting cycle leaves to be brought up to date.
    ax.rest.hook.sync = rest_state_sync;
    ax.rest.hook.owner = &ax;
    for (const auto& s : ax.states)
        if (s->object_ptr() == &ax.bus_clk || s->object_ptr() == &ax.num_idle_cycles)
            s->set_hook(&ax.rest.hook);
    return 1;
}

void amba_rest_fold(Amba_xactor& ax)
{
    Amba_xactor::Rest& r = ax.rest;
    const uint64_t n = r.cycles;
    if (!n)
        return;
    r.cycles = 0;
    // Each cycle flips the bus phase; those that enter a bus cycle
    // (bus_clk 1) count it as idle.
    ax.num_idle_cycles += static_cast<uint32_t>(ax.bus_clk ? n / 2 : (n + 1) / 2);
    ax.bus_clk ^= static_cast<uint32_t>(n & 1);
}

void reset_amba_xactor(Amba_xactor& ax)
{
    amba_rest_fold(ax);
    amba_rest_end(ax);
    ax.queue.clear();
    ax.callback = nullptr;
    ax.callback_user = nullptr;
}

namespace {

// 2. Data phase: a read beat's data is on the bus now.
[[gnu::noinline]] void take_read_data(Amba_xactor& ax)
{
    uint32_t d = *ax.wires.b_d >> (8 * ax.do_read_shift);
    if (ax.do_read_size == 1)
        d &= 0xFFu;
    else if (ax.do_read_size == 2)
        d &= 0xFFFFu;
    ax.last_read_data = d;
    if (ax.debug)
        sim_print("Amba Read Data=%X\n", d);
    ax.last_read_valid = 1;
    if (ax.do_read == 2)
        ax.queue.marker_done();
    ax.do_read = 0;
}

void bus_cycle(Amba_xactor& ax);

}  // namespace

void amba_master_cycle(Amba_xactor& ax)
{
    const Amba_wires& w = ax.wires;
    // The chip's cycle found an input or a state moved (or runs traced),
    // or the rest was ended from outside.
    if (ax.rest.cycles) [[unlikely]]
        amba_rest_fold(ax);
    amba_rest_end(ax);
    // 1. The bus phase, and the slaves' wait.
    ax.bus_clk = *w.odd_cycle == 0 ? 1 : 0;
    ax.B_WAIT = (*w.bus_wait[0] | *w.bus_wait[1] | *w.bus_wait[2] | *w.bus_wait[3]) ? 1 : 0;

    // 2.
    if (!ax.bus_clk) {
        ax.B_D_drive_d1 = *w.b_d_drive;
        if (ax.do_read)
            take_read_data(ax);
        return;
    }
    // An idle master out of reset with no interrupt to report and nothing
    // queued does what steps 3 to 9 below do then, without their register
    // saves (every other cycle of a chip with no host requests).
    if (!*w.c_reset && !ax.curr_valid && !ax.curr_waiting &&
        (ax.int_status == 0 ? (*w.fiq | *w.irq) == 0 : ax.int_status == DISARMED) && ax.queue.count() == 0) {
        ax.burst_index = 0;
        w.core_bus->D_SEL = 0;
        ++ax.num_idle_cycles;
        ax.num_inp_q_entries = static_cast<uint32_t>(ax.queue.count());
        // The cycles from here on are alike while all the inputs read 0
        // (with a live interrupt line a disarmed master would rest too, but
        // an idle chip has none): the rest begins.
        if (amba_rest && !ax.rest.no_lazy && !ax.B_WAIT && !ax.B_D_drive_d1 && !ax.do_read &&
            (*w.fiq | *w.irq | *w.b_d_drive) == 0) {
            ax.rest.by = amba_master_cycle;
            ax.rest.writes = state_write_generation;
        }
        return;
    }
    bus_cycle(ax);
}

namespace {

// Steps 3 to 9: the bus cycle of a master with something to do.
[[gnu::noinline]] void bus_cycle(Amba_xactor& ax)
{
    const Amba_wires& w = ax.wires;
    uint32_t& b_d = *w.b_d;
    uint32_t& b_d_drive = *w.b_d_drive;
    Core_signals& core_bus = *w.core_bus;
    // 3. The core in reset holds the bus master idle.
    if (*w.c_reset) {
        ax.curr_valid = 0;
        ax.curr_waiting = 0;
        ax.last_read_valid = 0;
        ax.do_read = 0;
        ax.int_status = 0;
        ax.curr_data_driven = 0;
        ax.curr_data_raw = 0;
        ax.num_idle_cycles = 0;
        return;
    }

    // 4. Interrupt callback: fires once, re-armed by its countdown.
    if (ax.int_status == 0) {
        const uint32_t fiq = *w.fiq;
        const uint32_t irq = *w.irq;
        if (fiq || irq) {
            ax.int_status = DISARMED;
            if (ax.callback)
                ax.callback(ax.callback_user, fiq, irq);
        }
    } else if (ax.int_status != DISARMED) {
        --ax.int_status;
    }

    // 5. One beat of the current request.
    if (ax.curr_valid) {
        if (ax.B_WAIT)
            return;  // held: the beat is tried again next bus cycle
        if (ax.curr_write) {
            if (b_d_drive)
                sim_error("Someone else is driving amba bus.\n");
            ax.curr_data_raw = ax.curr_data[ax.burst_index & 7];
            ax.curr_data_driven = amba_replicate_data(ax.curr_data_raw, ax.curr_size);
            b_d = ax.curr_data_driven;
            b_d_drive = 1;
        } else {
            ax.do_read = 1;
            ax.do_read_shift = ax.curr_addr & 3u;
            ax.do_read_size = ax.curr_size;
        }
        ax.burst_index = (ax.burst_index + 1) & 0xFu;
        if (ax.burst_index < ax.curr_bsize) {
            ax.curr_addr += 4;  // word steps whatever the size
            drive_address(ax, core_bus);
        } else {
            ax.curr_valid = 0;
            ax.num_idle_cycles = 0;
        }
    }

    // 6. The next request from the queue.
    if (!ax.curr_waiting && !ax.curr_valid) {
        uint32_t r[AMBA_REQ_WORDS];
        // The count is read without the queue's lock: an idle master takes
        // no lock.
        if (ax.queue.count() != 0 && ax.queue.pop(r)) {
            ax.curr_waiting = 1;
            ax.curr_write = r[AMBA_WRITE] & 1u;
            ax.curr_addr = r[AMBA_ADDRESS];
            ax.curr_size = r[AMBA_SIZE] & 7u;
            ax.curr_bsize = r[AMBA_BURST] & 0xFu;
            for (int i = 0; i < 8; ++i)
                ax.curr_data[i] = r[AMBA_DATA + i];
            ax.curr_npbc = r[AMBA_NPBC];
            if (r[AMBA_WRITE] == AMBA_END_MARKER) {
                ax.curr_waiting = 0;
                ax.curr_write = 0;
                // The waiting caller goes once its last read is taken.
                if (ax.do_read)
                    ax.do_read = 2;
                else
                    ax.queue.marker_done();
            }
        } else {
            ax.curr_waiting = 0;
        }
        ax.curr_valid = 0;
        ax.burst_index = 0;
    }

    // 7. Issue once the idle bus cycles have passed.
    if (ax.curr_waiting && ax.num_idle_cycles >= ax.curr_npbc) {
        ax.curr_valid = 1;
        ax.curr_waiting = 0;
        drive_address(ax, core_bus);
    }

    // 8.
    if (!ax.curr_valid) {
        core_bus.D_SEL = 0;
        ++ax.num_idle_cycles;
    }
    // 9.
    ax.num_inp_q_entries = static_cast<uint32_t>(ax.queue.count());
}

}  // namespace

int amba_add_req(Amba_xactor& ax, int count, const uint32_t* records, int wait)
{
    if (count < 0 || (count > 0 && !records))
        return 0;
    if (wait && on_simulation_thread()) {
        // Only the simulation could reach the marker.
        Sim_lock hold;
        sim_error("amba_add_req cannot wait for its requests on the thread that runs the "
                  "simulation; nothing was queued.\n");
        return 0;
    }
    // One waiting caller at a time, taken before the simulator's lock so
    // that a caller waiting for its turn never blocks the simulation.
    std::unique_lock<std::mutex> turn;
    if (wait)
        turn = std::unique_lock<std::mutex>(ax.queue.waiter_turn());
    {
        Sim_lock hold;
        for (int i = 0; i < count; ++i) {
            const uint32_t* r = records + static_cast<size_t>(i) * AMBA_REQ_WORDS;
            if (!request_is_valid(r) || !ax.queue.push(r)) {
                ax.num_inp_q_entries = static_cast<uint32_t>(ax.queue.count());
                return 0;
            }
        }
        if (wait && !ax.queue.push_waiter_marker())
            wait = 0;
        ax.num_inp_q_entries = static_cast<uint32_t>(ax.queue.count());
        if (!wait)
            return 1;
    }
    const bool reached = ax.queue.wait_done();
    Sim_lock hold;
    ax.num_inp_q_entries = static_cast<uint32_t>(ax.queue.count());
    if (!reached) {
        sim_warning("AMBA requests for chip \"%s\" were dropped before the transactor reached "
                    "them.\n",
                    ax.wires.chip_name);
        return 0;
    }
    return 1;
}

int amba_get_read_data(Amba_xactor& ax, uint32_t* data)
{
    if (data)
        *data = ax.last_read_data;
    const int valid = ax.last_read_valid ? 1 : 0;
    ax.last_read_valid = 0;
    return valid;
}

Amba_callback amba_set_callback(Amba_xactor& ax, Amba_callback fn, void* user, void** old_user)
{
    const Amba_callback old = ax.callback;
    if (old_user)
        *old_user = ax.callback_user;
    ax.callback = fn;
    ax.callback_user = user;
    return old;
}

void amba_set_callback_delay(Amba_xactor& ax, int32_t n)
{
    // A countdown is a state the resting cycle would not step.
    amba_rest_end(ax);
    ax.int_status = static_cast<uint32_t>(n);
}

int save_amba_queues(FILE* f)
{
    int ok = 1;
    for (Amba_xactor* ax = amba_xactor_after(nullptr); ax; ax = amba_xactor_after(ax))
        ok &= ax->queue.save_state(f);
    return ok;
}

int rest_amba_queues(FILE* f)
{
    for (Amba_xactor* ax = amba_xactor_after(nullptr); ax; ax = amba_xactor_after(ax))
        if (!ax->queue.rest_state(f))
            return 0;
    for (Amba_xactor* ax = amba_xactor_after(nullptr); ax; ax = amba_xactor_after(ax))
        ax->num_inp_q_entries = static_cast<uint32_t>(ax->queue.count());
    return 1;
}

void clear_amba_queues()
{
    for (Amba_xactor* ax = amba_xactor_after(nullptr); ax; ax = amba_xactor_after(ax))
        ax->queue.clear();
}

void install_amba_xactor()
{
    chip_env_hooks.create_amba_xactor = create_amba_xactor;
    chip_env_hooks.reset_amba_xactor = reset_amba_xactor;
    chip_env_hooks.amba_master_cycle = amba_master_cycle;
    chip_env_hooks.amba_add_req = amba_add_req;
    chip_env_hooks.amba_get_read_data = amba_get_read_data;
    chip_env_hooks.amba_set_callback_delay = amba_set_callback_delay;
    chip_env_hooks.amba_set_callback = [](Amba_xactor& ax, Amba_callback fn, void* user) {
        amba_set_callback(ax, fn, user, nullptr);
    };
    save_restore_hooks.save_amba_queues = save_amba_queues;
    save_restore_hooks.rest_amba_queues = rest_amba_queues;
    kernel_hooks.clear_amba_queues = clear_amba_queues;
}
