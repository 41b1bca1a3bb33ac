// Buses: shared wire bundles of 1 to 32 bits that several clients may drive.
// Clients drive during a clock step; at the start of the next step of the
// bus's clock domain evaluate_bus_list resolves every bus of the domain:
// it takes the driven value, counts the drivers, reports contention, falls
// back to the undriven value when nobody drove, and checks the dead cycles
// between transfers against four optional limits.
//
// Clients read latched_value: a value driven during step k becomes value at
// the start of step k+1 and latched_value at the start of step k+2.
//
// A bus that nobody drove for two steps goes quiet: its evaluation would
// only count a dead cycle, so the list does just that until a client
// drives it or anything else changes it. A fixed chain of buses (a chip's
// or the board's) whose buses are all quiet is skipped as a whole; the
// skipped dead cycles are added when anything reads or wakes one of them.
//
// A bus that one client drives with the same value step after step is
// held: its evaluation would change nothing, so it is skipped like a quiet
// one. Only a client that promises to drive or release the bus in every
// step may hold it (may_hold); its drive of the held value only counts,
// and the bus wakes when it drives another value, releases the bus, or
// anything else drives or deposits it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/ilist.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/state.h"

class Bus;

// One driver of a bus, a BUS_CLIENT state. Its position on the bus's client
// list (0 for the first) is its driver number.
class Bus_client : public State_object, public Dlist_elem<Bus_client> {
public:
    Bus_client() = default;
    // A client still on its bus leaves the bus's list. A model client also
    // removes its state; a user-defined client is owned by its state.
    ~Bus_client() override;
    Bus_client(const Bus_client&) = delete;
    Bus_client& operator=(const Bus_client&) = delete;

    // Attaches the client to the named bus and registers its state. 1, or
    // 0 after a report (no bus of that name, not a bus, name already a
    // client of the bus).
    int init(const char* client_name, const char* bus_name, int user_defined);

    // The ordinary drive of a step: resolved at the next evaluation.
    inline void drive(uint32_t value);
    // Does not drive in this step: a client that may hold its bus calls it
    // in every step it does not drive (a no-op unless it holds the bus).
    inline void release();
    // Drives the bus directly, bypassing evaluation (the PCI transactor).
    // Refused with a report when the bus is already driven and force is 0.
    void drive_bus_value(uint32_t value, int force);

    const uint32_t* bus_value_ptr() const;
    uint32_t bus_data() const;
    // 1 when the bus carried exactly one driver's value, or a deposit, at
    // the evaluation before the latest one.
    int bus_valid() const;
    const char* bus_name() const;
    void clear()
    {
        drive_count = 0;
        driving = 0;
        driven_value = 0;
    }

    const char* name() const { return name_.c_str(); }
    Bus* bus() const { return bus_; }
    State* state() const { return state_; }

    // State_object
    int read_value(uint32_t* words, bool* valid) override;
    int write_value(int32_t value) override;
    std::string description_text() const override;

    int32_t drive_count = 0;
    int32_t driving = 0;
    int32_t user_defined = 0;
    uint32_t driven_value = 0;
    // Drives or releases its bus in every step, so the bus may be held.
    bool may_hold = false;

private:
    friend class Bus;
    std::string name_;
    Bus* bus_ = nullptr;
    State* state_ = nullptr;
};

class Bus : public State_object {
public:
    // Clock types of the collecting lists.
    enum { CLK_FBOX = 0, CLK_FBUS = 1, CLK_PCI = 2 };

    Bus() = default;
    // Detaches its clients, unregisters its state.
    ~Bus() override;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Sets up the bus, pushes it on the collecting list of its clock type
    // and registers its BUS state. A missing name, or a width outside 1 to
    // 32, is reported and the bus is neither registered nor listed: 0.
    // An unknown clock type is reported and the bus stays on no list.
    int init(const char* name, int clk_type, int width);

    // Validity limits off, drivers and values cleared; clients cleared,
    // user-defined ones dropped unless keep_user_clients is set. 1.
    int reset(int keep_user_clients);
    void reset(bool preserve_user) override { reset(preserve_user ? 1 : 0); }

    // Appends the client; 0 (reported) when the name is already a client.
    int add_client(Bus_client* client);

    void set_validity_checks(int32_t min_warning, int32_t min_error, int32_t max_warning, int32_t max_limit);

    // A deposit: visible at once, latched at the next evaluation.
    void deposit(uint32_t v)
    {
        wake();
        value = v;
        driver_mask = 0;
        driver_count = -1;
    }
    // A deposit from outside the model: refused (reported, 0) when a source
    // drove the bus in this cycle.
    int magic_deposit(uint32_t v);

    // Resolves the step that just ended (see the file comment).
    void evaluate();

    void print(int ignored = 0) const;

    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    const char* name() const { return name_.c_str(); }
    int width() const { return width_; }
    int client_count() const { return client_count_; }
    Bus_client* first_client() const { return clients_head_; }
    bool valid() const { return driver_count == 1 || driver_count == -1; }
    State* state() const { return state_; }

    // State_object
    int read_value(uint32_t* words, bool* valid) override;
    int write_value(int32_t value) override;

    Bus* next = nullptr;

    uint32_t value = 0;
    uint32_t latched_value = 0;
    uint32_t undriven_value = 0xDEADBEEF;
    int32_t driver_count = 0;
    uint32_t driver_mask = 0;
    int32_t last_driver_count = 0;
    uint32_t last_driver_mask = 0;
    int32_t dead_cycles = 0;
    int32_t min_dead_warning = -1;
    int32_t min_dead_error = -1;
    int32_t max_dead_warning = -1;
    int32_t max_dead_limit = -1;
    int32_t checks_armed = 0;
    // Undriven and settled: evaluation only counts dead cycles.
    bool quiet = false;
    // Driven by this client alone with the value it drove in the step
    // before: evaluation would change nothing. The client's driving and
    // driven_value stay as it drove them.
    Bus_client* holder = nullptr;
    // Leaves the quiet or held state, first adding the dead cycles its
    // chain skipped.
    void wake();
    // The chain whose skipped evaluations apply to this bus; on a head, the
    // evaluations skipped since its dead cycles were last added.
    Bus* chain_head = nullptr;
    uint32_t chain_pending = 0;
    uint64_t chain_quiet_epoch = ~0ull;
    // Moves on whenever a bus wakes or buses come and go: a chain seen all
    // quiet in this epoch is still all quiet. Hidden: every domain step
    // reads it without the indirection of an exported name.
    static uint64_t chain_epoch __attribute__((visibility("hidden")));
    void flush_chain();

    // Collecting heads, one per clock type: init pushes new buses here; the
    // creator moves the list into its own and clears the head.
    static Bus* bus_list_fbox_clk;
    static Bus* bus_list_fbus_clk;
    static Bus* bus_list_pci_clk;

private:
    friend class Bus_client;
    void dead_cycle_checks();
    void unlink_collecting();

    std::string name_;
    int width_ = 0;
    int client_count_ = 0;
    Bus_client* clients_head_ = nullptr;
    Bus_client* clients_tail_ = nullptr;
    State* state_ = nullptr;
};

inline void Bus_client::drive(uint32_t value)
{
    if (bus_ && bus_->holder) {
        if (bus_->holder == this && value == driven_value) {
            ++drive_count;
            return;
        }
        bus_->wake();
    }
    driven_value = value;
    ++drive_count;
    driving = 1;
    if (bus_ && bus_->quiet)
        bus_->wake();
}

inline void Bus_client::release()
{
    if (bus_ && bus_->holder == this) {
        bus_->wake();
        driving = 0;
        driven_value = bus_->undriven_value;
    }
}

// Evaluates every bus of a list, in list order. 1.
inline int evaluate_bus_list(Bus* first)
{
    for (Bus* b = first; b; b = b->next) {
        if (b->quiet && b->value == b->undriven_value)
            ++b->dead_cycles;
        else if (!b->holder)
            b->evaluate();
    }
    return 1;
}

// Evaluates a chain that stays as built (a chip's or the board's list), as
// evaluate_bus_list, skipping it whole while all its buses are quiet.
inline void evaluate_bus_chain(Bus* first)
{
    if (!first)
        return;
    if (first->chain_quiet_epoch == Bus::chain_epoch) {
        ++first->chain_pending;
        return;
    }
    if (first->chain_pending)
        first->flush_chain();
    bool all_quiet = true;
    for (Bus* b = first; b; b = b->next) {
        if (b->chain_head != first) {
            // A bus put in front of the chain makes a new head.
            if (b->chain_head && b->chain_head->chain_pending)
                b->chain_head->flush_chain();
            b->chain_head = first;
        }
        if (b->quiet && b->value == b->undriven_value) {
            ++b->dead_cycles;
        } else if (!b->holder) {
            b->evaluate();
            all_quiet = all_quiet && (b->holder || (b->quiet && b->value == b->undriven_value));
        }
    }
    if (all_quiet)
        first->chain_quiet_epoch = Bus::chain_epoch;
}
