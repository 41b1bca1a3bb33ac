#include "chip/sram/sram_ctl.h"

#include "chip/chip.h"
#include "chip/refs/ref_packet.h"
#include "chip/refs/unserved.h"

int create_sram_ctl_unit(Sram_ctl& u, const char* chip_prefix)
{
    u.prefix = std::string(chip_prefix ? chip_prefix : "") + "sc.";
    auto word = [&](const std::string& name, STATE_TYPE kind, int width, uint32_t* w) {
        u.states.emplace_back(new State((u.prefix + name).c_str(), kind, width, w));
    };
    u.reset = add_idle_line(u.lines, u.prefix + "reset", 1, 0, Delay::DEFAULT_NONE);
    word("use_rdy_pin_for_mac_refs", REGISTER, 1, &u.use_rdy_pin_for_mac_refs);
    word("odd_cycle", SIGNAL, 1, &u.odd_cycle);
    word("even_cycle", SIGNAL, 1, &u.even_cycle);
    word("adsc_l", SIGNAL, 1, &u.adsc_l);
    word("we_l", SIGNAL, 1, &u.we_l);
    word("slow_en_l", SIGNAL, 1, &u.slow_en_l);
    word("lo_en_l", SIGNAL, 1, &u.lo_en_l);
    word("hi_en_l", SIGNAL, 1, &u.hi_en_l);
    u.sram_data_bus = std::make_unique<Data>(u.prefix.c_str(), "sram_data_bus", 32);
    u.sram_data_bus_copy = std::make_unique<Data>(u.prefix.c_str(), "sram_data_bus_copy", 32);
    // Driven idle at the start of each cycle whether or not the controller
    // is enabled.
    u.accept_new_refs =
        add_idle_line(u.lines, u.prefix + "accept_new_refs", 1, 0, Delay::DEFAULT_FIRST);
    u.sram_sdone_fbox =
        add_idle_line(u.lines, u.prefix + "sram_sdone_fbox", 3, 7, Delay::DEFAULT_FIRST);
    u.sram_sdone_ctx =
        add_idle_line(u.lines, u.prefix + "sram_sdone_ctx", 2, 0, Delay::DEFAULT_FIRST);
    word("amba.B_WAIT", SIGNAL, 1, &u.amba_B_WAIT);
#define SRAM_ART_REGISTER(name, width) word("art." #name, MODEL_ARTIFACT, width, &u.art.name);
    SRAM_ART_LIST(SRAM_ART_REGISTER)
#undef SRAM_ART_REGISTER
    return 1;
}

void reset_sram_ctl_unit(Chip& chip)
{
    Sram_ctl& u = chip.sc;
    // The first core cycle after a reset is an even SRAM half.
    u.odd_cycle = 1;
    u.even_cycle = 0;
    reset_idle_lines(u.lines);
    u.art.enable = 1;
    u.art.sram_hi_lo_en_addr_bit = 18;
    u.art.flash_ce_addr_bit = 0;
    u.art.flow_thru = 1;
    // Pins inactive.
    u.adsc_l = u.we_l = u.slow_en_l = u.lo_en_l = u.hi_en_l = 1;
    u.told_unserved = false;
    sram_follow_enable(u);
}

void sram_follow_enable(Sram_ctl& u)
{
    // The room line's idle value is what the controller shows when idle.
    const uint32_t room = u.art.enable ? 1 : 0;
    if (u.accept_new_refs && u.accept_new_refs->default_value() != room)
        u.accept_new_refs->set_default(room, Delay::DEFAULT_FIRST);
}

// A reference on the command bus is taken as the controller's intake would
// (its type valid this cycle) and dropped.
void sram_state_update(Chip& chip)
{
    Chip_lines& l = chip.lines;
    if (!ref_type_for_sram(l.cmd_type) || !chip.fbi.cmd_type_valid ||
        chip.fbi.cmd_type_valid->output() == 0)
        return;
    const Data& p = *l.cmd_bus;
    Unserved_ref r;
    r.type = l.cmd_type;
    r.cmd = ref_get(p, ref::CMD);
    r.fbox = ref_get(p, ref::FBOX_ADDR);
    r.ctx = ref_get(p, ref::CTX);
    r.address = ref_get(p, ref::ADDR_LOW);
    r.tag = ref_tag_index(p);
    drop_unserved_reference(chip, "The SRAM controller is", chip.sc.told_unserved, r);
}

// The core's address translation lines that the controller's ASB interface
// drives hold their kernel defaults (idle_defaults).
void sram_cycle(Chip&) {}
