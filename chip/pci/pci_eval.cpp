#include "chip/pci/pci_eval.h"

#include "chip/base/delay_drive.h"
#include "chip/base/env_hooks.h"
#include "chip/pci/pci_model.h"
#include "chip/pci/pci_track.h"
#include "chip/pci/pci_unit.h"
#include "core/core_signals.h"
#include "kernel/messages.h"

int32_t pci_message_number = 1;
void (*pci_test_comb_hook)(Pci_core& core, bool& changed) = nullptr;

int Pci_ctx::pci_message_number_value()
{
    return pci_message_number;
}

void pci_set_clock_pins(Pci_core& core, uint32_t pci_left, uint32_t pci_right, uint32_t core_clk,
                        uint32_t rclk, uint32_t asb_write)
{
    Pci_sigs& S = core.s;
    pci_track_set(core, S.B__PCI_CLK_FAST, pci_left);
    pci_track_set(core, S.B__PCI_CLK_H_OUT, (pci_left || pci_right) ? 1 : 0);
    pci_track_set(core, S.p_qcsl__c_q__icore_clk_IN, ~core_clk & 1);
    pci_track_set(core, S.C__ICORE_CLK_H_OUT, ~core_clk & 1);
    pci_track_set(core, S.K__BUSCLK_H_OUT, rclk);
    pci_track_set(core, S.K__CORE_CLK_H_OUT, core_clk);
    pci_track_set(core, S.pci_asb__asb_interface__wout,
                  ~(asb_write & S.pci_asb__c_af__speculative_go_h) & S.pci_asb__c_af__wait_out_r_h);
}

int pci_core_eval(Pci_core& core, int edge, const Pci_inputs& inputs)
{
    Pci_sigs& S = core.s;
    const bool track = core.tracks_changes() && !pci_test_comb_hook;
    if (!track && core.track_was_on)
        pci_track_forget_skips(core);
    core.track_was_on = track;
    if (edge) {
        // Clocked rules read the values held at entry: their writes wait
        // in a list until the pass ends.
        static thread_local Pci_write pending[PCI_MAX_PENDING];
        Pci_ctx c{core, S, S, inputs};
        c.pending = pending;
        if (Pci_core::Edge_track* e = pci_track_edge(core, inputs, track)) {
            pci_track_clock(c, *e);
        } else if (track) {
            pci_track_clock_all(c);
        } else {
            // The DMA side's clocked halves always run: their own skip
            // reads what every run of them notes (dma_moved).
            pci_asb_clock(c);
            pci_tboxif_clock(c);
            pci_dma_clock(c);
            pci_reset_clock(c);
            pci_engine_clock(c, c.skips_passes && !pci_test_comb_hook);
            pci_ibq_clock(c);
            pci_obq_clock(c);
            pci_pfdq_clock(c);
            pci_csr_hold_clock(c);
            pci_cfg_clock(c);
            pci_regs_clock(c);
            pci_intc_clock(c);
            pci_afoq_clock(c);
            pci_afiq_clock(c);
            pci_pins_clock(c);
        }
        c.apply();
        pci_track_set(core, S._last_K__CORE_CLK_H_OUT, S.K__CORE_CLK_H_OUT);
        pci_track_set(core, S._last_C__ICORE_CLK_H_OUT, S.C__ICORE_CLK_H_OUT);
        pci_track_set(core, S._last_K__BUSCLK_H_OUT, S.K__BUSCLK_H_OUT);
        pci_track_set(core, S._last_B__PCI_CLK_H_OUT, S.B__PCI_CLK_H_OUT);
        pci_track_set(core, S._last_B__PCI_CLK_FAST, S.B__PCI_CLK_FAST);
        return 0;
    }
    // Every combinational assignment notes whether it changed its state,
    // so the pass knows whether it settled without comparing the block.
    Pci_ctx c{core, S, S, inputs};
    core.comb_spoke = false;
    pci_track_begin(core, inputs, track);
    if (track) {
        pci_track_comb(c);
        return c.changed ? 1 : 0;
    }
    pci_input_section(c);
    pci_asb_comb(c);
    pci_tboxif_comb(c);
    pci_dma_comb(c);
    pci_reset_comb(c);
    pci_engine_comb(c, c.skips_passes && !pci_test_comb_hook);
    pci_ibq_comb(c);
    pci_obq_comb(c);
    pci_pfdq_comb(c);
    pci_csr_hold_comb(c);
    pci_cfg_comb(c);
    pci_regs_comb(c);
    pci_intc_comb(c);
    pci_afoq_comb(c);
    pci_afiq_comb(c);
    if (pci_test_comb_hook)
        pci_test_comb_hook(core, c.changed);
    pci_output_assembly(c);
    return c.changed ? 1 : 0;
}

namespace {

int settle_limit_reached(Pci_core& core)
{
    ++core.said;
    sim_error("PCI state did not settle after %d interations; possible async logic problem.\n",
              PCI_SETTLE_LIMIT);
    return PCI_SETTLE_LIMIT;
}

// The tracked passes of a settle with one record of the passes.
int track_settle(Pci_core& core, const Pci_inputs& inputs)
{
    core.track_was_on = true;
    Pci_ctx c{core, core.s, core.s, inputs};
    core.comb_spoke = false;
    pci_track_begin(core, inputs, true);
    pci_track_comb(c);
    // A first run that changed nothing and printed nothing would be
    // repeated exactly by the run that confirms it: that one is skipped.
    if (!c.changed && !core.comb_spoke)
        return 0;
    // The passes after the first see the same inputs and no outside write.
    for (int n = 0;; ++n) {
        c.changed = false;
        core.comb_spoke = false;
        pci_track_comb(c);
        if (!c.changed)
            return n;
        if (n + 1 == PCI_SETTLE_LIMIT)
            return settle_limit_reached(core);
    }
}

}  // namespace

int pci_settle(Pci_core& core, int edge, const Pci_inputs& inputs)
{
    if (!edge && core.tracks_changes() && !pci_test_comb_hook)
        return track_settle(core, inputs);
    const int first = pci_core_eval(core, edge, inputs);
    if (edge)
        return 0;
    // A first run that changed nothing and printed nothing would be
    // repeated exactly by the run that confirms it: that one is skipped.
    if (!first && !core.comb_spoke && !pci_test_comb_hook)
        return 0;
    int n = 0;
    core.track_settling = true;
    while (pci_core_eval(core, 0, inputs)) {
        if (++n == PCI_SETTLE_LIMIT)
            break;
    }
    core.track_settling = false;
    if (n == PCI_SETTLE_LIMIT)
        settle_limit_reached(core);
    return n;
}

namespace {

// A line's next stage (Delay::next_stage), the common cases inline: a
// quiet line gives its default, a steadily driven one its value.
inline uint32_t line_next(const Delay& d)
{
    if (!d.valid())
        return 0;
    if (d.quiet())
        return d.default_value();
    if (d.resting())
        return d.stages[0];
    return delay_next_stage(d);
}

// The board's PCI bus as sampled, into the inputs.
void gather_pins(const Pci_unit& u, Pci_inputs& in)
{
    const Pci_wires& w = u.wires;
    in.pci_ad = u.PCI__AD_intoPci;
    in.pci_cbe = u.PCI__CBE_intoPci;
    in.pci_par = u.PCI__PAR_intoPci;
    in.pci_frame = u.PCI__FRAME_intoPci;
    in.pci_irdy = u.PCI__IRDY_intoPci;
    in.pci_trdy = u.PCI__TRDY_intoPci;
    in.pci_stop = u.PCI__STOP_intoPci;
    in.pci_devsel = u.PCI__DEVSEL_intoPci;
    in.pci_perr = u.PCI__PERR_intoPci;
    in.pci_serr = u.PCI__SERR_intoPci;
    in.pci_idsel = *w.pci_idsel;
    in.pci_rst = u.PCI__RST_intoPci;
    in.pci_cfn = *w.pci_cfn;
    in.pci_req = u.PCI__REQ_intoPci;
    in.pci_gnt = u.PCI__GNT_intoPci;
    in.pci_irq = u.PCI__IRQ_intoPci;
}

}  // namespace

void pci_gather_inputs(const Pci_unit& u, Pci_inputs& in)
{
    const Pci_wires& w = u.wires;
    const Core_signals& cs = *w.core_bus;
    in.asb_data = *w.b_d;
    in.asb_dsel = (cs.D_SEL >> 1) & 1;
    in.asb_write = cs.B_WRITE;
    in.asb_size = cs.B_SIZE;
    in.asb_addr = cs.B_A;
    in.asb_burst = cs.B_BS;
    gather_pins(u, in);
    in.dskew_clk = ~u.K__CORE_CLK_H & 1;
    in.board_reset_l = *w.board_reset_l;
    if (w.cmd_bus) {
        const Data& cb = *w.cmd_bus;
        for (int i = 0; i < 4 && i < cb.word_count(); ++i)
            in.cmd_bus[i] = cb.raw_words()[i];
    }
    in.cmd_type = *w.cmd_type;
    if (w.cmd_type_valid)
        in.cmd_type_valid = line_next(*w.cmd_type_valid);
    if (w.sdr_push_data) {
        in.sdr_push_data = line_next(*w.sdr_push_data);
        in.sdr_data_push = line_next(*w.sdr_data_push);
        in.sdr_req_taken = line_next(*w.sdr_req_taken);
        in.sdr_par_err = line_next(*w.sdr_par_err);
        in.sdr_push_ctx = line_next(*w.sdr_push_ctx);
        in.sdr_pull_ctx = line_next(*w.sdr_pull_ctx);
    }
}

namespace {

void set_clock_pins(Pci_unit& u)
{
    pci_set_clock_pins(*u.core, u.B__PCI_CLK_LEFT, u.B__PCI_CLK_RIGHT, u.K__CORE_CLK_H, u.K__RCLK_H,
                       u.wires.core_bus->B_WRITE);
}

// A line the model may leave at its idle value: written only when its
// next stage would differ, so an idle unit keeps it quiet.
void write_line(Delay* d, uint32_t v)
{
    if (d && d->valid() && line_next(*d) != v)
        delay_write_next_stage(d, v);
}

// A reset line's level, written at its next stage in every tick. A held
// default is such a write in every step, made by the kernel: once the
// line's write slot holds the level and its default holds it too, the
// write is left out, and the line goes quiet while the level stands. The
// line's own default is kept to be given back (held: the line's entry).
bool holds(const Delay& d, const Pci_held_reset_line& h)
{
    return h.held && d.default_kind() == Delay::DEFAULT_HELD && d.default_value() == h.level;
}

void hold_reset_line(Pci_unit& u, int line, Delay* d, uint32_t v);

// Inline: the common case (a quiet line at the level it holds) is a few
// loads, and it comes nine times a tick.
inline __attribute__((always_inline)) void write_reset_line(Pci_unit& u, int line, Delay* d, uint32_t v)
{
    if (!d)
        return;
    const Pci_held_reset_line& h = u.held_resets[line];
    if (pci_reset_lines_held && d->quiet() && h.level == v && holds(*d, h))
        return;
    hold_reset_line(u, line, d, v);
}

[[gnu::noinline]] void hold_reset_line(Pci_unit& u, int line, Delay* d, uint32_t v)
{
    if (!pci_reset_lines_held || !d->valid()) {
        delay_write_next_stage(d, v);
        return;
    }
    Pci_held_reset_line& h = u.held_resets[line];
    const bool held = holds(*d, h);
    if (held && h.level == v && (d->quiet() || d->stages[(d->read_pos + 2) % d->stage_count] == v))
        return;
    delay_write_next_stage(d, v);
    if (!held) {
        // Its default is someone else's (the first time, or set again
        // since): that is the one to give back.
        h.value = d->default_value();
        h.kind = d->default_kind();
    }
    h.held = true;
    h.level = v;
    d->set_default(v, Delay::DEFAULT_HELD);
    u.holds_reset_lines = true;
}

}  // namespace

void pci_sim_tick(Pci_unit& u, int clk_type)
{
    if (clk_type != 0 && clk_type != 2) {
        sim_error("Invalid clk_type in pci_sim: %d\n", clk_type);
        pci_drive_outputs(u);
        return;
    }
    Pci_core& core = *u.core;
    // Within the tick the inputs move only where it moves them itself: the
    // sampled pins and the deskewed clock. They are gathered once, and
    // looked at for changes once and where they move.
    Pci_inputs in;
    if (clk_type == 2) {
        u.B__PCI_CLK_LEFT = u.B__PCI_CLK_RIGHT = 1;
        set_clock_pins(u);
        pci_gather_inputs(u, in);
        pci_track_inputs(core, in);
        pci_settle(core, 1, in);
        pci_sample_pins(u);
        gather_pins(u, in);
        pci_track_inputs(core, in);
        u.num_calls += static_cast<uint32_t>(pci_settle(core, 0, in));
        u.B__PCI_CLK_LEFT = u.B__PCI_CLK_RIGHT = 0;
        set_clock_pins(u);
    } else {
        u.K__CORE_CLK_H = 1;
        u.K__RCLK_H = *u.wires.fbox_odd_cycle == 0 ? 1 : 0;
        set_clock_pins(u);
        pci_gather_inputs(u, in);
        pci_track_inputs(core, in);
        pci_settle(core, 1, in);
        const int n = pci_settle(core, 0, in);
        u.K__CORE_CLK_H = 0;
        u.num_calls += static_cast<uint32_t>(n);
        set_clock_pins(u);
        in.dskew_clk = ~u.K__CORE_CLK_H & 1;
        pci_track_input(core, in, in.dskew_clk);
    }
    pci_settle(core, 1, in);
    u.num_calls += static_cast<uint32_t>(pci_settle(core, 0, in));
    core.track_inputs_seen = false;
    u.num_logic_evals += 2;
    pci_drive_outputs(u);
}

void pci_sample_pins(Pci_unit& u)
{
    Board* b = board();
    if (!b)
        return;
    Bus* pins = b->pci;
    // The value each bus took at its evaluation at the start of this PCI
    // step, as the transactor sees it too: a pin driven at one tick is seen
    // at the next, so the unit recognises its own FRAME# as its own.
    auto v = [pins](Board_pci_bus b) { return pins[b].value; };
    u.PCI__AD_intoPci = v(PCI_AD);
    u.PCI__CBE_intoPci = v(PCI_CBE);
    u.PCI__PAR_intoPci = v(PCI_PAR);
    u.PCI__FRAME_intoPci = v(PCI_FRAME);
    u.PCI__TRDY_intoPci = v(PCI_TRDY);
    u.PCI__IRDY_intoPci = v(PCI_IRDY);
    u.PCI__STOP_intoPci = v(PCI_STOP);
    u.PCI__DEVSEL_intoPci = v(PCI_DEVSEL);
    u.PCI__PERR_intoPci = v(PCI_PERR);
    u.PCI__SERR_intoPci = v(PCI_SERR);
    u.PCI__IRQ_intoPci = v(PCI_IRQ);
    u.PCI__RST_intoPci = v(PCI_RST);
    u.PCI__REQ_intoPci = ((v(PCI_REQ1) & 1) << 1) | (v(PCI_REQ0) & 1);
    u.PCI__GNT_intoPci = ((v(PCI_GNT1) & 1) << 1) | (v(PCI_GNT0) & 1);
    *u.wires.pci_idsel = (u.PCI__AD_intoPci >> 31) & 1;
}

void pci_drive_outputs(Pci_unit& u)
{
    const Pci_wires& w = u.wires;
    const Pci_sigs& S = u.core->s;
    const uint32_t cfn = *w.pci_cfn;

    // 1. Pins.
    if (!S.C__RSTP_PAD_H) {
        Bus_client* cl = u.clients;
        if (S.C__AD_EN_H)
            cl[PC_AD].drive(S.C__AD_OUT);
        if (S.C__CBE_EN_H)
            cl[PC_CBE].drive(S.C__CBE_OUT_L);
        if (S.C__PAR_EN_H)
            cl[PC_PAR].drive(S.C__PAR_OUT_L);
        if (S.C__FRAME_EN_H)
            cl[PC_FRAME].drive(S.C__FRAME_OUT_L);
        if (S.C__IRDY_EN_H)
            cl[PC_IRDY].drive(S.C__IRDY_OUT_L);
        if (S.C__TARGET_EN_H) {
            cl[PC_TRDY].drive(S.C__TRDY_OUT_L);
            cl[PC_STOP].drive(S.C__STOP_OUT_L);
            cl[PC_DEVSEL].drive(S.C__DEVSEL_OUT_L);
        }
        if (S.C__PERR_EN_H)
            cl[PC_PERR].drive(S.C__PERR_OUT_L);
        if (S.C__SERR_EN_H)
            cl[PC_SERR].drive(0);
        if (S.C__PCI_IRQ_EN_H)
            cl[PC_IRQ].drive(0);
        if (S.C__PCI_RST_EN_H)
            cl[PC_RST].drive(S.C__PCI_RST_OUT_L);
        if (S.C__REQ_EN_H) {
            cl[PC_REQ0].drive(S.C__REQ_OUT_L & 1);
            cl[PC_REQ1].drive((S.C__REQ_OUT_L >> 1) & 1);
        }
        if (S.C__GNT_EN_H) {
            cl[PC_GNT0].drive(S.C__GNT_OUT_L & 1);
            cl[PC_GNT1].drive((S.C__GNT_OUT_L >> 1) & 1);
        }
    } else {
        if (cfn & 2) {
            u.clients[PC_AD].drive(0);
            u.clients[PC_CBE].drive(0);
            u.clients[PC_PAR].drive(0);
        }
        if (cfn & 1)
            u.clients[PC_RST].drive(0);
        if (cfn & 2) {
            u.clients[PC_GNT0].drive(1);
            u.clients[PC_GNT1].drive(1);
        }
    }
    // 2.
    *w.reset_out = S.C__RESET_OUT_L;
    // 3. Reset lines of the other units, at their next stage.
    write_reset_line(u, 0, w.reset_lines[0], S.C__FBOX0_RST_H);
    write_reset_line(u, 1, w.reset_lines[1], S.C__FBOX1_RST_H);
    write_reset_line(u, 2, w.reset_lines[2], S.C__FBOX2_RST_H);
    write_reset_line(u, 3, w.reset_lines[3], S.C__FBOX3_RST_H);
    write_reset_line(u, 4, w.reset_lines[4], S.C__FBOX4_RST_H);
    write_reset_line(u, 5, w.reset_lines[5], S.C__FBOX5_RST_H);
    write_reset_line(u, 6, w.reset_lines[6], S.C__FBI_RST_H);
    write_reset_line(u, 7, w.reset_lines[7], S.C__SRAM_RST_H);
    write_reset_line(u, 8, w.reset_lines[8], S.C__SDR_RST_H);
    // 4.
    *w.c_reset = ~S.C__CORE_RST_L & 1;
    // 5. SDRAM requests and the signal-done pair.
    write_line(w.sdr_req, S.C__SDR_REQ_H);
    write_line(w.sdr_pull_data, S.C__SDR_PULL_DATA_R);
    write_line(w.rd_wr, S.C__RD_WR_L);
    write_line(w.cmd_addr, S.C__CMD_ADDR_H);
    write_line(w.sdr_req_ctx, S.C__SDR_REQ_CTX_H);
    write_line(w.sdr_byte_mask, S.C__SDR_BYTE_MASK_H);
    write_line(w.sdone_fbox, S.C__PCI_SDONE_TBOX_R);
    write_line(w.sdone_ctx, S.C__PCI_SDONE_CTX_R);
    // 6. Interrupts (the lines idle at 0 by themselves).
    if (~S.C__PIRQ_L & 1)
        delay_write_next_stage(u.PIRQ, 1);
    if (~S.C__PFIQ_L & 1)
        delay_write_next_stage(u.PFIQ, 1);
    // 7. The core's bus.
    if (S.B__ASB_DATA_H_oen) {
        *w.b_d = S.B__ASB_DATA_H_out;
        *w.b_d_drive = 1;
    }
    *w.b_wait = S.B__ASB_WAIT_H;
}

void pcit_clock_hook(int phase)
{
    if (chip_env_hooks.pcit_clock)
        chip_env_hooks.pcit_clock(phase);
}
