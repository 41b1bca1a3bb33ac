/*
 * Registers the named states of a chip's FBI unit and sets their reset values. Creation binds each
 * word to a field of the chip's own record and adds the core-clock lines from one table; reset
 * then works on those same fields and lines, so it must come after creation. The per-cycle
 * functions are empty, so nothing here moves between resets.
 */
#include "chip/fbi/fbi.h"

#include "chip/chip.h"

namespace {

struct Line_spec {
    const char* name;
    int width;
    uint32_t idle;  // 7: no microengine
};

// The FBI's core-clock lines, in registration order.
const Line_spec fbi_lines[] = {
    {"fbi_reset", 1, 0},          {"cmd_type_valid", 1, 0},     {"accept_new_refs", 1, 0},
    {"cmd_drive_enable", 1, 0},   {"fbi_sdone_fbox", 3, 7},     {"fbi_sdone_ctx", 2, 0},
    {"fbi_sdone_type", 1, 0},     {"ithread_sdone_fbox", 3, 7}, {"ithread_sdone_ctx", 2, 0},
    {"seq_num1_change", 1, 0},    {"seq_num2_change", 1, 0},    {"signal_rec_ctl_fbox", 3, 7},
    {"signal_rec_ctl_ctx", 2, 0}, {"rec_req_avail", 1, 0},      {"fbox_push_protect", 1, 0},
    {"fint_to_core_fiq", 1, 0},   {"fint_to_core_nfiq", 1, 0},  {"cint_to_core_fiq", 1, 0},
    {"cint_to_core_nfiq", 1, 0},  {"cmd_drv_en", 6, 0},
};

}  // namespace

// Meant to run once per chip: a second call would append a second set of states under the same
// names.
int create_fbi_unit(Chip& chip)
{
    Fbi_unit& u = chip.fbi;
    u.chip = &chip;
    u.prefix = std::string(chip.prefix()) + "fbi.";
    // The State gets the address of a field inside chip.fbi, so that record must stay in place
    // while its states live. With an empty chip prefix, "ireg" becomes "fbi.ireg".
    auto word = [&](const char* name, STATE_TYPE kind, int width, uint32_t* w) {
        u.states.emplace_back(new State((u.prefix + name).c_str(), kind, width, w));
    };
    word("art.enable", MODEL_ARTIFACT, 1, &u.art_enable);
    word("art.debug", MODEL_ARTIFACT, 32, &u.art_debug);
    word("art.release_version", MODEL_ARTIFACT, 32, &u.art_release_version);
    word("art.fake_hash", MODEL_ARTIFACT, 1, &u.art_fake_hash);
    u.scratch_pad = std::make_unique<Array>((u.prefix + "scratch_pad").c_str(), 1024, 32, ARRAY);
    word("ireg", REGISTER, 32, &u.ireg);
    word("odd_cycle", SIGNAL, 1, &u.odd_cycle);
    for (const Line_spec& l : fbi_lines) {
        // fbi_reset is the reset wiring's (or the PCI unit's) to drive.
        std::string n = l.name;
        Delay* d = add_idle_line(u.lines, u.prefix + l.name, l.width, l.idle,
                                 n == "fbi_reset" ? Delay::DEFAULT_NONE : Delay::DEFAULT_LAST);
        // Only these six lines get a direct pointer; the others are kept just in u.lines.
        if (n == "fbi_reset") u.fbi_reset = d;
        else if (n == "cmd_type_valid") u.cmd_type_valid = d;
        else if (n == "fint_to_core_fiq") u.fint_to_core_fiq = d;
        else if (n == "fint_to_core_nfiq") u.fint_to_core_nfiq = d;
        else if (n == "cint_to_core_fiq") u.cint_to_core_fiq = d;
        else if (n == "cint_to_core_nfiq") u.cint_to_core_nfiq = d;
    }
    return 1;
}

// The scratchpad, ireg and art.debug are not touched here.
void reset_fbi_unit(Chip& chip)
{
    Fbi_unit& u = chip.fbi;
    u.odd_cycle = 1;
    reset_idle_lines(u.lines);
    u.art_fake_hash = 0;
    delay_reset_fill(chip.lines.atu_cbus_to_fbi.get(), 0);
    u.art_enable = 1;
    u.art_release_version = 2;
    // Clears GPIO bit 0 alone: 0b1011 becomes 0b1010.
    chip.lines.gpio &= ~1u;
}

void fbi_state_update(Chip&) {}

// The FBI's lines hold their kernel defaults, whether or not it is enabled.
void fbi_cycle(Chip&) {}

void fbus_state_update(Chip&) {}
void fbus_cycle(Chip&) {}
