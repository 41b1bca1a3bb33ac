// The two halves of the SDRAM controller's cycle, in their fixed order.
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "chip/sdram/sdram_rest.h"
#include "kernel/log_file.h"
#include "kernel/sim/schedule.h"

// Splits a core cycle into a latch half and an evaluate half that share the state in Sdram_ctl.
// sdram_state_update moves what the previous cycle produced into registers, and sdram_cycle_full
// computes new values from them. Burst state and pins take part only in even cycles.
void sdram_cycle(Sdram_ctl& u)
{
    sdram_cycle_inline(u);
}

void sdram_state_update(Sdram_ctl& u)
{
    if (sdram_skip_cycle(u))
        return;
    u.sd_clk = u.odd_cycle ? 0 : 1;
    u.load_queue = u.load_queue_req;
    u.load_queue_req =
        (*u.wires.cmd_type == REF_SDRAM && u.wires.cmd_type_valid && u.wires.cmd_type_valid->output() == 1)
            ? 1
            : 0;
    // Older values move on first: queue_packet has to take the old cmd_bus before the wires
    // overwrite it.
    u.last_received_chain_status = u.current_received_chain_status;
    *u.queue_packet = *u.cmd_bus;
    *u.cmd_bus = *u.wires.cmd_bus;
    arb_interface_state_update(u);
    arb_register_update(u);
    sdram_csr_update(u);
    sdram_asb_state_update(u);
    sdram_pci_state_update(u);
    sdram_data_state_update(u);
    // Comes after the data state update, which still needs p5 and p_pins as the previous cycle
    // left them.
    if (!u.odd_cycle)
        sdram_burst_state_update(u);
}

void sdram_cycle_full(Sdram_ctl& u)
{
    sdram_data_path(u);
    burst_dispatch_update(u);
    sdram_segmenter(u);
    if (!u.odd_cycle)
        sdram_pins(u);
    sdram_pci_cycle(u);
    sdram_input_queues(u);
    arb_request_update(u);
    sdram_asb_cycle(u);
    sdram_arbiter(u);
    sdram_asb_data_cycle(u);
    sdram_csr_read_update(u);
    sdram_assertion_checks(u);
    sdram_statistics(u);
    if (u.art.debug && sched && !sched->silent)
        sdram_debug_dump(u);
    if (open_log_count() > 0 && (log_mask() & 4))
        print_sdram_pin_cmd(u, 4);
    sdram_settle(u);
}
