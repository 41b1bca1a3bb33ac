// The AMBA bus-master transactor "ax" of a chip: while the core model is
// not run it takes the core's place on the chip's internal bus, issuing the
// requests of its queue (device select, address, write flag, size, burst
// and data), collecting read data, and forwarding the interrupt
// controller's core interrupts to a host callback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "chip/amba/amba_queue.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"

struct Core_signals;

// What the transactor's cycle reads and drives of its neighbours, bound
// once when the chip is built, grouped by the unit that drives each; in
// brackets when it reads it.
struct Amba_wires {
    // Driven by the FBI: its bus phase [each core cycle the transactor
    // runs] (a named read of the FBI's face).
    const uint32_t* odd_cycle = nullptr;
    // Driven by the bus slaves: their wait outputs [each cycle it runs].
    static constexpr int BUS_WAITS = 4;
    const uint32_t* bus_wait[BUS_WAITS] = {};
    // Driven by the clock generator: the core's reset [each cycle it runs].
    const uint32_t* c_reset = nullptr;
    // Driven by the peripherals: their interrupt lines to the core, which
    // call the transactor's host back [each cycle it runs].
    const uint32_t* fiq = nullptr;
    const uint32_t* irq = nullptr;
    // The core's bus, whose place the transactor takes: it drives the
    // core's side of the bus [each cycle it runs].
    Core_signals* core_bus = nullptr;
    // The chip's data bus between the core and the slaves and its drive
    // flag [each cycle it runs; the bus also at reset].
    uint32_t* b_d = nullptr;
    uint32_t* b_d_drive = nullptr;
    // The chip's name, for the reports of its queue [when a request comes].
    const char* chip_name = "";
};

// name, kind (R register, S signal), width, in registration order; the
// eight data words curr_data (an array of signals) come between the two.
// clang-format off
#define AMBA_XACTOR_LIST_1(X) \
    X(bus_clk, S, 1)          \
    X(B_WAIT, S, 1)           \
    X(curr_valid, R, 1)       \
    X(curr_write, R, 1)       \
    X(curr_addr, R, 32)       \
    X(curr_size, R, 3)        \
    X(curr_bsize, R, 4)
#define AMBA_XACTOR_LIST_2(X)   \
    X(curr_data_driven, R, 32)  \
    X(curr_data_raw, R, 32)     \
    X(curr_npbc, R, 32)         \
    X(num_inp_q_entries, R, 32) \
    X(last_read_data, R, 32)    \
    X(last_read_valid, R, 1)    \
    X(num_idle_cycles, R, 32)   \
    X(burst_index, R, 4)        \
    X(curr_waiting, R, 1)       \
    X(int_status, R, 32)        \
    X(B_D_drive_d1, R, 1)       \
    X(do_read, R, 2)            \
    X(do_read_shift, R, 2)      \
    X(do_read_size, R, 3)       \
    X(debug, R, 32)
// clang-format on

using Amba_callback = void (*)(void* user, uint32_t fiq, uint32_t irq);

struct Amba_xactor {
#define AMBA_XACTOR_FIELD(name, kind, width) uint32_t name = 0;
    AMBA_XACTOR_LIST_1(AMBA_XACTOR_FIELD)
    uint32_t curr_data[8] = {};
    AMBA_XACTOR_LIST_2(AMBA_XACTOR_FIELD)
#undef AMBA_XACTOR_FIELD
    Lw_array curr_data_array;  // the state over curr_data

    Amba_req_queue queue;
    Amba_callback callback = nullptr;
    void* callback_user = nullptr;
    std::vector<std::unique_ptr<State>> states;
    Amba_wires wires;

    // An idle master whose inputs all read 0 (the slaves' waits, the core
    // reset, the interrupt lines, the data bus drive and the core's device
    // select) with nothing queued does the same every cycle but for two
    // states: bus_clk flips and num_idle_cycles counts the bus cycles. While
    // those inputs and its own states stand still the chip's cycle only
    // counts such cycles; the hook on the two states and the next full cycle
    // bring them up to date.
    struct Rest {
        // The cycle that began the rest (the chip runs it through its
        // hooks) and the state write count then; null and NEVER when not
        // resting.
        static constexpr uint64_t NEVER = ~uint64_t{0};
        void (*by)(Amba_xactor&) = nullptr;
        uint64_t writes = NEVER;
        uint64_t cycles = 0;   // counted, not yet folded in
        bool no_lazy = false;  // another unit reads the two states every cycle
        State_hook hook;
    } rest;
};

// The entry points take the chip's own transactor (Chip::ax): the chip's
// hooks and the interface hand it over.

// Registration under the chip prefix and "ax." (Chip::init_model); 1.
int create_amba_xactor(Amba_xactor& ax, const char* chip_prefix);
// Empties the queue and removes the callback (Chip::reset).
void reset_amba_xactor(Amba_xactor& ax);
// One core cycle of the transactor (through its wires, which the chip
// binds after creating it).
void amba_master_cycle(Amba_xactor& ax);
// Brings bus_clk and num_idle_cycles up to date with the cycles counted at
// rest.
void amba_rest_fold(Amba_xactor& ax);
// Ends a rest: the next cycle runs in full (after the fold).
inline void amba_rest_end(Amba_xactor& ax)
{
    ax.rest.by = nullptr;
    ax.rest.writes = Amba_xactor::Rest::NEVER;
}

// Validates and queues count records of 13 words; with wait, also an end
// marker, and blocks until the transactor has reached it (never on the
// simulation thread, and never holding the simulator's lock). 1, or 0
// after a report (records before a bad one stay queued).
int amba_add_req(Amba_xactor& ax, int count, const uint32_t* records, int wait);
// The last completed read's data; 1 when a read completed since the last
// call (the flag is then cleared).
int amba_get_read_data(Amba_xactor& ax, uint32_t* data);
// Installs the interrupt callback; returns the previous one, and its user
// value through old_user when given.
Amba_callback amba_set_callback(Amba_xactor& ax, Amba_callback fn, void* user, void** old_user);
// The callback countdown: 0 armed, -1 disarmed, n > 0 bus cycles to go.
void amba_set_callback_delay(Amba_xactor& ax, int32_t n);

// Device select of an address (one-hot) and the data replication of a
// beat of that size.
uint32_t amba_decode_dsel(uint32_t address);
uint32_t amba_replicate_data(uint32_t data, uint32_t size);

// Every chip's queue in chip order, for the save file; and emptying them
// all (the simulator's reset).
int save_amba_queues(FILE* f);
int rest_amba_queues(FILE* f);
void clear_amba_queues();

// What the transactor needs of the chip list, provided by its owner: each
// chip's transactor in chip order (the first after nullptr, nullptr after
// the last).
Amba_xactor* amba_xactor_after(const Amba_xactor* ax);

// Puts the transactor into the chip's hooks, the interface's and the
// script language's (start-up).
void install_amba_xactor();
