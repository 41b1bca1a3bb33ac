// The FBI's two halves per core cycle, and the stand-ins of the machines
// that are not built yet.
#include "chip/chip.h"
#include "chip/fbi/fbi.h"
#include "chip/refs/ref_packet.h"
#include "chip/refs/unserved.h"
#include "kernel/messages.h"
#include "kernel/schedule.h"

bool fbi_idle_skip = true;

namespace {

// The last full cycle left the unit at its idle fixpoint and nothing that
// it reads has changed since: a cycle would change nothing but the queue
// statistics.
inline bool still_settled(const Chip& chip, const Fbi_unit& u)
{
    return u.settled && u.settled_writes == state_write_generation &&
           chip.delay_lists[CLK_CORE].wake_count() == u.settled_wakes;
}

inline bool quiet_or_absent(const Delay* d)
{
    return !d || d->quiet();
}

// Every line the arbiter and the intake read sits quiet at its default.
bool inputs_quiet(const Chip& chip, const Fbi_unit& u)
{
    for (const Delay* d : u.fbox_cmd_req)
        if (!quiet_or_absent(d))
            return false;
    for (const Delay* d : {u.sram_accept, u.sdram_accept, u.accept_new_refs.get(),
                           u.cmd_type_valid.get(), u.cmd_drive_enable.get(),
                           u.art.arbitor_grant_type.get(), chip.lines.atu_cbus_to_fbi.get()})
        if (!quiet_or_absent(d))
            return false;
    return chip.pci.art_enable || quiet_or_absent(u.fbi_reset.get());
}

// No request, grant, queued command or command on the bus.
bool nothing_moves(const Chip& chip, const Fbi_unit& u)
{
    uint32_t any = 0;
    for (int i = 0; i < FBI_FBOXES; ++i)
        any |= u.fbox_req_ping_valid[i] | u.fbox_req_pong_valid[i] | u.clr_ping_vb[i] |
               u.clr_pong_vb[i];
    any |= u.arbed_cmd_valid | u.adv_fbox_ptr | u.last_req_fbi | u.last_req_sdram |
           u.last_req_fbi_ff | u.last_req_sdram_ff | u.load_queue | u.load_amba_command |
           u.amba_command_valid | u.pop_fifo_hash | u.pop_fifo_pull | u.pop_fifo_push |
           u.cmd_type | chip.lines.cmd_type;
    return !any && u.push_fifo->empty() && u.pull_fifo->empty() && u.hash_fifo->empty();
}

// After a full cycle: two idle cycles in a row reach the fixpoint.
void settle(const Chip& chip, Fbi_unit& u)
{
    if (fbi_idle_skip && nothing_moves(chip, u) && inputs_quiet(chip, u)) {
        if (++u.idle_cycles_in_a_row >= 2) {
            u.settled = true;
            u.settled_writes = state_write_generation;
            u.settled_wakes = chip.delay_lists[CLK_CORE].wake_count();
        }
    } else {
        u.idle_cycles_in_a_row = 0;
        u.settled = false;
    }
}

const char* const machines = "The FBI unit's command machines are";

// A queued command that no machine serves yet.
void drop_queued(Chip& chip, Fifo& q)
{
    Data entry(REF_PACKET_BITS);
    while (q.pop_into(entry)) {
        Unserved_ref r;
        r.type = ref_get(entry, ref::Q_SCRATCH) ? REF_SCRATCH : REF_FBI;
        r.cmd = ref_get(entry, ref::Q_CMD);
        r.fbox = ref_get(entry, ref::Q_FBOX);
        r.ctx = ref_get(entry, ref::Q_CTX);
        r.address = ref_get(entry, ref::Q_ADDR);
        r.tag = ref_tag_index(entry);
        drop_unserved_reference(chip, machines, chip.fbi.told_unserved, r);
    }
}

// Steps 2 to 10 of the cycle: the SDRAM FIFO ports, the CSRs and fast
// writes, the push, pull and hash machines, the scratchpad and the receive
// side. Until they are built, what reaches them is dropped.
void machine_stand_ins(Chip& chip)
{
    Fbi_unit& u = chip.fbi;
    // A fast write goes to no queue: the CSR logic takes it off the bus.
    if (u.load_queue && !u.scratch_command && ref_get(u.cmd_bus, ref::Q_CMD) == 2) {
        Unserved_ref r;
        r.type = REF_FBI;
        r.cmd = 2;
        r.fbox = ref_get(u.cmd_bus, ref::Q_FBOX);
        r.ctx = ref_get(u.cmd_bus, ref::Q_CTX);
        r.address = ref_get(u.cmd_bus, ref::Q_ADDR);
        r.tag = ref_tag_index(u.cmd_bus);
        drop_unserved_reference(chip, machines, u.told_unserved, r);
    }
    if (!u.push_fifo->empty())
        drop_queued(chip, *u.push_fifo);
    if (!u.pull_fifo->empty())
        drop_queued(chip, *u.pull_fifo);
    if (!u.hash_fifo->empty())
        drop_queued(chip, *u.hash_fifo);
    if (u.amba_command_valid) {
        if (!u.told_unserved) {
            u.told_unserved = true;
            sim_error("%s not modelled in this build: the core's command through the "
                      "address translation unit is dropped (later ones are dropped without a "
                      "report).\n",
                      machines);
        }
        u.amba_command_valid = 0;
    }
}

}  // namespace

void fbi_state_update(Chip& chip)
{
    Fbi_unit& u = chip.fbi;
    if (still_settled(chip, u))
        return;
    // 1. Without the PCI unit's model the reset comes from the reset wiring.
    if (!chip.pci.art_enable)
        u.reset = u.fbi_reset->output();
    // 2. The arbiter's registers and the request latches.
    fbi_latch_protocol_update(chip);
    // 3., 4. The queue loads and the command on the bus.
    fbi_queue_loads(chip);
    // 5. The queue pops.
    fbi_queue_pops(chip);
    // 8. The core's command.
    if (u.load_amba_command) {
        if (u.amba_command_valid)
            sim_error("Overloading a valid AMBA command in FBI.\n");
        u.amba_command = u.translated_atu_command;
        u.amba_pull_command = u.incoming_amba_pull_command;
        u.amba_command_valid = 1;
    }
}

void fbi_cycle(Chip& chip)
{
    Fbi_unit& u = chip.fbi;
    if (!u.art.enable)
        return;
    if (still_settled(chip, u)) {
        count_settled_queue_sample(u);
        return;
    }
    // 1.
    fbi_cmd_bus_arbiter(chip);
    fbi_cmd_intake(chip);
    // 2.-10.
    machine_stand_ins(chip);
    // 11.
    check_fbi_cmd_type(chip);
    // 12.
    sample_fbi_queue_statistics(u);
    settle(chip, u);
}

void fbus_state_update(Chip&) {}
void fbus_cycle(Chip&) {}
