/*
 * Creates and resets two of a chip's records, the control settings and the core bus interface, and
 * drives reset lines for a chip that runs without its PCI unit model. Creation registers named
 * states over words of the records, so a name reaches the same word that the code uses. The
 * cycle's entry is reset_wiring_without_pci: it first gives back lines the PCI unit held, then
 * either finds the reset level already standing or has rewire_resets drive the lines. The flag
 * reset_lines_held and the stored level carry that knowledge between cycles.
 */
#include "chip/chip_controls.h"

#include <string>

#include "chip/chip.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

// The list takes ownership of the new State, which is handed the address of a word in the same
// record. The record must therefore stay at its address for as long as its states are in use.
void add_state(std::vector<std::unique_ptr<State>>& states, const char* name, STATE_TYPE kind, int width,
               uint32_t* word)
{
    states.emplace_back(new State(name, kind, width, word));
}

}  // namespace

// ---- chip control settings ----

namespace {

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
// The unbraced if covers just the init call, so each entry of the list is still registered. For
// sdram_pin_chk_sts the view is bound first, by the name under which the array was created above.
// With the prefix "c0." the entry enable becomes "c0.art.enable".
#define CHIP_CONTROL_REGISTER(name, width, kind)                                                             \
    if (std::string(#name) == "sdram_pin_chk_sts")                                                           \
        art.amba_xactor_rd_data_view.init((p + "amba_xactor_rd_data").c_str());                              \
    add_state(art.states, (p + #name).c_str(), CC_##kind, width, &art.name);
    CHIP_CONTROL_LIST(CHIP_CONTROL_REGISTER)
#undef CHIP_CONTROL_REGISTER
    return 1;
}

void reset_chip_controls(Chip_controls& art)
{
    art.enable = 1;
    art.thread_start_cycle = 0xFFFFFFFFu;
    art.fbox_odd_cycle = 1;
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
    return d.quiet() ? d.default_value() : d.output();
}

}  // namespace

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

[[gnu::noinline]] void give_back_reset_lines(Chip& chip)
{
    Pci_unit& u = chip.pci;
    u.holds_reset_lines = false;
    for (int n = 0; n < PCI_RESET_LINES; ++n) {
        Pci_held_reset_line& h = u.held_resets[n];
        Delay* d = u.wires.reset_lines[n];
        // The saved default returns only where the line still shows what the PCI unit put there.
        // If level 1 was held over a saved 0, a line still HELD at 1 goes back to 0 with its old
        // kind, while a line that has since been given another default keeps that one.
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
    // reset_lines_held becomes true only after all three lines were found to exist, so the outputs
    // can be read here without a null test.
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
        // A quiet line holds its default in every stage, so it is woken before its stages are
        // written. The level goes into the stage after read_pos and into the next write stage;
        // with two stages and read_pos 1 the first of these is stage 0.
        d->wake_up();
        d->stages[(d->read_pos + 1) % d->stage_count] = core_reset;
        delay_write_next_stage(d, core_reset);
    }
    // The next stage written above is this cycle's drive of a one-cycle
    // line: the default drives must not undo it (nor report it).
    delay_drive_default_unless_driven(chip.fbi.fbi_reset.get(), 0);
    delay_drive_default_unless_driven(chip.dc.reset, 0);
    delay_drive_default_unless_driven(chip.sc.reset, 0);
    // The held flag and level are recorded only with all three defaults in place. On later cycles
    // an unchanged c_reset that both outputs already show takes the short path; a change from 1 to
    // 0 fails the comparison and comes back here.
    if (chip.dc.reset && chip.sc.reset && chip.fbi.fbi_reset.get()) {
        chip.dc.reset->set_default(core_reset, Delay::DEFAULT_HELD);
        chip.sc.reset->set_default(core_reset, Delay::DEFAULT_HELD);
        chip.fbi.fbi_reset.get()->set_default(0, Delay::DEFAULT_LAST);
        chip.reset_lines_held = true;
        chip.reset_lines_level = core_reset;
    }
}

}  // namespace
