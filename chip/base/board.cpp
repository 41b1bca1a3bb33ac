/*
 * Builds, resets and drops the one board object that the chips share. Creation initialises the ZE
 * Rav and PCI buses, moves the kernel's per-clock bus lists into the board, then registers the PCI
 * transactor's clients and states. Reset sets the undriven PCI values and hands the scheduler's
 * debug levels to the transactor through optional hooks. The owning pointer stays private here,
 * and board_now mirrors it for the other units.
 */
#include "chip/base/board.h"

#include "chip/base/env_hooks.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

Chip_env_hooks chip_env_hooks;

namespace {

std::unique_ptr<Board> the_board;

struct Bus_entry {
    const char* name;
    int width;
};

// Indexed by Board_zerav_bus, so the rows must keep the order of that enum.
const Bus_entry zerav_buses[ZR_BUS_COUNT] = {
    {"fdat_lo", 32},  {"fdat_hi", 32}, {"fbe_lo_l", 4}, {"fbe_hi_l", 4},   {"sop", 1},
    {"eop", 1},       {"rxfail", 1},   {"rdybus", 8},   {"token", 2},      {"fps", 3},
    {"portctl_l", 4}, {"txasis", 1},   {"rdyctl_l", 4}, {"rdyctl_4_l", 1},
};

// Indexed by Board_pci_bus, not by transactor pin; pin n goes through pcit_pin_order first.
const char* const pci_bus_names[PCI_BUS_COUNT] = {
    "PCI__AD",   "PCI__CBE",  "PCI__PAR",  "PCI__FRAME", "PCI__TRDY", "PCI__IRDY", "PCI__STOP", "PCI__DEVSEL",
    "PCI__PERR", "PCI__SERR", "PCI__REQ0", "PCI__REQ1",  "PCI__GNT0", "PCI__GNT1", "PCI__RST",  "PCI__IRQ",
};

// The transactor's pin order.
const Board_pci_bus pcit_pin_order[PCI_BUS_COUNT] = {
    PCI_AD,   PCI_CBE,  PCI_PAR,  PCI_FRAME, PCI_TRDY, PCI_IRDY, PCI_STOP, PCI_DEVSEL,
    PCI_PERR, PCI_SERR, PCI_REQ0, PCI_REQ1,  PCI_GNT0, PCI_GNT1, PCI_IRQ,  PCI_RST,
};

void add_state(std::vector<std::unique_ptr<State>>& states, const char* name, STATE_TYPE kind, int width,
               uint32_t* word)
{
    // The vector owns the state, but the word stays a member of the board, which therefore must
    // not move while its states exist.
    states.emplace_back(new State(name, kind, width, word));
}

void take_bus_lists(Bus* lists[3])
{
    lists[CLK_CORE] = Bus::bus_list_fbox_clk;
    lists[CLK_FBUS] = Bus::bus_list_fbus_clk;
    lists[CLK_PCI] = Bus::bus_list_pci_clk;
    // With the heads cleared, the board alone holds these chains and a board created later starts
    // from empty lists.
    Bus::bus_list_fbox_clk = Bus::bus_list_fbus_clk = Bus::bus_list_pci_clk = nullptr;
}

void create_pcit_state(Board& b)
{
    Pcit_state& t = b.pcit;
    add_state(b.states, "pcit.enable", SIGNAL, 1, &t.enable);
    add_state(b.states, "pcit.PCI_CLK", SIGNAL, 1, &t.PCI_CLK);
    add_state(b.states, "pcit.PCI_CFN", SIGNAL, 2, &t.PCI_CFN);
    add_state(b.states, "pcit.error_count", SIGNAL, 32, &t.error_count);
    add_state(b.states, "pcit.PcitDone", SIGNAL, 1, &t.PcitDone);
    for (int n = 0; n < PCI_BUS_COUNT; ++n) {
        // Pin order and bus order differ at the end: pin 14 gives PCI__IRQ although bus 14 is
        // PCI__RST. Clients and output enables must both use this mapping to stay paired.
        const char* bus = pci_bus_names[pcit_pin_order[n]];
        std::string client = std::string("pcit.") + bus + "_client_chip";
        t.clients[n].init(client.c_str(), bus, 0);
    }
    for (int n = 0; n < PCI_BUS_COUNT; ++n) {
        std::string oe = std::string("pcit.") + pci_bus_names[pcit_pin_order[n]] + "_OE";
        add_state(b.states, oe.c_str(), SIGNAL, 32, &t.oe[n]);
    }
    add_state(b.states, "pcit.saved_master_debug", SIGNAL, 32, &t.saved_master_debug);
    add_state(b.states, "pcit.saved_slave_debug", SIGNAL, 32, &t.saved_slave_debug);
}

void reset_pcit_state(Board& b)
{
    if (chip_env_hooks.pcit_init_quiet)
        chip_env_hooks.pcit_init_quiet();
    // Without a scheduler both levels fall back to 0; the saved copies are also what the hooks
    // below receive.
    b.pcit.saved_master_debug = sched ? sched->pcit_master_debug : 0;
    b.pcit.saved_slave_debug = sched ? sched->pcit_slave_debug : 0;
    if (chip_env_hooks.pcit_set_master_debug_level)
        chip_env_hooks.pcit_set_master_debug_level(b.pcit.saved_master_debug);
    if (chip_env_hooks.pcit_set_slave_debug_level)
        chip_env_hooks.pcit_set_slave_debug_level(b.pcit.saved_slave_debug);
}

}  // namespace

Board_pci_bus pcit_pin_bus(int n)
{
    // A pin number outside the table yields PCI_AD instead of an out-of-bounds read.
    return n >= 0 && n < PCI_BUS_COUNT ? pcit_pin_order[n] : PCI_AD;
}

Board* board_now = nullptr;

const uint32_t* (*board_pci_cfn_source)() = nullptr;

int create_board_buses()
{
    if (the_board)
        return 1;  // "init" after a failed one: the board stands
    the_board = std::make_unique<Board>();
    board_now = the_board.get();
    Board& b = *the_board;
    for (int i = 0; i < ZR_BUS_COUNT; ++i)
        b.zerav[i].init(zerav_buses[i].name, Bus::CLK_FBUS, zerav_buses[i].width);
    add_state(b.states, "rdybus_cp", SIGNAL, 8, &b.rdybus_cp);
    add_state(b.states, "fbe_cp", SIGNAL, 8, &b.fbe_cp);
    b.fdat_cp = std::make_unique<Data>("fdat_cp", 64);
    add_state(b.states, "eop_cp", SIGNAL, 1, &b.eop_cp);
    add_state(b.states, "sop_cp", SIGNAL, 1, &b.sop_cp);
    add_state(b.states, "rxfail_cp", SIGNAL, 1, &b.rxfail_cp);
    add_state(b.states, "rdyctl_l_cp", SIGNAL, 5, &b.rdyctl_l_cp);
    for (int i = 0; i < PCI_BUS_COUNT; ++i)
        b.pci[i].init(pci_bus_names[i], Bus::CLK_PCI, i == PCI_AD ? 32 : i == PCI_CBE ? 4 : 1);
    // Must follow both bus loops, so that the lists taken hold the ZE Rav and the PCI buses.
    take_bus_lists(b.bus_lists);
    create_pcit_state(b);
    return 1;
}

void board_reset()
{
    if (!the_board)
        return;
    Board& b = *the_board;
    // Pulled-up PCI lines idle high; the byte enables idle at 4.
    for (int i = 0; i < PCI_BUS_COUNT; ++i)
        b.pci[i].undriven_value = 0;
    // After this list and the byte enables, only PCI_AD, the two grants and PCI_RST keep the 0 set
    // above.
    for (Board_pci_bus i : {PCI_FRAME, PCI_IRDY, PCI_STOP, PCI_PERR, PCI_SERR, PCI_IRQ, PCI_TRDY, PCI_DEVSEL,
                            PCI_PAR, PCI_REQ0, PCI_REQ1})
        b.pci[i].undriven_value = 1;
    b.pci[PCI_CBE].undriven_value = 4;
    reset_pcit_state(b);
}

void destroy_board()
{
    // Cleared first, so board() already returns null while the board's members are being
    // destroyed.
    board_now = nullptr;
    the_board.reset();
}
