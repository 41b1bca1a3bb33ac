// Where the transactor joins the simulator: the board's PCI pins each PCI
// clock, the board reset, and the halt of a run when the transactor meets
// an error it cannot go on from. (The console's built-ins reach it through
// the chip's top level, chip/script_devices.cpp.)
#include "chip/pcit/pcit_hooks.h"

#include <array>

#include "chip/base/board.h"
#include "chip/base/env_hooks.h"
#include "chip/pcit/pcit.h"
#include "kernel/sim/schedule.h"

namespace {

void halt_run(int, int)
{
    if (!sched)
        return;
    if (sched->run_active.load(std::memory_order_relaxed)) {
        sched->stop_request = 1;
        if (sched->halt == HALT_NONE)
            sched->set_halt(HALT_RUN_ERROR);
    }
}

// One step of bus 0 around the chips' PCI ticks: phase 1 before them
// (pins in, high-phase update, pins driven), phase 2 after them (pins in,
// low-phase update).
void board_clock(int phase)
{
    Board* bd = board();
    if (!bd)
        return;
    Pcit_state& t = bd->pcit;
    if (sched) {
        if (t.saved_master_debug != sched->pcit_master_debug) {
            t.saved_master_debug = sched->pcit_master_debug;
            Pcit_MSetMasterDebugLevel(0, static_cast<int>(t.saved_master_debug));
        }
        if (t.saved_slave_debug != sched->pcit_slave_debug) {
            t.saved_slave_debug = sched->pcit_slave_debug;
            Pcit_MSetSlaveDebugLevel(0, static_cast<int>(t.saved_slave_debug));
        }
    }
    if (const uint32_t* cfn = board_pci_cfn())
        t.PCI_CFN = *cfn;
    static const auto order = [] {
        std::array<Board_pci_bus, PCIT_PIN_COUNT> o{};
        for (int n = 0; n < PCIT_PIN_COUNT; ++n)
            o[static_cast<size_t>(n)] = pcit_pin_bus(n);
        return o;
    }();
    Pcit_host_pins h;
    for (int n = 0; n < PCIT_PIN_COUNT; ++n) {
        h.in[n] = bd->pci[order[static_cast<size_t>(n)]].value;
        h.oe[n] = t.oe[n];
    }
    h.cfn = t.PCI_CFN;
    t.PCI_CLK = h.clk = phase == 1 ? 1u : 0u;
    Pcit_MUpdateFromRecord(h);
    if (phase != 1)
        return;
    Pcit_MDriveToRecord(h);
    for (int n = 0; n < PCIT_PIN_COUNT; ++n) {
        t.oe[n] = h.oe[n];
        if (h.oe[n]) {
            t.clients[n].drive(h.out[n]);
            t.clients[n].drive_bus_value(h.out[n], 1);
        }
    }
    t.error_count += h.error_count;
    t.PcitDone = h.done;
}

}  // namespace

void install_pcit_hooks()
{
    Pcit_SetHaltCallback(halt_run);
    Chip_env_hooks& c = chip_env_hooks;
    c.pcit_init_quiet = Pcit_MInitQuiet;
    c.pcit_set_master_debug_level = [](uint32_t v) { Pcit_MSetMasterDebugLevel(0, static_cast<int>(v)); };
    c.pcit_set_slave_debug_level = [](uint32_t v) { Pcit_MSetSlaveDebugLevel(0, static_cast<int>(v)); };
    c.pcit_outstanding_master_ops = [] { return static_cast<uint32_t>(Pcit_PendingCount(0)); };
    c.pcit_clock = board_clock;
}
