/*
 * Builds the one board with its buses and PCI transactor state, sets up each chip's control
 * settings and core bus interface, and carries the core reset to the units' reset lines. The
 * records own their states and lines, and the states are bound to words inside the records, so a
 * record must stay in place while its states exist. Creation comes before reset: board_reset does
 * nothing without a board. The reset wiring has a short path for a level that stands and a long
 * one, rewire_resets, for changes.
 */
#include "chip/board.h"

#include "chip/chip.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

Chip_env_hooks chip_env_hooks;

// ---- the board ----

namespace {

// Sole owner of the board; board_now is a plain pointer to the same object for code outside.
std::unique_ptr<Board> the_board;

struct Bus_entry {
    const char* name;
    int width;
};

// Row i names and sizes b.zerav[i], so the rows must stay in the order of the bus numbers.
const Bus_entry zerav_buses[ZR_BUS_COUNT] = {
    {"fdat_lo", 32},  {"fdat_hi", 32}, {"fbe_lo_l", 4}, {"fbe_hi_l", 4},   {"sop", 1},
    {"eop", 1},       {"rxfail", 1},   {"rdybus", 8},   {"token", 2},      {"fps", 3},
    {"portctl_l", 4}, {"txasis", 1},   {"rdyctl_l", 4}, {"rdyctl_4_l", 1},
};

// Indexed by Board_pci_bus, not by transactor pin; pcit_pin_order translates a pin to this index.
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
    states.emplace_back(new State(name, kind, width, word));
}

// Moves the heads of the three per-clock bus lists into the caller's array and empties the static
// heads, so the buses made so far belong to the board alone. It has to run after the last bus of
// the board is initialised.
void take_bus_lists(Bus* lists[3])
{
    lists[CLK_CORE] = Bus::bus_list_fbox_clk;
    lists[CLK_FBUS] = Bus::bus_list_fbus_clk;
    lists[CLK_PCI] = Bus::bus_list_pci_clk;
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
    // Here n is a transactor pin: pin 14 maps to PCI_IRQ, so clients[14] and oe[14] both carry the
    // name PCI__IRQ. Indexing pci_bus_names with n itself would mix up the pins.
    for (int n = 0; n < PCI_BUS_COUNT; ++n) {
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

// The hooks are optional and each is tested before its call. The debug levels come from the
// scheduler, or are 0 when there is none, and are saved in the board before being handed on, after
// the quiet initialisation.
void reset_pcit_state(Board& b)
{
    if (chip_env_hooks.pcit_init_quiet)
        chip_env_hooks.pcit_init_quiet();
    b.pcit.saved_master_debug = sched ? sched->pcit_master_debug : 0;
    b.pcit.saved_slave_debug = sched ? sched->pcit_slave_debug : 0;
    if (chip_env_hooks.pcit_set_master_debug_level)
        chip_env_hooks.pcit_set_master_debug_level(b.pcit.saved_master_debug);
    if (chip_env_hooks.pcit_set_slave_debug_level)
        chip_env_hooks.pcit_set_slave_debug_level(b.pcit.saved_slave_debug);
}

}  // namespace

// An index out of range gives PCI_AD, the same answer as pin 0, so a caller that must tell them
// apart has to check the range itself.
Board_pci_bus pcit_pin_bus(int n)
{
    return n >= 0 && n < PCI_BUS_COUNT ? pcit_pin_order[n] : PCI_AD;
}

Board* board_now = nullptr;

// Points into the first chip's own record, so the caller sees later changes of the word but must
// not keep the pointer beyond that chip's life. Null when the chip list is empty.
const uint32_t* board_pci_cfn()
{
    Chip* first = chip_list();
    return first ? &first->lines.PCI_CFN : nullptr;
}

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
    // A State is bound to a 32-bit word, so this 64-bit copy is a Data object instead.
    b.fdat_cp = std::make_unique<Data>("fdat_cp", 64);
    add_state(b.states, "eop_cp", SIGNAL, 1, &b.eop_cp);
    add_state(b.states, "sop_cp", SIGNAL, 1, &b.sop_cp);
    add_state(b.states, "rxfail_cp", SIGNAL, 1, &b.rxfail_cp);
    add_state(b.states, "rdyctl_l_cp", SIGNAL, 5, &b.rdyctl_l_cp);
    for (int i = 0; i < PCI_BUS_COUNT; ++i)
        b.pci[i].init(pci_bus_names[i], Bus::CLK_PCI, i == PCI_AD ? 32 : i == PCI_CBE ? 4 : 1);
    // All the board's buses are initialised by now, so the lists taken are complete. The
    // transactor's clients follow because they name these buses.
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
    // The loop above has cleared every bus, so those neither listed here nor set below (PCI_AD,
    // both grants and PCI_RST) stay at 0.
    for (Board_pci_bus i : {PCI_FRAME, PCI_IRDY, PCI_STOP, PCI_PERR, PCI_SERR, PCI_IRQ, PCI_TRDY, PCI_DEVSEL,
                            PCI_PAR, PCI_REQ0, PCI_REQ1})
        b.pci[i].undriven_value = 1;
    b.pci[PCI_CBE].undriven_value = 4;
    reset_pcit_state(b);
}

void destroy_board()
{
    // Cleared before the board goes, so that nothing finds a half-destroyed board through it. With
    // the_board empty, create_board_buses can build a new one.
    board_now = nullptr;
    the_board.reset();
}

// ---- chip control settings ----

namespace {

// The kind column of CHIP_CONTROL_LIST is pasted onto CC_, so a row of kind P becomes CC_P and one
// of kind S becomes CC_S.
constexpr STATE_TYPE CC_P = MODEL_ARTIFACT;
constexpr STATE_TYPE CC_S = SIGNAL;

}  // namespace

int create_chip_controls(Chip_controls& art, const char* chip_prefix)
{
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "art.";
    art.amba_meta = std::make_unique<Array>((p + "amba_meta").c_str(), 1, 32, ARRAY);
    art.amba_meta_1 = std::make_unique<Array>((p + "amba_meta_1").c_str(), 1, 32, ARRAY);
    art.amba_xactor_rd_data = std::make_unique<Array>((p + "amba_xactor_rd_data").c_str(), 16, 32, ARRAY);
    art.amba_journal_data = std::make_unique<Array>((p + "amba_journal_data").c_str(), 1, 32, ARRAY);
// Expands once per row of the list. The if covers only the view's init, which happens just before
// the sdram_pin_chk_sts state is added; add_state runs for every row. The view is bound by name,
// so its array is created above first.
#define CHIP_CONTROL_REGISTER(name, width, kind)                                                             \
    if (std::string(#name) == "sdram_pin_chk_sts")                                                           \
        art.amba_xactor_rd_data_view.init((p + "amba_xactor_rd_data").c_str());                              \
    add_state(art.states, (p + #name).c_str(), CC_##kind, width, &art.name);
    CHIP_CONTROL_LIST(CHIP_CONTROL_REGISTER)
#undef CHIP_CONTROL_REGISTER
    return 1;
}

// Sets only the words named here; the other control settings keep their values across this call.
void reset_chip_controls(Chip_controls& art)
{
    art.enable = 1;
    art.thread_start_cycle = 0xFFFFFFFFu;
    art.fbox_odd_cycle = 1;
    // Marks the elements valid one by one without writing their data; the test lets the reset run
    // before the array is created.
    if (art.amba_xactor_rd_data)
        for (int i = 0; i < art.amba_xactor_rd_data->size(); ++i)
            art.amba_xactor_rd_data->set_element_valid(i);
    art.ones = 0xFFFFFFFFu;
    art.zeros = 0;
    art.disable_codegen_checks = 0;
    art.amba_dira_enable = 1;
    art.zbox_enable = 1;
    art.kbox_enable = 0;
}

// ---- core bus interface ----

int create_core_bus_if(Core_bus_if& p, const char* chip_prefix)
{
    const std::string pre = std::string(chip_prefix ? chip_prefix : "") + "p.";
    // Every line made here takes one core clock cycle and has its drives checked; no kernel
    // default is given to it.
    auto line = [&](const char* name, int width) {
        return std::make_unique<Delay>((pre + name).c_str(), width, 1, Delay::CLK_FBOX, Delay::MODE_CHECKED);
    };
    add_state(p.states, (pre + "art.enable").c_str(), MODEL_ARTIFACT, 1, &p.art_enable);
    add_state(p.states, (pre + "B_WAIT").c_str(), SIGNAL, 1, &p.B_WAIT);
    p.c__cmd_addr_h = line("c__cmd_addr_h", 26);
    p.c__rd_wr_l = line("c__rd_wr_l", 1);
    p.c__sdr_byte_mask_r = line("c__sdr_byte_mask_r", 4);
    p.c__sdr_pull_data_r = line("c__sdr_pull_data_r", 32);
    p.c__sdr_req_ctx_h = line("c__sdr_req_ctx_h", 3);
    p.c__sdr_req_h = line("c__sdr_req_h", 1);
    add_state(p.states, (pre + "tl5400_reset_reg").c_str(), REGISTER, 32, &p.tl5400_reset_reg);
    p.pci_sdone_fbox = line("pci_sdone_fbox", 3);
    p.pci_sdone_ctx = line("pci_sdone_ctx", 2);
    return 1;
}

void reset_core_bus_if(Chip& chip)
{
    chip.p.art_enable = 0;
    delay_reset_fill(chip.p.pci_sdone_fbox.get(), 7);  // no microengine
}

// ---- reset wiring ----

namespace {

// The output of a line this step; a quiet line's is its default.
uint32_t settled_output(const Delay& d)
{
    // Asking a quiet line for its output would make it bring its ring up to date. All its stages
    // hold the default, so the default is the same value for less work.
    return d.quiet() ? d.default_value() : d.output();
}

}  // namespace

// Takes the kernel defaults off the three lines so that another source can drive them. Clearing
// reset_lines_held also sends the next cycle without the reset register down the long path, which
// installs the defaults again.
void release_reset_wiring(Chip& chip)
{
    if (!chip.reset_lines_held)
        return;
    chip.reset_lines_held = false;
    for (Delay* d : {chip.dc.reset, chip.sc.reset, chip.fbi.fbi_reset.get()})
        if (d)
            d->set_default(0, Delay::DEFAULT_NONE);
}

namespace {

void rewire_resets(Chip& chip);

}  // namespace

namespace {

// Restores a line's saved default only if it still has the held default at the PCI unit's level.
// If the unit held 1 and the line's default is now a held 0, someone set it since, and the 0
// stays. The hold is forgotten in either case.
[[gnu::noinline]] void give_back_reset_lines(Chip& chip)
{
    Pci_unit& u = chip.pci;
    u.holds_reset_lines = false;
    for (int n = 0; n < PCI_RESET_LINES; ++n) {
        Pci_held_reset_line& h = u.held_resets[n];
        Delay* d = u.wires.reset_lines[n];
        if (h.held && d && d->default_kind() == Delay::DEFAULT_HELD && d->default_value() == h.level)
            d->set_default(h.value, h.kind);
        h.held = false;
    }
}

}  // namespace

void reset_wiring_without_pci(Chip& chip)
{
    // The lines the PCI unit held get back their own defaults (unless one
    // was set since) before the wiring looks at them.
    if (chip.pci.holds_reset_lines)
        give_back_reset_lines(chip);
    // While the level stands and the lines deliver it, their kernel
    // defaults drive it (the SRAM and SDRAM lines held, the FBI's default
    // 0): every cycle but a change comes here only.
    const uint32_t core_reset = chip.k.c_reset;
    // The order of the tests matters: rewire_resets sets reset_lines_held only once it has found
    // the lines present, so the pointers are followed only after that flag. A change of c_reset
    // from 1 to 0 fails the level test and takes the long path.
    if (!chip.art.resets_connected_to_reset_csr && chip.reset_lines_held &&
        chip.reset_lines_level == core_reset && settled_output(*chip.dc.reset) == core_reset &&
        settled_output(*chip.sc.reset) == core_reset) {
        chip.core.c.c_reset = core_reset;
        return;
    }
    rewire_resets(chip);
}

namespace {

[[gnu::noinline]] void rewire_resets(Chip& chip)
{
    if (chip.art.resets_connected_to_reset_csr) {
        release_reset_wiring(chip);
        const uint32_t reg = chip.p.tl5400_reset_reg;
        for (int n = 0; n < 6; ++n)
            delay_write_next_stage(chip.fbox_reset_line(n), (reg >> n) & 1);
        delay_write_next_stage(chip.fbi.fbi_reset.get(), (reg & RESET_REG_FBI) ? 1 : 0);
        delay_write_next_stage(chip.dc.reset, (reg & RESET_REG_SDRAM) ? 1 : 0);
        delay_write_next_stage(chip.sc.reset, (reg & RESET_REG_SRAM) ? 1 : 0);
        // In this mode c_reset is a result of the register; in the other mode below it is the
        // input that sets the lines.
        chip.k.c_reset = (reg & RESET_REG_CORE) ? 1 : 0;
        return;
    }
    const uint32_t core_reset = chip.k.c_reset;
    chip.core.c.c_reset = core_reset;
    if (chip.reset_lines_held && chip.reset_lines_level == core_reset &&
        settled_output(*chip.dc.reset) == core_reset && settled_output(*chip.sc.reset) == core_reset)
        return;
    for (Delay* d : {chip.dc.reset, chip.sc.reset}) {
        if (!d || !d->valid())
            continue;
        // Waking comes before read_pos is used, since a quiet line's position is not kept current.
        // Two stages in a row then take the level, so a change does not wait for the next cycle's
        // stage: in a ring of three with read_pos 2, stages 0 and 1 are written.
        d->wake_up();
        d->stages[(d->read_pos + 1) % d->stage_count] = core_reset;
        delay_write_next_stage(d, core_reset);
    }
    // The next stage written above is this cycle's drive of a one-cycle
    // line: the default drives must not undo it (nor report it).
    delay_drive_default_unless_driven(chip.fbi.fbi_reset.get(), 0);
    delay_drive_default_unless_driven(chip.dc.reset, 0);
    delay_drive_default_unless_driven(chip.sc.reset, 0);
    // Only with all three lines present do the defaults take over. If one is missing the flag is
    // not set here, and the long path runs again next cycle. The level is recorded so that a later
    // change of c_reset is noticed.
    if (chip.dc.reset && chip.sc.reset && chip.fbi.fbi_reset.get()) {
        chip.dc.reset->set_default(core_reset, Delay::DEFAULT_HELD);
        chip.sc.reset->set_default(core_reset, Delay::DEFAULT_HELD);
        chip.fbi.fbi_reset.get()->set_default(0, Delay::DEFAULT_LAST);
        chip.reset_lines_held = true;
        chip.reset_lines_level = core_reset;
    }
}

}  // namespace
