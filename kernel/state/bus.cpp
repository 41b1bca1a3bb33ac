/*
 * Resolves shared buses step by step, checks the gaps between transfers, and saves and restores
 * buses with their clients. A client's ordinary drive only marks the client; evaluate() closes the
 * books on the step before, then turns the marks into value and driver_count. Deposits and direct
 * drives write those two at once. The next evaluation copies value to latched_value, which is what
 * clients read. Evaluations of settled buses can be skipped, so a deposit, direct drive, reset,
 * restore or change of limits must wake a skipped bus first.
 */
#include "kernel/state/bus.h"

#include <cstdlib>
#include <cstring>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

Bus* Bus::bus_list_fbox_clk = nullptr;
Bus* Bus::bus_list_fbus_clk = nullptr;
Bus* Bus::bus_list_pci_clk = nullptr;

// ---------------------------------------------------------------- Bus

uint64_t Bus::chain_epoch = 0;

void Bus::wake()
{
    // Must come before holder is cleared: flush_chain leaves out held buses, and a bus that had
    // already lost its holder would be charged the skipped steps as dead cycles.
    if (chain_head && chain_head->chain_pending)
        chain_head->flush_chain();
    quiet = false;
    holder = nullptr;
    // The epoch is shared by all chains, so each one is walked again at its next evaluation
    // instead of being skipped.
    ++chain_epoch;
}

void Bus::flush_chain()
{
    // A held bus counted no dead cycle in the skipped steps.
    for (Bus* b = this; b; b = b->next)
        if (b->chain_head == this && !b->holder)
            b->dead_cycles += static_cast<int32_t>(chain_pending);
    // With 3 evaluations pending, an undriven bus at 5 dead cycles goes to 8 and a held one keeps
    // its count. Zeroing the counter keeps the same steps from being added twice.
    chain_pending = 0;
}

Bus::~Bus()
{
    // A chain marked all quiet while this bus was on it must not be skipped on the strength of
    // that mark.
    ++chain_epoch;
    // Clients are separate states; they only lose their bus.
    while (Bus_client* c = Dlist_elem<Bus_client>::remove_head(clients_head_, clients_tail_))
        c->bus_ = nullptr;
    unlink_collecting();
    delete state_;
}

void Bus::unlink_collecting()
{
    // p is the address of the link that leads to the current bus, so the head and a middle element
    // unlink alike. Only the collecting lists are searched; a bus already moved to its creator's
    // own list is not found and keeps its next.
    for (Bus** head : {&bus_list_fbox_clk, &bus_list_fbus_clk, &bus_list_pci_clk})
        for (Bus** p = head; *p; p = &(*p)->next)
            if (*p == this) {
                *p = next;
                next = nullptr;
                return;
            }
}

int Bus::init(const char* name, int clk_type, int width)
{
    ++chain_epoch;
    if (!name) {
        sim_error("NULL name detected when defining a bus.\n");
        return 0;
    }
    // A bus outside 1 to 32 bits cannot hold its value in one word: refused.
    if (width <= 0) {
        sim_error("Bus width for %s must be > 0.\n", name);
        return 0;
    }
    if (width > 32) {
        sim_error("Bus width for %s must be < %d.\n", name, 32);
        return 0;
    }
    name_ = name;
    width_ = width;
    while (Bus_client* c = Dlist_elem<Bus_client>::remove_head(clients_head_, clients_tail_))
        c->bus_ = nullptr;
    client_count_ = 0;
    last_driver_mask = 0;
    dead_cycles = 0;
    min_dead_warning = min_dead_error = max_dead_warning = max_dead_limit = -1;
    checks_armed = 0;
    // Pushing at the front puts the newest bus first: initialising A and then B on one clock gives
    // the list B, A.
    switch (clk_type) {
    case CLK_FBOX:
        next = bus_list_fbox_clk;
        bus_list_fbox_clk = this;
        break;
    case CLK_FBUS:
        next = bus_list_fbus_clk;
        bus_list_fbus_clk = this;
        break;
    case CLK_PCI:
        next = bus_list_pci_clk;
        bus_list_pci_clk = this;
        break;
    default: sim_error("Unexpected clk type in Bus::init()\n"); break;
    }
    delete state_;
    state_ = new State(name, BUS, width, static_cast<State_object*>(this));
    reset(0);
    return 1;
}

int Bus::reset(int keep_user_clients)
{
    wake();
    min_dead_warning = min_dead_error = max_dead_warning = max_dead_limit = -1;
    driver_count = 0;
    driver_mask = 0;
    last_driver_count = 0;
    value = 0;
    latched_value = 0;
    last_driver_mask = 0;
    dead_cycles = 0;
    checks_armed = 0;
    Bus_client* c = clients_head_;
    while (c) {
        // Read before the client may be freed below.
        Bus_client* following = c->next;
        if (!c->user_defined || keep_user_clients) {
            c->clear();
        } else {
            c->remove(clients_head_, clients_tail_);
            // Cleared before the client is freed, since its destructor would otherwise unlink it
            // and lower client_count_ a second time.
            c->bus_ = nullptr;
            --client_count_;
            // The state of a user-defined client owns it: removing the
            // state frees the client.
            if (c->state_)
                State::remove(c->state_);
            else
                delete c;
        }
        c = following;
    }
    return 1;
}

int Bus::add_client(Bus_client* client)
{
    for (Bus_client* c = clients_head_; c; c = c->next)
        if (std::strcmp(c->name(), client->name()) == 0) {
            sim_error("\"%s\" is already defined as a bus client for %s bus.\n", client->name(), name());
            return 0;
        }
    // Appending keeps the positions of the earlier clients, from which evaluate() derives their
    // driver_mask bits.
    client->insert_tail(clients_head_, clients_tail_);
    ++client_count_;
    return 1;
}

void Bus::set_validity_checks(int32_t min_warning, int32_t min_error, int32_t max_warning, int32_t max_limit)
{
    // The maximum limits help decide whether a bus may be held, so a held bus has to be evaluated
    // again under the new ones.
    wake();
    min_dead_warning = min_warning;
    min_dead_error = min_error;
    max_dead_warning = max_warning;
    max_dead_limit = max_limit;
}

int Bus::magic_deposit(uint32_t v)
{
    // Any nonzero count refuses, including the -1 left by an earlier deposit, so a second magic
    // deposit before the next evaluation fails too.
    if (driver_count != 0) {
        sim_error("Model magic deposit on bus, \"%s\" failed because a previous source drove "
                  "this bus.\n",
                  name());
        return 0;
    }
    deposit(v);
    return 1;
}

// Sees the state left by the previous evaluation and any deposit or direct
// drive since.
void Bus::dead_cycle_checks()
{
    // An undriven bus is not checked, so a gap is judged only once a new transfer ends it. If A is
    // resolved at evaluation 1 and B at evaluation 3, dead_cycles is 1 when evaluation 4 checks
    // it, and a minimum of 2 is reported.
    if (checks_armed != 1 || driver_count == 0)
        return;
    if (max_dead_warning != -1 && dead_cycles > max_dead_warning)
        sim_warning("Bus %s exceeds maximum dead cycle threshold of %d: %d\n", name(), max_dead_warning,
                    dead_cycles);
    // The fourth limit only warns, like the third.
    if (max_dead_limit != -1 && dead_cycles > max_dead_limit)
        sim_warning("Bus %s exceeds maximum dead cycle threshold of %d: %d\n", name(), max_dead_limit,
                    dead_cycles);
    // The minimum applies only when the driver changes.
    if ((last_driver_mask == 0xFFFFFFFFu && driver_count == -1) || last_driver_mask == driver_mask)
        return;
    // The minimum limits need no test for -1, because a count that starts at 0 is not below it.
    if (dead_cycles < min_dead_warning)
        sim_warning("Bus %s exceeds minimum dead cycle threshold of %d: %d\n", name(), min_dead_warning,
                    dead_cycles);
    if (dead_cycles < min_dead_error)
        sim_error("Bus %s exceeds minimum dead cycle threshold of %d: %d\n", name(), min_dead_error,
                  dead_cycles);
}

void Bus::evaluate()
{
    // Must run first: the book-keeping below overwrites dead_cycles and last_driver_mask, which
    // the checks compare.
    dead_cycle_checks();

    latched_value = value;
    last_driver_count = driver_count;

    // Book-keep the step that just ended.
    if (driver_count == -1) {
        // All ones marks a deposit. A deposit sets driver_mask to 0, so comparing masks would not
        // show two deposits in a row as the same source; dead_cycle_checks tests for this mark
        // instead.
        last_driver_mask = 0xFFFFFFFFu;
        dead_cycles = 0;
    } else if (driver_count == 1) {
        dead_cycles = 0;
        last_driver_mask = driver_mask;
    } else {
        // Reached with no driver and also with two or more: a step in contention counts as dead,
        // and last_driver_mask keeps the last single source.
        ++dead_cycles;
    }

    const int32_t before_count = last_driver_count;
    const uint32_t before_mask = last_driver_mask;
    driver_count = 0;
    driver_mask = 0;
    int p = 0;
    Bus_client* only = nullptr;
    for (Bus_client* c = clients_head_; c; c = c->next, ++p)
        if (c->driving == 1) {
            ++driver_count;
            // In contention the last driving client in list order wins: if the first drives 5 and
            // the second 7, value is 7. driver_count is then 2, so the bus does not read as valid.
            value = c->driven_value;
            // The modulo keeps the shift inside the 32-bit mask; the client at position 32 shares
            // bit 0 with the first.
            driver_mask |= 1u << (p % 32);
            only = c;
        }

    if (driver_count >= 2) {
        sim_error("Bus contention detected for bus, \"%s\"; driven by the following sources:\n", name());
        for (Bus_client* c = clients_head_; c; c = c->next)
            if (c->driving == 1)
                sim_error("    %s\n", c->name());
    }
    // A drive lasts one step, so the marks are cleared once they have been counted.
    for (Bus_client* c = clients_head_; c; c = c->next) {
        c->driving = 0;
        c->driven_value = undriven_value;
    }

    // The undriven value reaches latched_value one evaluation later. A bus last driven at
    // evaluation 5 still latches the driven value at 6 and can go quiet at 7.
    if (driver_count == 0)
        value = undriven_value;
    if (driver_count == 1 && checks_armed == 0) {
        // The first single driver arms the checks and is recorded as its own predecessor, so the
        // idle time before it is not judged as a gap.
        checks_armed = 1;
        dead_cycles = 0;
        last_driver_mask = driver_mask;
    }
    // Clients were cleared above; with nothing driven now or before, the
    // next evaluations change only the dead-cycle count.
    quiet = driver_count == 0 && last_driver_count == 0 && latched_value == undriven_value;
    // The same client with the same value as in the step before: the next
    // evaluations would repeat this one while it keeps driving that value.
    if (driver_count == 1 && before_count == 1 && before_mask == driver_mask && latched_value == value &&
        checks_armed == 1 && only->may_hold && bus_hold && max_dead_warning >= -1 && max_dead_limit >= -1) {
        // A maximum limit below -1 rules out holding, since even 0 dead cycles exceed it and each
        // evaluation would warn. The client's mark, cleared above, is set again because its
        // repeated drives of this value only count; after a wake, evaluate() must still find it
        // driving.
        holder = only;
        only->driving = 1;
        only->driven_value = value;
    }
}

void Bus::print(int) const
{
    sim_print("BUS CONFIGURATION:  %s\n", name());
    sim_print("    bus width:          %d\n", width_);
    sim_print("    number of clients:  %d\n", client_count_);
    for (Bus_client* c = clients_head_; c; c = c->next)
        sim_print("        BUS CLIENT:  %s\n", c->name());
}

int Bus::save_state(FILE* f) const
{
    // The skipped dead cycles are not yet in dead_cycles and would be missing from the file.
    if (chain_head && chain_head->chain_pending)
        chain_head->flush_chain();
    int ok = 1;
    for (int32_t v :
         {static_cast<int32_t>(width_), driver_count, static_cast<int32_t>(driver_mask),
          static_cast<int32_t>(client_count_), static_cast<int32_t>(value),
          static_cast<int32_t>(latched_value), last_driver_count, static_cast<int32_t>(last_driver_mask),
          dead_cycles, min_dead_warning, min_dead_error, max_dead_warning, max_dead_limit, checks_armed})
        ok &= put_word(f, v);
    for (Bus_client* c = clients_head_; c; c = c->next) {
        ok &= fwrite_str(c->name(), f);
        ok &= put_word(f, c->drive_count);
        ok &= put_word(f, c->driving);
        ok &= put_word(f, static_cast<int32_t>(c->driven_value));
    }
    return ok;
}

int Bus::rest_state(FILE* f)
{
    int32_t w = 0, count = 0, dc = 0, dm = 0;
    if (!get_word(f, &w) || !get_word(f, &dc) || !get_word(f, &dm) || !get_word(f, &count))
        return 0;
    // Done before the fields are loaded, so that pending dead cycles are not added to the restored
    // count later.
    wake();
    driver_count = dc;
    driver_mask = static_cast<uint32_t>(dm);
    // The client records that follow are matched by position, not by name, so the counts must
    // agree.
    if (w != width_ || count != client_count_) {
        sim_error("bus incompatibility detected during restore operation.\n");
        return 0;
    }
    int32_t v[10];
    for (int32_t& x : v)
        if (!get_word(f, &x))
            return 0;
    value = static_cast<uint32_t>(v[0]);
    latched_value = static_cast<uint32_t>(v[1]);
    last_driver_count = v[2];
    last_driver_mask = static_cast<uint32_t>(v[3]);
    dead_cycles = v[4];
    min_dead_warning = v[5];
    min_dead_error = v[6];
    max_dead_warning = v[7];
    max_dead_limit = v[8];
    checks_armed = v[9];
    for (Bus_client* c = clients_head_; c; c = c->next) {
        char* text = nullptr;
        int32_t dcount = 0, driving = 0, driven = 0;
        if (!fread_str_alloc(&text, f) || !get_word(f, &dcount) || !get_word(f, &driving) ||
            !get_word(f, &driven)) {
            std::free(text);
            return 0;
        }
        c->name_ = text ? text : "";
        std::free(text);
        c->drive_count = dcount;
        c->driving = driving;
        c->driven_value = static_cast<uint32_t>(driven);
    }
    return 1;
}

int Bus::read_value(uint32_t* words, bool* valid)
{
    // This is the current value; a client's read_value returns the latched one.
    words[0] = value;
    *valid = this->valid();
    return 1;
}

int Bus::write_value(int32_t v)
{
    // Unlike magic_deposit, this replaces the value even when the bus is already driven.
    deposit(static_cast<uint32_t>(v));
    return 1;
}

// ---------------------------------------------------------------- Bus_client

Bus_client::~Bus_client()
{
    // Without this the bus would keep a holder pointer to a destroyed client.
    if (bus_ && bus_->holder == this)
        bus_->wake();
    if (bus_) {
        remove(bus_->clients_head_, bus_->clients_tail_);
        --bus_->client_count_;
        bus_ = nullptr;
    }
    // A user-defined client is deleted by its own state.
    if (!user_defined) {
        State* s = state_;
        state_ = nullptr;
        delete s;
    }
}

int Bus_client::init(const char* client_name, const char* bus_name, int user)
{
    const char* cname = client_name ? client_name : "";
    auto* s = static_cast<State*>(find_name(bus_name));
    if (!s) {
        sim_error("Bus name, %s, does not exist and cannot be associated with client, %s.\n",
                  bus_name ? bus_name : "", cname);
        return 0;
    }
    if (s->type() != BUS) {
        sim_error("State name, %s, is not a bus and cannot be associated with client, %s.\n", bus_name,
                  cname);
        return 0;
    }
    name_ = cname;
    user_defined = user ? 1 : 0;
    bus_ = s->object_as<Bus>();
    if (!bus_->add_client(this)) {
        // The refused client is on no list, so its destructor must not try to unlink it.
        bus_ = nullptr;
        return 0;
    }
    clear();
    // Marked before the state is counted, so save files count it as a user state.
    state_ = new State(cname, BUS_CLIENT, bus_->width(), static_cast<State_object*>(this),
                       user_defined ? State::USER_DEFINED : 0);
    return 1;
}

void Bus_client::drive_bus_value(uint32_t v, int force)
{
    if (!bus_)
        return;
    if (force || bus_->driver_count == 0) {
        if (bus_->quiet || bus_->holder)
            bus_->wake();
        // Written straight to the bus, the value is latched at the next evaluation, one sooner
        // than with drive(). The client's own driving and drive_count stay unchanged.
        bus_->driver_count = 1;
        bus_->value = v;
    } else {
        sim_error("Bus client %s driving while bus is driven\n", name());
    }
}

const uint32_t* Bus_client::bus_value_ptr() const
{
    // Points into the bus itself, so it follows later evaluations and must not be used after the
    // bus is gone.
    return bus_ ? &bus_->latched_value : nullptr;
}

uint32_t Bus_client::bus_data() const
{
    return bus_ ? bus_->latched_value : 0;
}

int Bus_client::bus_valid() const
{
    return bus_ && (bus_->last_driver_count == 1 || bus_->last_driver_count == -1) ? 1 : 0;
}

const char* Bus_client::bus_name() const
{
    return bus_ ? bus_->name() : "";
}

int Bus_client::read_value(uint32_t* words, bool* valid)
{
    words[0] = bus_data();
    *valid = bus_valid() != 0;
    return 1;
}

int Bus_client::write_value(int32_t v)
{
    // Takes effect at the next evaluation and can contend with other clients, unlike a write to
    // the bus itself.
    drive(static_cast<uint32_t>(v));
    return 1;
}

std::string Bus_client::description_text() const
{
    return bus_name();
}
