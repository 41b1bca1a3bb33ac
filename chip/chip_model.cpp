/*
 * Builds a chip's model out of its units, connects and resets them, samples bus bandwidth, and
 * carries out the init and mem_init commands. mem_init gives a chip its memories; init then has
 * each chip run init_model, which creates units and lines and passes each unit pointers to what
 * its neighbours own, and resets it. Because units are wired through raw pointers, the order in
 * init_model matters: a pointer can be copied only after its object exists, while a few units get
 * the address of a slot that is filled later.
 */
#include "chip/chip_model.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <utility>

#include "chip/base/sim_params.h"
#include "chip/chip.h"
#include "chip/refs/meta_tag.h"
#include "console/console.h"
#include "core/core_model.h"
#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace {

// The kernel's collecting lists: what was created since the last take-over.
void take_lists(Delay_list delays[3], Bus* buses[3])
{
    // The collecting lists are global, so the lines and buses of one chip must be taken before the
    // next chip creates its own; otherwise they would end up with the wrong chip. The bus heads
    // are copied and then cleared, which leaves an empty list for the next owner.
    delays[CLK_CORE].take(Delay::delay_list_fbox_clk);
    delays[CLK_FBUS].take(Delay::delay_list_fbus_clk);
    delays[CLK_PCI].take(Delay::delay_list_pci_clk);
    buses[CLK_CORE] = Bus::bus_list_fbox_clk;
    buses[CLK_FBUS] = Bus::bus_list_fbus_clk;
    buses[CLK_PCI] = Bus::bus_list_pci_clk;
    Bus::bus_list_fbox_clk = Bus::bus_list_fbus_clk = Bus::bus_list_pci_clk = nullptr;
}

std::unique_ptr<Delay> core_line(const std::string& prefix, const char* name, int width)
{
    return std::make_unique<Delay>((prefix + name).c_str(), width, 1, Delay::CLK_FBOX, Delay::MODE_CHECKED);
}

void create_chip_lines(Chip& chip)
{
    Chip_lines& l = chip.lines;
    const std::string p = chip.prefix();
    auto signal = [&](const char* name, int width, uint32_t* word) {
        l.states.emplace_back(new State((p + name).c_str(), SIGNAL, width, word));
    };
    l.sbus_pull_data = core_line(p, "sbus_pull_data", 32);
    l.sbus_pull_addr = core_line(p, "sbus_pull_addr", 5);
    l.sbus_pull_id = core_line(p, "sbus_pull_id", 4);
    l.sbus_push_data = core_line(p, "sbus_push_data", 32);
    signal("sbus_push_data_copy", 32, &l.sbus_push_data_copy);
    l.sbus_push_addr = core_line(p, "sbus_push_addr", 5);
    l.sbus_push_id = core_line(p, "sbus_push_id", 4);
    l.sdram_pull_data = core_line(p, "sdram_pull_data", 32);
    l.fbi_sdram_pull_data = core_line(p, "fbi_sdram_pull_data", 32);
    l.sdram_pull_addr = core_line(p, "sdram_pull_addr", 8);
    l.sdram_pull_id = core_line(p, "sdram_pull_id", 3);
    l.sdram_push_data = core_line(p, "sdram_push_data", 32);
    l.sdram_push_addr = core_line(p, "sdram_push_addr", 8);
    l.flash_mac_data = std::make_unique<Bus>();
    l.flash_mac_data->init((p + "flash_mac_data").c_str(), Bus::CLK_FBOX, 32);
    // The bus is initialised first, since the client names it in its own init.
    l.flash_mac_chip_client = std::make_unique<Bus_client>();
    l.flash_mac_chip_client->init((p + "flash_mac_chip_client").c_str(), (p + "flash_mac_data").c_str(), 0);
    l.sdram_push_id = core_line(p, "sdram_push_id", 3);
    l.atu_cbus_to_fbi = core_line(p, "atu_cbus_to_fbi", 32);
    l.atu_latch_sbus_pull_data = core_line(p, "atu_latch_sbus_pull_data", 1);
    l.atu_send_sbus_push_data = core_line(p, "atu_send_sbus_push_data", 1);
    l.atu_send_cbus_data = core_line(p, "atu_send_cbus_data", 1);
    l.atu_latch_sbus_push_data = core_line(p, "atu_latch_sbus_push_data", 1);
    signal("amba", 32, &l.amba);
    l.cmd_bus = std::make_unique<Data>(p.c_str(), "cmd_bus", 100);
    signal("cmd_type", 3, &l.cmd_type);
    l.sram.init((p + "sram").c_str());
    l.sdram.init((p + "sdram").c_str());
    l.flash.init((p + "flash").c_str());
    // The other three memories are required or created by init before the model is built; the MAC
    // memory is optional, so its view is bound only when mem_init made one.
    if (chip.mac_mem)
        l.mac.init((p + "mac").c_str());
    signal("PCI__IDSEL", 1, &l.PCI__IDSEL);
    signal("PCI_CFN", 2, &l.PCI_CFN);
    signal("RESET_OUT", 1, &l.RESET_OUT);
    signal("fast_rx1", 1, &l.fast_rx1);
    signal("fast_rx2", 1, &l.fast_rx2);
    signal("sop32_xmit", 1, &l.sop32_xmit);
    signal("eop32_xmit", 1, &l.eop32_xmit);
    signal("gpio", 4, &l.gpio);
    signal("cint_l", 1, &l.cint_l);
    signal("token_in", 1, &l.token_in);
    signal("token_out", 1, &l.token_out);
}

// The bus slaves' wait outputs, on which the core (through the clock
// generator) and the AMBA transactor both wait.
void bind_bus_waits(Chip& chip, const uint32_t* (&waits)[4])
{
    // Two callers share this array layout, the clock generator's wires and the AMBA transactor's,
    // so the four places stand in one order for both.
    waits[0] = periph_bus_wait(chip.z);
    waits[1] = &chip.p.B_WAIT;
    waits[2] = sdram_bus_wait(chip.dc);
    waits[3] = sram_bus_wait(chip.sc);
}

// The PCI unit's neighbours: what it reads of the core's bus, the command
// bus and the SDRAM controller, the pins and resets it drives.
void bind_pci_wires(Chip& chip)
{
    Pci_wires w;
    w.core_bus = &chip.core.c;
    w.b_d = &chip.art.B_D;
    w.b_d_drive = &chip.art.B_D_drive;
    w.fbox_odd_cycle = &chip.art.fbox_odd_cycle;
    w.pci_idsel = &chip.lines.PCI__IDSEL;
    w.pci_cfn = &chip.lines.PCI_CFN;
    w.reset_out = &chip.lines.RESET_OUT;
    w.board_reset_l = clock_gen_board_reset_l(chip.k);
    w.c_reset = clock_gen_core_reset(chip.k);
    w.cmd_bus = chip.lines.cmd_bus.get();
    w.cmd_type = &chip.lines.cmd_type;
    w.cmd_type_valid = chip.fbi.cmd_type_valid.get();
    const Sdram_ctl& dc = chip.dc;
    w.sdr_push_data = dc.pci_push_data_r;
    w.sdr_data_push = dc.pci_data_push_h;
    w.sdr_req_taken = dc.pci_req_taken_h;
    w.sdr_par_err = dc.pci_par_err_h;
    w.sdr_push_ctx = dc.pci_push_ctx_h;
    w.sdr_pull_ctx = dc.pci_pull_ctx_h;
    // The line number is also the index into the held resets that give_back_reset_lines walks: 0
    // to 5 for the microengines, 6 for the FBI, 7 for SRAM and 8 for SDRAM.
    for (int n = 0; n < 6; ++n)
        w.reset_lines[n] = chip.fbox_reset_line(n);
    w.reset_lines[6] = chip.fbi.fbi_reset.get();
    w.reset_lines[7] = chip.sc.reset;
    w.reset_lines[8] = chip.dc.reset;
    Core_bus_if& p = chip.p;
    w.sdr_req = p.c__sdr_req_h.get();
    w.sdr_pull_data = p.c__sdr_pull_data_r.get();
    w.rd_wr = p.c__rd_wr_l.get();
    w.cmd_addr = p.c__cmd_addr_h.get();
    w.sdr_req_ctx = p.c__sdr_req_ctx_h.get();
    w.sdr_byte_mask = p.c__sdr_byte_mask_r.get();
    w.sdone_fbox = p.pci_sdone_fbox.get();
    w.sdone_ctx = p.pci_sdone_ctx.get();
    w.b_wait = &p.B_WAIT;
    connect_pci_unit(chip.pci, w);
}

// The AMBA transactor's neighbours.
void bind_amba_wires(Chip& chip)
{
    Amba_wires& w = chip.ax.wires;
    w.odd_cycle = fbi_odd_cycle_word(chip.fbi);
    bind_bus_waits(chip, w.bus_wait);
    w.c_reset = clock_gen_core_reset(chip.k);
    w.fiq = periph_fiq_to_core(chip.z);
    w.irq = periph_irq_to_core(chip.z);
    w.core_bus = &chip.core.c;
    w.b_d = &chip.art.B_D;
    w.b_d_drive = &chip.art.B_D_drive;
    w.chip_name = chip.name();
}

// The microengines' neighbours and their chip.
Fbox_wires fbox_wires_of(Chip& chip)
{
    Fbox_wires w;
    w.chip_name = chip.name();
    w.chip_prefix = chip.prefix();
    w.ctx_mask = &chip.art.ctx_mask;
    w.disable_codegen_checks = &chip.art.disable_codegen_checks;
    w.sram_enable = sram_enable_word(chip.sc);
    w.sdram_enable = sdram_enable_word(chip.dc);
    w.fbi_enable = fbi_enable_word(chip.fbi);
    w.pci_enable = &chip.p.art_enable;
    w.sdram_ctl = sdram_ctl_word(chip.dc);
    w.flash_16 = sram_flash_16_word(chip.sc);
    // The microengines are created before create_chip_lines makes the command bus, so they get the
    // address of the owning pointer, which is still null at that time, and not the bus itself. The
    // views below are likewise handed over by address before they are bound.
    w.cmd_bus = &chip.lines.cmd_bus;
    w.cmd_bus_writes = &chip.lines.cmd_bus_writes;
    w.cmd_type = &chip.lines.cmd_type;
    w.sram_view = &chip.lines.sram;
    w.sdram_view = &chip.lines.sdram;
    w.flash_view = &chip.lines.flash;
    w.mac_view = &chip.lines.mac;
    w.scratch_view = fbi_scratch_view(chip.fbi);
    w.tfifo_view = fbi_tfifo_view(chip.fbi);
    w.engines = chip.fboxes;
    w.rest_group = &chip.fbox_rest;
    return w;
}

// The partner chip of a "/fbus=" or "/rdybus=" prefix, and whether this
// chip owns that bus. An unset prefix becomes the empty one (the board's
// shared buses).
void resolve_partner(Chip& chip, std::optional<std::string>& prefix, bool* own, Chip** owner,
                     const char* message)
{
    // The own flag and the owner stay untouched for an unset prefix, so create_own_zerav makes no
    // buses for it and the clients are named onto unprefixed buses.
    if (!prefix) {
        prefix = std::string();
        return;
    }
    // A chip that names its own prefix becomes the owner, and create_own_zerav makes the buses
    // under that prefix.
    if (*prefix == chip.prefix())
        *own = true;
    if (!prefix->empty())
        *owner = find_chip(prefix->c_str());
    else
        sim_error(message, chip.prefix(), prefix->c_str());
}

// Makes buses and copy signals only for the halves this chip owns. A chip that refers to a partner
// creates nothing here; its clients attach by name to the partner's buses.
void create_own_zerav(Chip& chip, bool fbus, bool rdybus)
{
    Chip_zerav& z = chip.zerav;
    const std::string p = chip.prefix();
    auto bus = [&](const char* name, int width) {
        z.buses.push_back(std::make_unique<Bus>());
        z.buses.back()->init((p + name).c_str(), Bus::CLK_FBUS, width);
    };
    auto signal = [&](const char* name, int width, uint32_t* word) {
        z.states.emplace_back(new State((p + name).c_str(), SIGNAL, width, word));
    };
    if (fbus) {
        bus("fdat_lo", 32);
        bus("fdat_hi", 32);
        bus("fbe_lo_l", 4);
        bus("fbe_hi_l", 4);
        bus("sop", 1);
        bus("eop", 1);
        bus("rxfail", 1);
        bus("token", 2);
        bus("fps", 3);
        bus("portctl_l", 4);
        bus("txasis", 1);
        // The receive fail line of a bus switch's master link: the switch
        // creates the other buses of its side of the link and only adds
        // its client to this one, which belongs to the chip that owns the
        // ZE Rav (the switch keeps it at 0 while nothing else drives it).
        bus("xsw.rxfail", 1);
        signal("fbe_cp", 8, &z.fbe_cp);
        z.fdat_cp = std::make_unique<Data>(p.c_str(), "fdat_cp", 64);
        signal("eop_cp", 1, &z.eop_cp);
        signal("sop_cp", 1, &z.sop_cp);
        signal("rxfail_cp", 1, &z.rxfail_cp);
        signal("rdyctl_l_cp", 5, &z.rdyctl_l_cp);
    }
    if (rdybus) {
        bus("rdybus", 8);
        bus("rdyctl_l", 4);
        bus("rdyctl_4_l", 1);
        signal("rdybus_cp", 8, &z.rdybus_cp);
        signal("rdyctl_3_0_cp", 4, &z.rdyctl_3_0_cp);
        signal("rdyctl_4_cp", 1, &z.rdyctl_4_cp);
    }
}

void attach_zerav_clients(Chip& chip)
{
    struct Client_spec {
        Chip_zerav_client which;
        const char* client;
        const char* bus;
        bool ready_bus;
    };
    // The ready_bus column picks which partner prefix the bus name gets. Each row is stored under
    // its enum value, so the rows need not follow the enum's order, but each value needs one row.
    static const Client_spec clients[ZC_COUNT] = {
        {ZC_FDAT_LO, "fdat_lo_client_chip", "fdat_lo", false},
        {ZC_FDAT_HI, "fdat_hi_client_chip", "fdat_hi", false},
        {ZC_FBE_LO_L, "fbe_lo_l_client_chip", "fbe_lo_l", false},
        {ZC_FBE_HI_L, "fbe_hi_l_client_chip", "fbe_hi_l", false},
        {ZC_SOP, "sop_client_chip", "sop", false},
        {ZC_EOP, "eop_client_chip", "eop", false},
        {ZC_RXFAIL, "rxfail_client_chip", "rxfail", false},
        {ZC_TOKEN, "token_client_chip", "token", false},
        {ZC_RDYBUS, "rdybus_client_chip", "rdybus", true},
        {ZC_RDYCTL, "rdyctl_client_chip", "rdyctl_l", true},
        {ZC_RDYCTL_4, "rdyctl_4_client_chip", "rdyctl_4_l", true},
        {ZC_FPS, "fps_client_chip", "fps", false},
        {ZC_PORTCTL_L, "portctl_l_client_chip", "portctl_l", false},
        {ZC_TXASIS, "txasis_client_chip", "txasis", false},
    };
    const std::string p = chip.prefix();
    const std::string fbus = chip.fbus_prefix().value_or("");
    const std::string rdy = chip.rdybus_prefix().value_or("");
    for (const Client_spec& s : clients) {
        auto c = std::make_unique<Bus_client>();
        // A chip "c1." whose fbus prefix is "c0." gets the client "c1.sop_client_chip" on the bus
        // "c0.sop"; with an empty prefix the bus is plain "sop".
        c->init((p + s.client).c_str(), ((s.ready_bus ? rdy : fbus) + s.bus).c_str(), 0);
        // The ZE Rav step drives or releases each pin in every cycle.
        c->may_hold = true;
        chip.zerav_clients[s.which] = std::move(c);
    }
}

// The FBI's neighbours: the chip's command bus and transfer lines, the
// microengines' command requests and pending tags, the memory
// controllers' room for references.
void bind_fbi_wires(Chip& chip)
{
    Chip_lines& l = chip.lines;
    Fbi_wires w;
    w.cmd_bus = l.cmd_bus.get();
    w.cmd_type = &l.cmd_type;
    w.atu_cbus_to_fbi = l.atu_cbus_to_fbi.get();
    w.sbus_pull_data = l.sbus_pull_data.get();
    w.sbus_pull_addr = l.sbus_pull_addr.get();
    w.sbus_pull_id = l.sbus_pull_id.get();
    w.sbus_push_data = l.sbus_push_data.get();
    w.sbus_push_addr = l.sbus_push_addr.get();
    w.sbus_push_id = l.sbus_push_id.get();
    w.fbi_sdram_pull_data = l.fbi_sdram_pull_data.get();
    w.sdram_pull_addr = l.sdram_pull_addr.get();
    w.sdram_push_addr = l.sdram_push_addr.get();
    w.sdram_push_data = l.sdram_push_data.get();
    w.sdram_push_id = l.sdram_push_id.get();
    w.atu_latch_sbus_pull_data = l.atu_latch_sbus_pull_data.get();
    w.atu_send_cbus_data = l.atu_send_cbus_data.get();
    w.atu_latch_sbus_push_data = l.atu_latch_sbus_push_data.get();
    w.atu_send_sbus_push_data = l.atu_send_sbus_push_data.get();
    w.gpio = &l.gpio;
    w.core_lines = &chip.delay_lists[CLK_CORE];
    w.fbus_lines = &chip.delay_lists[CLK_FBUS];
    w.pci_enable = pci_enable_word(chip.pci);
    w.chip_name = chip.name();
    // Turns the signal's mask into its bit number, as 0x8 would give 3. The mask must not be zero,
    // for which this builtin's result is undefined.
    w.inter_thread_slot = __builtin_ctz(SIG_INTER_THREAD);
    Delay* cmd_req[FBI_FBOXES] = {};
    for (int n = 0; n < FBI_FBOXES; ++n) {
        Fbox& f = chip.fboxes[n];
        // A microengine without a chip counts as absent, and its command request stays null in the
        // array passed to connect_fbi_unit.
        w.fbox_present[n] = f.chip != nullptr;
        if (!f.chip)
            continue;
        cmd_req[n] = f.cmd_req.get();
        for (int ctx = 0; ctx < 4; ++ctx)
            w.pending_meta_tags[n][ctx] = fbox_pending_meta_tags(f, ctx);
    }
    connect_fbi_unit(chip.fbi, w, cmd_req, chip.sc.accept_new_refs, chip.dc.accept_new_refs);
}

// The ZE Rav side's neighbours: the FBI's lines, FIFOs and CSR words it
// works with, the chip's signals and pin clients.
void bind_fbus_wires(Chip& chip)
{
    Fbi_unit& u = chip.fbi;
    Fbus_wires w;
    // The place in this array is the FH_ index under which the FBI's bus side finds the line, so
    // the order must match that enumeration; a swap would still compile and connect the wrong
    // lines.
    Delay* const held[FH_COUNT] = {
        u.fboxclk_csr_write_done.get(),
        u.fboxclk_rx_rdy_avail.get(),
        u.fboxclk_inc_rx_ready_count.get(),
        u.fboxclk_tx_rdy_avail.get(),
        u.fboxclk_sendq_full.get(),
        u.fboxclk_cint.get(),
        u.fboxclk_update_xmit_outptr.get(),
        u.fboxclk_clear_tfifo_valid.get(),
        u.fboxclk_clear_rec_req_valid.get(),
        u.fboxclk_rec_ctl_we.get(),
        u.fboxclk_inc_collection_count.get(),
        u.fboxclk_fast_rdy_bits.get(),
        u.fboxclk_mode_master.get(),
        u.fboxclk_flowctl_mask_valid.get(),
        u.fboxclk_valid_rdybits.get(),
        u.fboxclk_sample_collection_count.get(),
        u.fboxclk_push_getq.get(),
    };
    std::copy(std::begin(held), std::end(held), w.held);
    w.tfifo = u.tfifo.get();
    w.rfifo = u.rfifo.get();
    w.rec_req = u.rec_req.get();
    w.rec_req_mtag = u.rec_req_mtag.get();
    w.csr_data = &u.fbus_csr_data;
    w.csr_addr = &u.fbus_csr_addr;
    w.fbi_reset = u.fbi_reset.get();
    w.release_version = &u.art.release_version;
    w.debug = &u.art.debug;
    w.resets_connected_to_reset_csr = &chip.art.resets_connected_to_reset_csr;
    Chip_lines& l = chip.lines;
    w.gpio = &l.gpio;
    w.sop32_xmit = &l.sop32_xmit;
    w.eop32_xmit = &l.eop32_xmit;
    w.fast_rx1 = &l.fast_rx1;
    w.fast_rx2 = &l.fast_rx2;
    w.cint_l = &l.cint_l;
    w.token_in = &l.token_in;
    w.token_out = &l.token_out;
    // Copies raw pointers, so attach_zerav_clients has to run before this.
    for (int c = 0; c < ZC_COUNT; ++c)
        w.pins[c] = chip.zerav_clients[c].get();
    w.fbus_lines = &chip.delay_lists[CLK_FBUS];
    connect_fbus(u.fbus, w);
}

Statistic* named_stat(std::unique_ptr<Statistic>& slot, const std::string& prefix, const char* name,
                      const char* title, const char* chip_name, int buckets, int width)
{
    // The title is a format with one %s for the chip's name; a result longer than the buffer is
    // cut short.
    char text[256];
    std::snprintf(text, sizeof text, title, chip_name);
    slot = std::make_unique<Statistic>((prefix + name).c_str(), text, "fbox cycles", buckets, 0, width);
    return slot.get();
}

// The SRAM data buses: the SRAM controller's (0..15) or the FBI's (16..31)
// transfers, in the push (->) or pull (<-) direction.
void name_sbus_buckets(Statistic* s, const char* arrow)
{
    char text[64];
    // Each side takes 16 buckets: 0 to 5 data for a microengine, 6 for the FBI, 8 to 13 CSR data,
    // 15 no transfer. Bucket 27 is 16 + 8 + 3, CSR data of Fbox 3 on the FBI side. Numbers 7 and
    // 14 of a side get no name.
    for (int side = 0; side < 2; ++side) {
        const char* unit = side ? "FBI" : "SRAM";
        const int base = side * 16;
        for (int f = 0; f < 6; ++f) {
            std::snprintf(text, sizeof text, "%s %s Fbox %d data", unit, arrow, f);
            s->define_bucket_name(base + f, text);
            std::snprintf(text, sizeof text, "%s %s Fbox %d CSR data", unit, arrow, f);
            s->define_bucket_name(base + 8 + f, text);
        }
        std::snprintf(text, sizeof text, "%s %s FBI data", unit, arrow);
        s->define_bucket_name(base + 6, text);
        std::snprintf(text, sizeof text, "%s %s no xfer", unit, arrow);
        s->define_bucket_name(base + 15, text);
    }
}

void name_sdram_buckets(Statistic* s, const char* arrow, const char* fifo)
{
    char text[64];
    // Buckets are the transfer identifiers themselves, 7 being the value an idle SDRAM identifier
    // line carries by default.
    for (int f = 0; f < 6; ++f) {
        std::snprintf(text, sizeof text, "SDRAM %s Fbox %d data", arrow, f);
        s->define_bucket_name(f, text);
    }
    std::snprintf(text, sizeof text, "SDRAM %s %s data", arrow, fifo);
    s->define_bucket_name(6, text);
    std::snprintf(text, sizeof text, "SDRAM %s no xfer", arrow);
    s->define_bucket_name(7, text);
}

// The value most recently driven into a one-cycle line, as the bus carries
// it in this cycle.
uint32_t last_driven(const Delay* d)
{
    if (!d || !d->valid())
        return 0;
    // A quiet line holds its default in every stage.
    if (d->quiet())
        return d->default_value();
    // write_pos is where the next value goes, so the newest is one place behind it. Adding
    // stage_count first keeps the sum from going below zero: with two stages and write_pos 0 the
    // stage read is 1.
    return d->stages[(d->write_pos + d->stage_count - 1) % d->stage_count];
}

}  // namespace

namespace {

// The samples of one cycle; phase is the SRAM controller's odd cycle: the
// SRAM data buses alternate between the controller and the FBI with it.
void add_bandwidth_samples(Bandwidth_stats& b, const uint32_t* v, uint32_t phase, int32_t n)
{
    // In one cycle the push and pull buses are counted for opposite sides. With phase 1 a push
    // identifier of 3 lands in bucket 19, on the FBI side, while a pull identifier of 3 stays in
    // bucket 3, on the SRAM side.
    const int32_t push = static_cast<int32_t>(v[1]);
    const int32_t pull = static_cast<int32_t>(v[2]);
    b.cmd_bus_bandwidth->add_samples(static_cast<int32_t>(v[0]), n);
    b.sbus_push_bandwidth->add_samples(phase ? push + 16 : push, n);
    b.sbus_pull_bandwidth->add_samples(phase ? pull : pull + 16, n);
    b.sdram_push_data_bandwidth->add_samples(static_cast<int32_t>(v[3]), n);
    b.sdram_pull_data_bandwidth->add_samples(static_cast<int32_t>(v[4]), n);
}

// The run's cycles into the statistics, the last cycle's phase last.
void flush_bandwidth_run(void* owner)
{
    Bandwidth_stats& b = static_cast<Chip*>(owner)->stat;
    // run_cycles is indexed by phase. With counts 3 and 4 and last phase 1, three samples go in
    // with phase 0 and then four with phase 1. The order within the run is lost, except that the
    // last cycle's phase is added last.
    const int32_t first = b.run_cycles[b.run_last_phase ^ 1];
    const int32_t last = b.run_cycles[b.run_last_phase];
    if (!first && !last)
        return;
    // Cleared before the samples are added, so a flush entered again in the meantime would find
    // nothing left to count.
    b.run_cycles[0] = b.run_cycles[1] = 0;
    add_bandwidth_samples(b, b.run_values, b.run_last_phase ^ 1, first);
    add_bandwidth_samples(b, b.run_values, b.run_last_phase, last);
}

// A bus whose samples hold while its list wakes no line: a quiet line of
// the chip's core list, or none (it samples 0).
bool holds(const Chip& chip, const Delay* d)
{
    // A run is tied to the wake count of the core list, so a quiet line of another list could
    // change without being noticed and does not qualify.
    return !d || !d->valid() || (d->quiet() && d->list() == &chip.delay_lists[CLK_CORE]);
}

}  // namespace

// ---- bandwidth statistics ----

int create_bandwidth_stats(Chip& chip, const char* chip_prefix)
{
    Bandwidth_stats& b = chip.stat;
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "stat.";
    const char* n = chip.name();
    Statistic* s = named_stat(b.cmd_bus_bandwidth, p, "cmd_bus_bandwidth",
                              "Reference Packet Bandwidth Distribution for chip \"%s\" ", n, 8, 1);
    const char* const cmd_names[8] = {"no refs",  "SDRAM refs", "SRAM refs", "SRAM_CSR refs",
                                      "PCI refs", nullptr,      "FBI refs",  "Scratch-Pad refs"};
    for (int i = 0; i < 8; ++i)
        if (cmd_names[i])
            s->define_bucket_name(i, cmd_names[i]);
    s = named_stat(b.sbus_push_bandwidth, p, "sbus_push_bandwidth",
                   "SRAM data push bus bandwidth distribution for chip \"%s\" ", n, 32, 1);
    name_sbus_buckets(s, "->");
    s = named_stat(b.sbus_pull_bandwidth, p, "sbus_pull_bandwidth",
                   "SRAM data pull bus bandwidth distribution for chip \"%s\" ", n, 32, 1);
    name_sbus_buckets(s, "<-");
    s = named_stat(b.sdram_push_data_bandwidth, p, "sdram_push_data_bandwidth",
                   "SDRAM push data bus bandwidth distribution for chip \"%s\" ", n, 8, 1);
    name_sdram_buckets(s, "->", "T-fifo");
    s = named_stat(b.sdram_pull_data_bandwidth, p, "sdram_pull_data_bandwidth",
                   "SDRAM pull data bus bandwidth distribution for chip \"%s\" ", n, 8, 1);
    name_sdram_buckets(s, "<-", "R-fifo");
    named_stat(b.thread_start_spacing, p, "thread_start_spacing",
               "Thread start time spacing for chip \"%s\" ", n, 200, 20);
    // A reader of these five must first get the cycles still counted in a run, so each has the
    // flush as its read hook. thread_start_spacing is not part of a run and gets none.
    for (Statistic* t : {b.cmd_bus_bandwidth.get(), b.sbus_push_bandwidth.get(), b.sbus_pull_bandwidth.get(),
                         b.sdram_push_data_bandwidth.get(), b.sdram_pull_data_bandwidth.get()})
        if (t)
            t->set_read_hook(flush_bandwidth_run, &chip);
    b.run = false;
    b.run_cycles[0] = b.run_cycles[1] = 0;
    return 1;
}

namespace {

void sample_bandwidth_full(Chip& chip, uint32_t phase);

}  // namespace

// The chip's cycle counts a cycle of a quiet run itself (its inline step
// asks first): a cycle that comes here is sampled in full.
void sample_bandwidth(Chip& chip)
{
    sample_bandwidth_full(chip, chip.sc.odd_cycle ? 1 : 0);
}

namespace {

// Apart, so that a cycle of a run does not pay for its register saves.
[[gnu::noinline]] void sample_bandwidth_full(Chip& chip, uint32_t phase)
{
    Bandwidth_stats& b = chip.stat;
    Chip_lines& l = chip.lines;
    // The run's cycles came before this one, so they go into the statistics before this cycle's
    // sample.
    if (b.run) {
        b.run = false;
        if (b.run_cycles[0] | b.run_cycles[1])
            flush_bandwidth_run(&chip);
    }
    // add_bandwidth_samples reads run_values by these positions: command type, SRAM push, SRAM
    // pull, SDRAM push, SDRAM pull. Both places must change together.
    const uint32_t v[5] = {l.cmd_type, last_driven(l.sbus_push_id.get()), last_driven(l.sbus_pull_id.get()),
                           last_driven(l.sdram_push_id.get()), last_driven(l.sdram_pull_id.get())};
    const int32_t push = static_cast<int32_t>(v[1]);
    const int32_t pull = static_cast<int32_t>(v[2]);
    b.cmd_bus_bandwidth->add_sample(static_cast<int32_t>(v[0]));
    b.sbus_push_bandwidth->add_sample(phase ? push + 16 : push);
    b.sbus_pull_bandwidth->add_sample(phase ? pull : pull + 16);
    b.sdram_push_data_bandwidth->add_sample(static_cast<int32_t>(v[3]));
    b.sdram_pull_data_bandwidth->add_sample(static_cast<int32_t>(v[4]));
    // Nothing on the buses moves until a line of the list wakes.
    if (bandwidth_sample_runs && holds(chip, l.sbus_push_id.get()) && holds(chip, l.sbus_pull_id.get()) &&
        holds(chip, l.sdram_push_id.get()) && holds(chip, l.sdram_pull_id.get())) {
        // Starts a run with this cycle's values; the cycle itself is already counted above, so
        // run_cycles stays zero until later cycles are added. The wake count is kept so that a
        // line waking on the core list shows that the values may be stale.
        b.run = true;
        std::copy(v, v + 5, b.run_values);
        b.run_wakes = chip.delay_lists[CLK_CORE].wake_count();
    }
}

}  // namespace

// ---- model construction and reset ----

void declare_chip_line_defaults(Chip& chip)
{
    Chip_lines& l = chip.lines;
    // Defaults at the start of the cycle, which the units' drives override.
    const std::pair<Delay*, uint32_t> first[] = {
        {l.sbus_push_addr.get(), 0},
        {l.sbus_push_data.get(), 0},
        {l.sbus_pull_addr.get(), 0},
        {l.atu_cbus_to_fbi.get(), 0},
        {l.sbus_pull_id.get(), 15},
        {l.sbus_push_id.get(), 15},
        {chip.p.pci_sdone_fbox.get(), 7},
        {chip.p.pci_sdone_ctx.get(), 0},
        {chip.p.c__cmd_addr_h.get(), 0},
        {chip.p.c__rd_wr_l.get(), 0},
        {chip.p.c__sdr_byte_mask_r.get(), 0},
        {chip.p.c__sdr_pull_data_r.get(), 0},
        {chip.p.c__sdr_req_ctx_h.get(), 0},
        {chip.p.c__sdr_req_h.get(), 0},
        // Before the microengines' second halves, which drive the pull data.
        {l.sbus_pull_data.get(), 0},
        {l.sdram_pull_data.get(), 0},
    };
    for (const auto& [d, v] : first)
        if (d)
            d->set_default(v, Delay::DEFAULT_FIRST);
    // The transfer lines that the idle SDRAM and SRAM controllers and the
    // FBI hold when nobody else drove them; the controllers' lines stop
    // with them when they are disabled.
    const std::pair<Delay*, uint32_t> sdram[] = {
        {l.sdram_pull_addr.get(), 0}, {l.sdram_pull_id.get(), 7}, {l.sdram_push_data.get(), 0},
        {l.sdram_push_addr.get(), 0}, {l.sdram_push_id.get(), 7},
    };
    // The lines also go into the controller's idle_defaults list. This appends without looking for
    // duplicates, so a second call for the same chip would list each line twice.
    for (const auto& [d, v] : sdram) {
        d->set_default(v, Delay::DEFAULT_LAST);
        chip.dc.idle_defaults.lines.push_back(d);
    }
    for (Delay* d : {l.atu_latch_sbus_pull_data.get(), l.atu_send_sbus_push_data.get(),
                     l.atu_send_cbus_data.get(), l.atu_latch_sbus_push_data.get()}) {
        d->set_default(0, Delay::DEFAULT_LAST);
        chip.sc.idle_defaults.lines.push_back(d);
    }
    // This line gets its default but is put in neither controller's list.
    l.fbi_sdram_pull_data->set_default(0, Delay::DEFAULT_LAST);
    // The microengines' command requests are driven idle as their first
    // halves start; their reset lines carry the chip's reset level unless
    // the reset wiring put the reset register there.
    chip.fbox_reset_level = chip.art.fake_reset;
    // The microengines must already be created here, with their command requests and reset inputs,
    // as neither pointer is tested.
    for (Fbox* f = fbox_list(&chip); f; f = f->next) {
        f->cmd_req->set_default(0, Delay::DEFAULT_FIRST);
        f->reset_input->set_default(chip.fbox_reset_level, Delay::DEFAULT_LAST);
    }
}

int create_chip_fbox(Chip& chip, Fbox& f, const char* name, int number)
{
    return create_fbox_unit(f, &chip, fbox_wires_of(chip), name, number);
}

namespace {

// The pin checkers of the chip's memory devices, wired to the memory
// controllers' pins, the chip's memories and the slow-port bus.
void create_pin_checkers(Chip& chip)
{
    // The checkers get addresses of the controllers' pins, not their levels at this moment. This
    // runs before create_chip_lines: slow_bus and slow_bus_client are therefore addresses of
    // owning pointers that are still null.
    const Sdram_ctl& dc = chip.dc;
    Sdram_pin_wires d;
    d.chip = &chip;
    d.odd_cycle = &dc.odd_cycle;
    d.enable = &dc.art.enable;
    d.disable_pin_check = &dc.art.disable_sdram_pin_check;
    d.address = &dc.address;
    d.ras_l = &dc.ras_l;
    d.cas_l = &dc.cas_l;
    d.we_l = &dc.we_l;
    d.dqm = &dc.dqm;
    d.data_bus = dc.sdram_data_bus.get();
    d.valid_data = &dc.p_pins.valid_data;
    d.rd = &dc.p_pins.rd;
    d.wr = &dc.p_pins.wr;
    d.rmw = &dc.p_pins.rmw;
    d.amba_ref = &dc.p_pins.amba_ref;
    d.burst_tag_index = &dc.p_pins.burst_tag_index;
    d.mem = &chip.sdram_mem;
    d.timing_initialized = &chip.art.sdram_timing_initialized;
    chip.sdram_timing = std::make_unique<Sdram_Timing>(&d);

    Sram_ctl& sc = chip.sc;
    Sram_pin_wires s;
    s.chip = &chip;
    s.odd_cycle = &sc.odd_cycle;
    s.enable = &sc.art.enable;
    s.flash_16 = &sc.flash_16;
    s.address = &sc.address;
    s.slow_en_l = &sc.slow_en_l;
    s.hi_en_l = &sc.hi_en_l;
    s.lo_en_l = &sc.lo_en_l;
    s.we_l = &sc.we_l;
    s.ce_l = &sc.ce_l;
    s.soe_l = &sc.soe_l;
    s.slow_rd_l = &sc.slow_rd_l;
    s.slow_we_l = &sc.slow_we_l;
    s.mce_l = &sc.mce_l;
    s.data_bus = &sc.sram_data_bus;
    s.cmd_pipe_ref = &sc.art.cmd_pipe_ref;
    s.sram_mem = &chip.sram_mem;
    s.flash_mem = &chip.flash_mem;
    s.mac_mem = &chip.mac_mem;
    s.slow_bus = &chip.lines.flash_mac_data;
    s.slow_bus_client = &chip.lines.flash_mac_chip_client;
    chip.sram_timing = std::make_unique<Sram_Timing>(s);
    // The flag tells the two slow-port checkers apart, true for flash and false for the MAC; both
    // are wired alike.
    chip.flash_timing = std::make_unique<Slowport_Timing>(true, s);
    chip.mac_timing = std::make_unique<Slowport_Timing>(false, s);
}

// The SRAM controller's wires: the chip's command bus, the SRAM transfer
// buses, the AMBA transactor's strobes, the core's bus, the SRAM memory
// and the microengines' owners. Bound once the chip's lines exist.
void bind_sram_wires(Chip& chip)
{
    // Copies the raw pointers of lines and of the FBI's cmd_type_valid, so both create_chip_lines
    // and create_fbi_unit must have run; called earlier, it would store nulls.
    Chip_lines& l = chip.lines;
    Sram_wires& w = chip.sc.wires;
    w.cmd_bus = l.cmd_bus.get();
    w.cmd_type = &l.cmd_type;
    w.cmd_type_valid = chip.fbi.cmd_type_valid.get();
    w.sbus_pull_data = l.sbus_pull_data.get();
    w.sbus_pull_addr = l.sbus_pull_addr.get();
    w.sbus_pull_id = l.sbus_pull_id.get();
    w.sbus_push_data = l.sbus_push_data.get();
    w.sbus_push_addr = l.sbus_push_addr.get();
    w.sbus_push_id = l.sbus_push_id.get();
    w.atu_latch_sbus_pull_data = l.atu_latch_sbus_pull_data.get();
    w.atu_latch_sbus_push_data = l.atu_latch_sbus_push_data.get();
    w.atu_send_sbus_push_data = l.atu_send_sbus_push_data.get();
    w.atu_send_cbus_data = l.atu_send_cbus_data.get();
    w.atu_cbus_to_fbi = l.atu_cbus_to_fbi.get();
    w.core_bus = &chip.core.c;
    w.b_d = &chip.art.B_D;
    w.b_d_drive = &chip.art.B_D_drive;
    w.mem = &chip.sram_mem;
    w.core_lines = &chip.delay_lists[CLK_CORE];
    w.bus_watch = &chip.core_bus_watch;
    for (int n = 0; n < Sram_wires::FBOXES; ++n)
        w.fbox_owner[n] = fbox_owner_word(chip.fboxes[n]);
    w.chip_prefix = chip.prefix();
}

// The SDRAM controller's wires: the chip's command bus, the SDRAM transfer
// buses, the PCI side's request lines, the core's bus and the SDRAM
// memory. Bound once the chip's lines exist.
void bind_sdram_wires(Chip& chip)
{
    Chip_lines& l = chip.lines;
    const Core_bus_if& p = chip.p;
    Sdram_wires& w = chip.dc.wires;
    w.cmd_bus = l.cmd_bus.get();
    w.cmd_bus_writes = &l.cmd_bus_writes;
    w.cmd_type = &l.cmd_type;
    w.cmd_type_valid = chip.fbi.cmd_type_valid.get();
    w.sdram_pull_data = l.sdram_pull_data.get();
    w.fbi_sdram_pull_data = l.fbi_sdram_pull_data.get();
    w.sdram_pull_addr = l.sdram_pull_addr.get();
    w.sdram_pull_id = l.sdram_pull_id.get();
    w.sdram_push_data = l.sdram_push_data.get();
    w.sdram_push_addr = l.sdram_push_addr.get();
    w.sdram_push_id = l.sdram_push_id.get();
    // These come from the core bus interface, which create_core_bus_if must have filled before.
    w.pci_cmd_addr = p.c__cmd_addr_h.get();
    w.pci_rd_wr_l = p.c__rd_wr_l.get();
    w.pci_byte_mask = p.c__sdr_byte_mask_r.get();
    w.pci_pull_data = p.c__sdr_pull_data_r.get();
    w.pci_req_ctx = p.c__sdr_req_ctx_h.get();
    w.pci_req = p.c__sdr_req_h.get();
    w.core_bus = &chip.core.c;
    w.b_d = &chip.art.B_D;
    w.b_d_drive = &chip.art.B_D_drive;
    w.mem = &chip.sdram_mem;
    w.core_lines = &chip.delay_lists[CLK_CORE];
    w.bus_watch = &chip.core_bus_watch;
}

}  // namespace

void sdram_pin_device_reset(Chip& chip)
{
    if (chip.sdram_timing)
        chip.sdram_timing->reset();
}

// On false the four outputs are left unwritten, so the caller must test the result before using
// them.
bool sdram_pin_device_minimums(const Chip& chip, int32_t* t_rp, int32_t* t_rcd, int32_t* t_rrd,
                               int32_t* t_rmin)
{
    if (!chip.sdram_timing)
        return false;
    const Sdram_Timing& t = *chip.sdram_timing;
    *t_rp = t.min_rp;
    *t_rcd = t.min_rcd;
    *t_rrd = t.min_rrd;
    *t_rmin = t.min_rmin;
    return true;
}

// A chip whose init_model has not finished is treated like an unknown name, so the caller gets
// null instead of a partly connected controller.
Sdram_ctl* sdram_ctl_of_chip(const char* chip_name)
{
    Chip* chip = find_chip(chip_name);
    return chip && chip->model_built() ? &chip->dc : nullptr;
}

// Steps through the controllers of built chips: null gives the first, and each result passed back
// gives the next. With chips A, B and C of which B is not built, A's controller is followed by C's
// and then by null. A unit that belongs to no listed chip also gives null.
Sdram_ctl* sdram_ctl_after(const Sdram_ctl* unit)
{
    Chip* c = chip_list();
    if (unit) {
        while (c && &c->dc != unit)
            c = c->next();
        c = c ? c->next() : nullptr;
    }
    while (c && !c->model_built())
        c = c->next();
    return c ? &c->dc : nullptr;
}

void sram_pin_devices_reset(Chip& chip)
{
    if (chip.sram_timing)
        chip.sram_timing->reset();
    if (chip.flash_timing)
        chip.flash_timing->reset();
    if (chip.mac_timing)
        chip.mac_timing->reset();
}

// Without a flash checker the answer is 1 and the settings are dropped.
int sram_flash_device_timing(Chip& chip, uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                             uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                             uint32_t mode)
{
    if (!chip.flash_timing)
        return 1;
    return chip.flash_timing->set_flash_timing_params(latency, ce_addr_bit, ce_assert, ce_deassert,
                                                      rdwr_assert, rdwr_deassert, mode);
}

int sram_mac_device_timing(Chip& chip, uint32_t latency, uint32_t ce_assert, uint32_t ce_deassert,
                           uint32_t rdwr_assert, uint32_t rdwr_deassert, uint32_t mode, uint32_t use_rdy_pin)
{
    if (!chip.mac_timing)
        return 1;
    // The MAC settings have no ce_addr_bit; a 0 goes in the place where the flash call passes it.
    return chip.mac_timing->set_mac_timing_params(latency, 0, ce_assert, ce_deassert, rdwr_assert,
                                                  rdwr_deassert, mode, use_rdy_pin);
}

Sram_ctl* sram_ctl_of_chip(const char* chip_name)
{
    Chip* chip = find_chip(chip_name);
    return chip && chip->model_built() ? &chip->sc : nullptr;
}

// The steps depend on each other. Units come first, then the pin checkers and chip lines, then
// wiring that copies line pointers, then the ZE Rav buses, clients and FBI connections, and last
// the defaults and the take-over of the kernel's lists. A step moved ahead of what it copies would
// hand a null pointer to a unit.
int Chip::init_model()
{
    // The chip's thousands of states are carved from blocks.
    State_blocks_scope state_blocks;
    // Points into prefix_, which must not change while the units are being created.
    const char* prefix = prefix_.c_str();
    sc.chip = this;
    dc.chip = this;

    register_core_signals(core, prefix);

    static const char* const fbox_names[6] = {"f0", "f1", "f2", "f3", "f4", "f5"};
    for (int n = 0; n < 6; ++n)
        create_chip_fbox(*this, fboxes[n], fbox_names[n], n);

    create_sram_ctl_unit(sc, prefix);
    dc.chip = this;
    create_sdram_ctl_unit(dc, prefix);
    create_fbi_unit(fbi, this, prefix);

    create_core_bus_if(p, prefix);
    // The transactor comes from the environment's hook; without one its wires are still bound
    // below.
    if (chip_env_hooks.create_amba_xactor)
        chip_env_hooks.create_amba_xactor(ax, prefix);
    bind_amba_wires(*this);
    Clock_gen_wires clock_wires;
    clock_wires.core = &core;
    // The peripheral unit is created further down, so its interrupt and wait words must be
    // obtainable from z before create_periph_unit has run.
    clock_wires.irq = periph_irq_to_core(z);
    clock_wires.fiq = periph_fiq_to_core(z);
    bind_bus_waits(*this, clock_wires.bus_wait);
    clock_wires.b_d_drive = &art.B_D_drive;
    clock_wires.b_d = &art.B_D;
    create_clock_gen(k, prefix, clock_wires);
    Periph_wires periph_wires;
    periph_wires.core_bus = &core.c;
    periph_wires.b_d = &art.B_D;
    periph_wires.bus_watch = &core_bus_watch;
    periph_wires.b_d_drive = &art.B_D_drive;
    periph_wires.c_reset = clock_gen_core_reset(k);
    periph_wires.gpio = &lines.gpio;
    periph_wires.odd_cycle = sdram_odd_cycle_word(dc);
    periph_wires.reset_reg = &p.tl5400_reset_reg;
    create_periph_unit(z, prefix, periph_wires);
    create_trick_box(trick, prefix, periph_wires);
    create_chip_controls(art, prefix);
    create_bandwidth_stats(*this, prefix);

    create_pin_checkers(*this);

    create_chip_lines(*this);
    bind_sram_wires(*this);
    bind_sdram_wires(*this);
    create_pci_unit(pci, prefix);
    bind_pci_wires(*this);

    // Partners are settled before a ZE Rav bus is made: the result decides which buses this chip
    // creates and which prefix its clients use.
    resolve_partner(*this, fbus_prefix_, &own_fbus, &fbus_owner,
                    "Fbus for chip, %s, referenced chip, %s, which was not previously "
                    "instantiated.\n");
    resolve_partner(*this, rdybus_prefix_, &own_rdybus, &rdybus_owner,
                    "rdybus for chip, %s, referenced chip, %s, which was not previously "
                    "instantiated.\n");
    create_own_zerav(*this, own_fbus, own_rdybus);
    attach_zerav_clients(*this);
    bind_fbus_wires(*this);
    bind_fbi_wires(*this);

    declare_chip_line_defaults(*this);
    // Units above were given the addresses of these lists before the lists were filled. A line
    // created after this call would not be among the chip's.
    take_lists(delay_lists, bus_lists);
    // Set last, so that reset, sdram_ctl_of_chip and sram_ctl_of_chip pass over the chip until its
    // wiring is in place.
    model_built_ = true;
    return 1;
}

// A chip that is not built yet is left alone. The reset wiring is released before the units are
// reset, so the level it held does not outlast the reset; the next cycle that wires the resets
// establishes it anew.
void Chip::reset()
{
    if (!model_built_)
        return;
    release_reset_wiring(*this);
    for (Fbox& f : fboxes)
        reset_fbox_unit(f);
    reset_sram_ctl_unit(sc);
    reset_sdram_ctl_unit(dc);
    reset_fbi_unit(fbi);
    reset_core_bus_if(*this);
    reset_pci_unit(pci);
    if (chip_env_hooks.reset_amba_xactor)
        chip_env_hooks.reset_amba_xactor(ax);
    // The clock generator, the peripherals and the trick box are reset
    // with all states; the peripherals' interrupt inputs are bound here,
    // once every unit exists.
    connect_periph_unit(z, this->prefix());
    reset_chip_controls(art);
    // Transfer identifiers that mean "no transfer".
    delay_reset_fill(lines.sbus_push_id.get(), 15);
    delay_reset_fill(lines.sbus_pull_id.get(), 15);
    delay_reset_fill(lines.sdram_push_id.get(), 7);
    delay_reset_fill(lines.sdram_pull_id.get(), 7);
    // Rests on init_model having created the checker, which the model_built_ test above ensures.
    flash_timing->flash_device = true;
    // The chip's settings moved without a write from outside: the cycle
    // looks at them again.
    note_state_write();
}

void create_default_flash(Chip& chip)
{
    if (chip.flash_mem)
        return;
    sim_print("FLASH memory for chip \"%s\" was not defined prior to initializing\nchip "
              "simulation; 2M flash instantiated by default.\n",
              chip.name());
    // 0x80000 words of 32 bits are 2097152 bytes, the 2M of the message.
    chip.flash_mem =
        std::make_unique<Memory>(&chip, make_state_name(chip.prefix(), "flash"), 0x80000, 32, 8, 0);
}

// ---- the init command ----

int init_cmd(Ast_node* tree)
{
    if (!sched)
        return 1;
    if (sched->model_initialized) {
        sim_warning("Model environment already initialized.\n");
        return 1;
    }
    if (!chip_list()) {
        sim_error("No chip models instantiated.\n");
        return 1;
    }
    // A switch counts as given when its child exists and is not empty; a null tree means no
    // switches.
    auto given = [&](int i) {
        Ast_node* sw = tree ? tree->child(i) : nullptr;
        return sw && !sw->empty;
    };
    // The first switch selects mode 1 and the second mode 2; with both the second wins, and with
    // none the mode is 0.
    sched->signal_init_mode = given(0) ? 1 : 0;
    if (given(1))
        sched->signal_init_mode = 2;

    // The board's buses exist before the first chip is built, because a chip with no partner
    // prefix attaches its clients to those shared ones.
    create_board_buses();
    board_reset();

    for (Chip* c = chip_list(); c; c = c->next()) {
        // Returning from here leaves model_initialized false, so the missing memory can still be
        // added with mem_init and init given again. Chips earlier in the list stay built in the
        // meantime.
        if (!c->sram_mem) {
            sim_error("SRAM memory for chip \"%s\" was not defined prior to initializing chip "
                      "simulation.\n",
                      c->name());
            return 1;
        }
        if (!c->sdram_mem) {
            sim_error("SDRAM memory for chip \"%s\" was not defined prior to initializing chip "
                      "simulation.\n",
                      c->name());
            return 1;
        }
        create_default_flash(*c);
        // A chip built by an earlier "init" that stopped at a later chip
        // keeps its model: registering its states twice would duplicate them.
        if (!c->model_built())
            c->init_model();
        // Runs for a chip kept from an earlier init as well, so each chip starts from its reset
        // state.
        c->reset();
    }

    // A failed start of the foreign model also leaves the flag unset, so init may be repeated.
    if (!sched->call_foreign_model_initialize())
        return 1;
    if (sched->callbacks.init_sim)
        sched->callbacks.init_sim();
    // From here on mem_init refuses new memories and a second init just warns, until
    // destroy_chip_model clears the flag.
    sched->model_initialized = true;
    sim_print("Simulation initialized.\n");
    print_configuration();
    return 1;
}

// ---- the mem_init command ----

int mem_init_cmd(Ast_node* tree)
{
    if (!sched || !tree)
        return 1;
    if (sched->model_initialized) {
        sim_error("Cannot instantiate memory after model is initialized.\n");
        return 1;
    }
    bool tag = false;
    std::string chip_prefix, kind, size_text, unit;
    // Tokens are told apart by form, not by position: "c0." is a chip, "sdram" a kind, "8" a size
    // and any other word a unit. Of two tokens of one sort the later wins. A token starting with a
    // slash, whatever follows, turns tags on.
    for (int i = 0; i < tree->child_count; ++i) {
        Ast_node* c = tree->child(i);
        if (!c || c->empty)
            continue;
        std::string t = ast_text(c);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
            t.erase(0, 1);
        if (t.empty())
            continue;
        if (t[0] == '/')
            tag = true;
        else if (t.back() == '.')
            chip_prefix = t;
        else if (t == "sram" || t == "sdram" || t == "flash" || t == "mac")
            kind = t;
        else if (std::isdigit(static_cast<unsigned char>(t[0])))
            size_text = t;
        else
            unit = t;
    }
    if (kind.empty() || size_text.empty()) {
        sim_error("Incorrect number of arguments specified.\n");
        return 1;
    }
    // Names are looked up without the final dot, so "c0." becomes "c0"; with no prefix the empty
    // name is looked up.
    std::string chip_name = chip_prefix.empty() ? "" : chip_prefix.substr(0, chip_prefix.size() - 1);
    Chip* chip = find_chip(chip_name.c_str());
    if (!chip) {
        sim_error("Invalid chip name specified:  \"%s\"\n", chip_name.c_str());
        return 1;
    }
    // Sizes beyond the 32-bit word count of a memory are refused rather
    // than wrapped into a small memory.
    uint64_t bytes = 0;
    // Stopping just past 2 to the power 40 keeps the later multiplication by 1048576 within 64
    // bits, and a value that large is refused below even for sdram, whose word count is the
    // smaller.
    for (char ch : size_text) {
        bytes = bytes * 10 + static_cast<uint64_t>(ch - '0');
        if (bytes > (uint64_t(1) << 40))
            break;
    }
    // A word beginning with k means 1024 and any other unit 1048576; without a unit the size is in
    // bytes.
    if (!unit.empty())
        bytes *= (unit[0] == 'k' || unit[0] == 'K') ? 1024u : 1048576u;
    const bool sdram = kind == "sdram";
    // An SDRAM word has 8 bytes and the others 4: "8 m" is 8388608 bytes, 1048576 words of SDRAM
    // or 2097152 of SRAM. The upper limit keeps the count within the int that Memory is given.
    const uint64_t words = bytes / (sdram ? 8 : 4);
    if (words < 1 || words > 0x7FFFFFFF) {
        sim_error("Invalid %s memory size specified.\n", kind.c_str());
        return 1;
    }
    // A reference to the chip's own pointer, so filling it below hands the memory to the chip. The
    // last branch is the MAC, the one kind left of the four accepted.
    std::unique_ptr<Memory>& slot = kind == "sram"    ? chip->sram_mem
                                    : sdram           ? chip->sdram_mem
                                    : kind == "flash" ? chip->flash_mem
                                                      : chip->mac_mem;
    if (slot) {
        sim_error("Specified %s memory already initialized.\n", kind.c_str());
        return 1;
    }
    slot = std::make_unique<Memory>(chip, make_state_name(chip->prefix(), kind.c_str()),
                                    static_cast<int>(words), sdram ? 64 : 32, 8, tag ? 1 : 0);
    return 1;
}

// ---- tests ----

void destroy_chip_model()
{
    // Tags name their chips.
    Meta_tag::free_all();
    // Deletes from the tail and looks at the list afresh each time, so a partner that a later chip
    // refers to outlives it. The loop relies on the delete taking the chip off the list; otherwise
    // it would not end.
    while (Chip* c = chip_list()) {
        Chip* last = c;
        while (last->next())
            last = last->next();
        delete last;  // partners of a chip are older than it
    }
    // Comes after the chips, whose clients may be attached to the board's shared buses.
    destroy_board();
    // Lets mem_init and init run again for a new set of chips.
    if (sched)
        sched->model_initialized = false;
}
