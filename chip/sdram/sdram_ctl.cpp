#include "chip/sdram/sdram_ctl.h"

#include "chip/chip.h"
#include "chip/refs/ref_packet.h"
#include "chip/refs/unserved.h"
#include "chip/sim_params.h"

namespace {

struct Line_spec {
    const char* name;
    int width;
    uint32_t idle;  // 7: no microengine
};

const Line_spec sdram_lines[] = {
    {"accept_new_refs", 1, 1}, {"sdram_sdone_fbox", 3, 7}, {"sdram_sdone_ctx", 2, 0},
    {"pci_data_push_h", 1, 0}, {"pci_par_err_h", 1, 0},    {"pci_pull_ctx_h", 3, 0},
    {"pci_push_ctx_h", 3, 0},  {"pci_push_data_r", 32, 0}, {"pci_req_taken_h", 1, 0},
};

}  // namespace

int create_sdram_ctl_unit(Sdram_ctl& u, const char* chip_prefix)
{
    u.prefix = std::string(chip_prefix ? chip_prefix : "") + "dc.";
    auto word = [&](const char* name, STATE_TYPE kind, int width, uint32_t* w) {
        u.states.emplace_back(new State((u.prefix + name).c_str(), kind, width, w));
    };
    u.reset = add_idle_line(u.lines, u.prefix + "reset", 1, 0, Delay::DEFAULT_NONE);
    word("odd_cycle", SIGNAL, 1, &u.odd_cycle);
    word("sdram_type", REGISTER, 3, &u.sdram_type);
    word("bank_width", MODEL_ARTIFACT, 32, &u.bank_width);
    word("row_width", MODEL_ARTIFACT, 32, &u.row_width);
    word("col_width", MODEL_ARTIFACT, 32, &u.col_width);
    word("max_burst_size", REGISTER, 4, &u.max_burst_size);
    word("T_rp_param", REGISTER, 10, &u.T_rp_param);
    word("T_rcd_param", REGISTER, 10, &u.T_rcd_param);
    word("T_rmax_param", REGISTER, 10, &u.T_rmax_param);
    word("T_rrd_param", REGISTER, 10, &u.T_rrd_param);
    word("T_cl_param", REGISTER, 10, &u.T_cl_param);
    word("T_rmin_param", REGISTER, 10, &u.T_rmin_param);
    word("T_dqm_param", REGISTER, 10, &u.T_dqm_param);
    u.sdram_data_bus = std::make_unique<Data>(u.prefix.c_str(), "sdram_data_bus", 64);
    u.sdram_data_bus_copy = std::make_unique<Data>(u.prefix.c_str(), "sdram_data_bus_copy", 64);
    for (const Line_spec& l : sdram_lines)
        u.idle_defaults.lines.push_back(add_idle_line(u.lines, u.prefix + l.name, l.width, l.idle));
    // The first line: room for references, as the idle controller has.
    u.accept_new_refs = u.idle_defaults.lines.front();
    word("amba.B_WAIT", SIGNAL, 1, &u.amba_B_WAIT);
    word("art.debug", MODEL_ARTIFACT, 32, &u.art_debug);
    word("art.enable", MODEL_ARTIFACT, 1, &u.art_enable);
    word("art.disable_sdram_pin_check", MODEL_ARTIFACT, 1, &u.art_disable_sdram_pin_check);
    auto queue = [&](const char* name, uint32_t depth) {
        return std::make_unique<Fifo>((u.prefix + name).c_str(), 100, static_cast<int>(depth));
    };
    u.order_queue = queue("order_queue", sim_params.sdram_order_queue_size);
    u.priority_queue = queue("priority_queue", sim_params.sdram_priority_queue_size);
    u.odd_bank_queue = queue("odd_bank_queue", sim_params.sdram_odd_bank_queue_size);
    u.even_bank_queue = queue("even_bank_queue", sim_params.sdram_even_bank_queue_size);
    u.pci_reference = queue("pci_reference", 1);
    u.current = u.order_queue.get();
    return 1;
}

void reset_sdram_ctl_unit(Chip& chip)
{
    Sdram_ctl& u = chip.dc;
    u.odd_cycle = 1;
    u.sdram_type = 7;
    reset_idle_lines(u.lines);
    // The configuration that the reset values of the control registers
    // (memctl0 0x82C9, memctl1 0x202141) give.
    u.T_rmax_param = 10000;
    u.max_burst_size = 8;
    u.T_cl_param = 2;
    u.row_width = 12;
    u.col_width = 9;
    u.T_rrd_param = 2;
    u.T_rcd_param = 2;
    u.T_rmin_param = 5;
    u.T_rp_param = 2;
    u.T_dqm_param = 2;
    u.art_enable = 1;
    u.told_unserved = false;
}

// A reference on the command bus is taken as the controller's intake would
// (its type valid this cycle) and dropped.
void sdram_state_update(Chip& chip)
{
    Chip_lines& l = chip.lines;
    if (l.cmd_type != REF_SDRAM || !chip.fbi.cmd_type_valid ||
        chip.fbi.cmd_type_valid->output() == 0)
        return;
    const Data& p = *l.cmd_bus;
    Unserved_ref r;
    r.type = REF_SDRAM;
    r.cmd = ref_get(p, ref::CMD);
    r.fbox = ref_get(p, ref::FBOX_ADDR);
    r.ctx = ref_get(p, ref::CTX);
    r.address = sdram_ref_addr(p);
    r.tag = ref_tag_index(p);
    drop_unserved_reference(chip, "The SDRAM controller is", chip.dc.told_unserved, r);
}

// The controller's lines and the SDRAM transfer buses it drives hold their
// kernel defaults (idle_defaults): nobody moves data.
void sdram_cycle(Chip&) {}
