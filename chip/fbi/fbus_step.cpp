// The ZE Rav step: the clock edge that stores every register, the
// combinational half that runs the machines, the CSR hand-off from the
// core side, the bus-ownership arbiter and the pin drivers.
#include <cstring>

#include "chip/base/sim_params.h"
#include "chip/fbi/fbus_internal.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

using namespace fbus_detail;

namespace {

// The receive request in entry 0 of rec_req, copied into the control word.
void load_receive_request(Fbi_fbus& f)
{
    const uint32_t* w = f.wires.rec_req->word_ptr(0);
    const uint32_t r = w ? w[0] : 0;
    if (!f.wires.rec_req->valid_bit(0, 0, 0))
        sim_error("FBUS receive statemachine loading an invalid receive request.\n");
    if (bits(r, 28, 27) == 3)
        sim_error("Invalid message of 3 in fbus receive request CSR.\n");
    uint64_t c = 0;
    c |= uint64_t{bits(r, 5, 0)} << 24;
    c |= uint64_t{bits(r, 10, 6)} << 32;
    c |= uint64_t{bit(r, 11)} << 37;
    c |= uint64_t{bit(r, 12)} << 41;
    c |= uint64_t{bit(r, 14)} << 40;
    c |= uint64_t{bit(r, 15)} << 42;
    c |= uint64_t{bits(r, 17, 16)} << 38;
    c |= uint64_t{bit(r, 17)} << 8;
    c |= uint64_t{bits(r, 21, 18)} << 10;
    c |= uint64_t{bits(r, 25, 22)} << 14;
    c |= uint64_t{bit(r, 26)} << 44;
    c |= uint64_t{bits(r, 28, 27)} << 30;
    c |= uint64_t{bit(r, 29)} << 43;
    data_set_quad(f.rec_ctl_addr_sm, c);
    f.rec_ignore_cancel = bit(r, 13);
    const uint32_t* m = f.wires.rec_req_mtag->word_ptr(0);
    f.rec_ctl_addr_sm_mtag = m ? m[0] : 0;
}

// The receive-control pipeline's registers.
void receive_control_updates(Fbi_fbus& f)
{
    // 1.
    if (f.load_pinside_rec_ctl) {
        data_set_quad(f.pinside_rec_ctl, data_quad(f.pinside_rec_ctl_p0));
        f.pinside_rec_ctl_valid = 1;
        f.pinside_rec_ctl_mtag = f.pinside_rec_ctl_p0_mtag;
    } else if (f.clr_pinside_rec_ctl_valid) {
        f.pinside_rec_ctl_valid = 0;
    }
    f.clr_pinside_rec_ctl_valid = f.fbox_rec_ctl_we;
    // 2.
    if (f.load_pinside_rec_ctl_p0) {
        uint64_t v = data_quad(f.rec_ctl_datap_stat) & 0x3FFFFFFFFFFull;
        if (f.rec_ctl_datap_stat_error)
            v |= uint64_t{1} << 18;
        data_set_quad(f.pinside_rec_ctl_p0, v);
        f.pinside_rec_ctl_valid_p0 = 1;
        f.pinside_rec_ctl_p0_mtag = f.rec_ctl_datap_stat_mtag;
    } else if (f.load_pinside_rec_ctl) {
        f.pinside_rec_ctl_valid_p0 = 0;
    }
    // 3.
    if (f.load_rec_ctl_datap_stat) {
        data_set_quad(f.rec_ctl_datap_stat, data_quad(f.rec_ctl_datap));
        f.rec_ctl_datap_stat_valid = 1;
        f.rec_ctl_datap_stat_error = 0;
        f.rec_ctl_datap_stat_mtag = f.rec_ctl_datap_mtag;
        if (f.rec_ctl_datap_need_stat)
            f.rec_ctl_datap_stat_wait = 1;
    } else if (f.load_pinside_rec_ctl_p0) {
        f.rec_ctl_datap_stat_valid = 0;
    }
    if (f.clr_rec_ctl_datap_stat_wait)
        f.rec_ctl_datap_stat_wait = 0;
    if (f.p3_status_cycle)  // sticky over an ATM cell's two status words
        f.rec_ctl_datap_stat_error |= f.rec_error;
    // 4.
    data_set_quad(f.rec_ctl_datap, data_quad(f.next_rec_ctl_datap));
    f.rec_ctl_datap_mtag = f.next_rec_ctl_datap_mtag;
    // 5.
    if (f.clr_rec_ctl_datap_valid)
        f.rec_ctl_datap_valid = 0;
    if (f.set_rec_ctl_datap_valid)
        f.rec_ctl_datap_valid = 1;
    if (f.clr_rec_ctl_datap_need_stat)
        f.rec_ctl_datap_need_stat = 0;
    if (f.set_rec_ctl_datap_need_stat)
        f.rec_ctl_datap_need_stat = 1;
}

// The ZE Rav CSRs by their write strobes, in the order of their numbers.
void csr_loads(Fbi_fbus& f)
{
    const uint32_t v = f.wires.csr_data->raw_words()[0];
    if (f.rdybus_template_ctl_we) {
        uint32_t t = v & 0x1FFF;
        if (sim_params.major_stepping < 3)
            t &= ~6u;
        f.rdybus_template_ctl = t;
    }
    if (f.rdybus_template_ctl1_we)
        f.rdybus_template_ctl1 = v;
    if (f.rdybus_template_ctl2_we)
        f.rdybus_template_ctl2 = v;
    if (f.rdybus_template_ctl3_we)
        f.rdybus_template_ctl3 = v;
    // A register keeps the bits of its width (16 here, 11 for the
    // flow-control mask): what examine shows is what the machines count.
    if (f.rdy_synch_count_default_we)
        f.rdy_synch_count_default = v & 0xFFFF;
    if (f.send_cmd_we) {
        f.scratch.init(nullptr, 32, 0, nullptr);
        f.scratch.raw_words()[0] = v;
        // A full queue loses the value: said twice and counted.
        if (f.sendq->push(f.scratch) < 0) {
            ++f.sendq_lost;
            sim_error("FBI send Q overflow.\n");
        }
    }
}

}  // namespace

namespace {

int gather_inputs(Fbi_fbus& f, uint32_t* in);
bool inputs_stand(Fbi_fbus& f);
void full_state_update(Fbi_fbus& f);
void full_cycle(Fbi_fbus& f);
void gather_data(const Fbi_fbus& f, uint32_t* out);
void restore_phase(Fbi_fbus& f);

}  // namespace

namespace {

// A unit at its fixpoint whose inputs read as before skips the step: the
// first half ends where the full one of its parity ended; true then.
inline __attribute__((always_inline)) bool skipped_first_half(Fbi_fbus& f)
{
    f.skipping = false;
    if (f.settled) {
        if (fbus_idle_skip && state_write_generation == f.settled_writes && inputs_stand(f)) {
            f.skipping = true;
            restore_phase(f);
            return true;
        }
        f.settled = false;
        f.idle_cycles_in_a_row = 0;
    }
    return false;
}

void replay_pins(Fbi_fbus& f, int p);

// The second half of a skipped step: its pin drives repeated.
inline __attribute__((always_inline)) void skipped_second_half(Fbi_fbus& f)
{
    if (f.phase_replay[f.skip_phase])
        replay_pins(f, f.skip_phase);
    else
        fbus_drive_pins(f);
}

}  // namespace

void fbus_state_update(Fbi_fbus& f)
{
    if (!skipped_first_half(f))
        full_state_update(f);
}

// Both halves in one call: a skipped step is the rest's few writes, and
// makes no call of its own for either half.
void fbus_step(Fbi_fbus& f)
{
    if (skipped_first_half(f)) {
        skipped_second_half(f);
        return;
    }
    full_state_update(f);
    full_cycle(f);
}

namespace {

// Apart, so that a skipped step does not pay for the registers this one
// saves.
[[gnu::noinline]] void full_state_update(Fbi_fbus& f)
{
    f.errors_at_start = sched->error_count;
    ++f.fbi_view;
    // 1.
    if (*f.wires.resets_connected_to_reset_csr)
        f.reset = f.wires.fbi_reset->output() & 1;
    const uint32_t t = f.rdybus_template_ctl;
    // 2. Transmit.
    f.xmit_state = f.next_xmit_state;
    f.xmit_ms_half = f.next_xmit_ms_half;
    if (f.load_xmit_ctl)
        f.xmit_ctl = f.tfifo_read_data.raw_words()[0] & 0x7FFFF;
    if (f.load_xmit_count) {
        f.xmit_count = f.next_xmit_count;
        f.xmit_addr = f.next_xmit_addr;
    }
    if (f.load_tfifo_ptr)
        f.xmit_valid_outptr = f.next_tfifo_ptr;
    f.load_tfifo_ptr_p1 = f.load_tfifo_ptr;
    f.xmit_wait_count = f.next_xmit_wait_count;
    // 3. Second pin stage.
    f.prepin_eop = f.p0_prepin_eop;
    f.prepin_sop = f.p0_prepin_sop;
    f.prepin_byte_en_l = f.p0_prepin_byte_en_l;
    f.prepin_fps = f.p0_prepin_fps;
    f.prepin_txasis = f.p0_prepin_txasis;
    f.prepin_gpio_3_1 = f.p0_prepin_gpio_3_1;
    f.prepin_gpio_0 = f.mux_prepin_gpio_0;
    f.prepin_portctl_l = f.mux_prepin_portctl_l;
    f.p0_rec_port_3 = bit(f.rec_port, 3);
    f.prepin_token_out = f.token_out;
    // 4. Drive enables.
    f.drive_ctls = f.have_token || (!f.postpin_token_in_ff && f.postpin_token_in_ff_p1);
    f.drive_fbus_mode_64 = f.drive_ctls && !f.p0_prepin_rec_valid_addr && !f.p1_tristate && !f.p0_tristate;
    f.p1_tristate = f.p0_tristate;
    f.p0_tristate = f.p0_prepin_rec_valid_addr;
    f.have_token_p1 = f.have_token;
    // 5. Ready no-drive pipeline.
    f.rdy_nop_drive_p3 = f.rdy_nop_drive_p2;
    f.rdy_nop_drive_p2 = f.rdy_nop_drive_p1;
    f.rdy_nop_drive_p1 = f.rdy_nop_drive_p0;
    {
        const uint32_t e = f.p1_prepin_rdyctl_l;
        f.rdy_nop_drive_p0 =
            ((bits(e, 4, 0) == 28 && !bit(t, 7)) || bits(e, 3, 2) == 0 || bits(e, 4, 0) == 31) ? 1 : 0;
    }
    // 6. First pin stage.
    data_set_quad(f.p0_prepin_xmit_data, data_quad(f.tfifo_read_data));
    f.p0_prepin_eop = f.xmit_eop;
    f.p0_prepin_sop = f.xmit_sop;
    f.p0_prepin_byte_en_l = f.xmit_byte_en_l;
    f.p0_prepin_gpio_3_1 = bits(f.xmit_ctl, 2, 0);
    f.p0_prepin_xmit_valid_data = f.next_xmit_valid;
    f.p0_prepin_rec_valid_addr = f.next_rec_addr_valid;
    f.p0_prepin_fps = f.mux_prepin_fps;
    f.p0_prepin_txasis = f.xmit_txasis;
    f.p0_prepin_rdyctl_l = f.p1_prepin_rdyctl_l;
    f.p1_prepin_rdyctl_l = f.next_rdy_pin_ctl_l;
    f.p0_prepin_flwctl_l = f.next_flw_pin_ctl_l;
    // 7. Receive machine.
    f.fp2_state = f.next_fp2_state;
    f.rec_state = f.next_rec_state;
    f.fp1_state = f.next_fp1_state;
    if (f.load_rec_ctl_addr_pending_stat) {
        const uint64_t w = data_quad(f.rec_ctl_addr_sm);
        f.rec_sm_prev_port_p1 = f.rec_sm_prev_port;
        f.rec_sm_prev_port = static_cast<uint32_t>(qbits(w, 29, 24));
        f.rec_sm_prev_atm = static_cast<uint32_t>(qbits(w, 44, 44));
    }
    if (f.load_rec_ctl_addr_sm)
        load_receive_request(f);
    // 8.
    f.clear_rec_req_valid = f.load_rec_ctl_addr_sm;
    f.rec_status_cycle_p1 = f.rec_status_cycle;
    if (f.load_rec_addr)
        f.rec_addr = f.next_rec_addr;
    if (f.load_rec_count)
        f.rec_count = f.next_rec_count;
    f.rec_no_incr = f.next_rec_no_incr;
    f.rec_ls_half = f.next_rec_ls_half;
    f.rec_eop_p2 = f.rec_eop_p1;
    f.rec_eop_p1 = f.rec_eop;
    f.rec_rxfail_p1 = f.rec_rxfail;
    // 9. Set, then clear.
    if (f.set_rec_command_valid)
        f.rec_command_valid = 1;
    if (f.clr_rec_command_valid)
        f.rec_command_valid = 0;
    if (f.set_rec_previous_status1)
        f.rec_previous_status1 = 1;
    if (f.set_rec_previous_status2)
        f.rec_previous_status2 = 1;
    if (f.set_rec_previous_status1_atm)
        f.rec_previous_status1_atm = 1;
    if (f.clr_rec_previous_status)
        f.rec_previous_status1 = f.rec_previous_status2 = f.rec_previous_status1_atm = 0;
    if (f.set_fetch_9_state)
        f.rec_fetch_9_state = 1;
    if (f.clr_fetch_9_state)
        f.rec_fetch_9_state = 0;
    // 10.
    f.rec_fp1_wait_count = f.next_rec_fp1_wait_count;
    f.rec_fp2_wait_count = f.next_rec_fp2_wait_count;
    // 11. Receive pipeline.
    f.rec_pipe_p3 = f.rec_pipe_p2;
    f.rec_pipe_p2 = f.rec_pipe_p1;
    f.rec_pipe_p1 = f.rec_pipe_p0;
    f.rec_pipe_p0 = f.rec_pipe_input;
    f.rec_pipe_abort_p3 = f.rec_pipe_abort_p2;
    f.rec_pipe_abort_p2 = f.rec_pipe_abort_p1;
    f.rec_pipe_abort_p1 = f.rec_pipe_abort_p0;
    f.rec_pipe_abort_p0 = f.rec_pipe_abort_input;
    f.rec_pipe_stat2_p3 = f.rec_pipe_stat2_p2;
    f.rec_pipe_stat2_p2 = f.rec_pipe_stat2_p1;
    f.rec_pipe_stat2_p1 = f.rec_eop | f.rec_rxfail;
    f.rec_pipe_stat1_p3 = f.rec_pipe_stat1_p2;
    f.rec_pipe_stat1_p2 = f.rec_eop | f.rec_rxfail;
    // 12. R-FIFO write.
    if (f.rfifo_write_en)
        f.wires.rfifo->write(static_cast<int>(f.rfifo_addr), f.rfifo_write_data);
    // 13.
    receive_control_updates(f);
    // 14.
    f.rec_status_wait_3 = f.rec_status_wait_2;
    f.rec_status_wait_2 = f.rec_status_wait_1;
    f.rec_status_wait_1 = f.rec_status_wait_input;
    f.p0_postpin_rec_data_lsw = f.postpin_rec_data_lsw;
    // 15.
    if (f.fp_ready_wait_we) {
        const uint32_t v = f.wires.csr_data->raw_words()[0];
        f.fp1_wait_count_csr = bits(v, 3, 0);
        f.fp2_wait_count_csr = bits(v, 11, 8);
    }
    // 16. Send queue empty flag, from the count before this edge's pop
    // and push.
    if (f.select == 3 && f.sendq->empty())
        f.sendq_empty_ff = 1;
    if ((f.postpin_rdyctl_nop || f.load_new_send) && !f.sendq->empty())
        f.sendq_empty_ff = 0;
    // 17. Ready bus.
    f.rdy_state = f.next_rdy_state;
    f.rdy_pc = f.next_rdy_pc;
    f.rdy_count = f.next_rdy_count;
    f.rdy_addr = f.next_rdy_addr;
    f.rdy_command = f.next_rdy_command;
    f.send_get_sel = f.next_send_get_sel;
    if (f.pop_sendq && !f.sendq->pop_into(f.scratch))
        sim_error("Problem while popping the RDYBUS SENDQ\n");
    f.rdy_synch_count = f.next_rdy_synch_count;
    f.rdy_pipe_p5 = f.rdy_pipe_p4;
    f.rdy_pipe_p4 = f.rdy_pipe_p3;
    f.rdy_pipe_p3 = f.rdy_pipe_p3_mux;
    f.rdy_pipe_p2 = f.rdy_pipe_p1;
    f.rdy_pipe_p1 = f.rdy_pipe_p0;
    f.rdy_pipe_p0 = f.rdy_pipe_input;
    f.rx_rdy_avail = bit(f.rdy_pipe_p5, 8);
    f.tx_rdy_avail = bit(f.rdy_pipe_p5, 9);
    // 18.
    if (f.latch_slave_getq_status)
        f.slave_getq_ready = bit(f.postpin_rdybus, 7);
    // 19.
    f.mode_master_p2 = f.mode_master_p1;
    f.mode_master_p1 = bit(t, 8);
    // 20.
    if (f.rdy_valid_rdybits) {
        f.rdybit_data = bits(f.postpin_rdybus, 7, 0);
        f.rdybit_addr = f.next_rdybit_addr;
    }
    f.rdy_valid_rdybits_p1 = f.rdy_valid_rdybits;
    f.p0_postpin_rdyctl_nop = f.postpin_rdyctl_nop;
    f.send_get_toggle = f.next_send_get_toggle;
    // 21.
    if (f.clr_slave_autopush)
        f.slave_autopush_xmit_last = 0;
    if (f.set_slave_autopush)
        f.slave_autopush_xmit_last = 1;
    f.slave_drive_getq_status = f.set_slave_drive_getq_status;
    // 22.
    if (f.clr_first_rdy || f.set_slave_drive_getq_status)
        f.first_rx_rdy = f.first_tx_rdy = 0;
    if (f.set_first_rx_rdy_p1)
        f.first_rx_rdy = 1;
    if (f.set_first_tx_rdy_p1)
        f.first_tx_rdy = 1;
    f.set_first_tx_rdy_p1 = f.set_first_tx_rdy;
    f.set_first_rx_rdy_p1 = f.set_first_rx_rdy;
    // 23. Send pipeline.
    f.send_pipe_p2 = bit(t, 8) ? f.send_pipe_p1 : f.slave_send_pipe_input;
    f.send_pipe_p1 = f.send_pipe_p0;
    f.send_pipe_p0 = f.send_pipe_pm1;
    f.send_pipe_pm1 = f.send_pipe_input;
    // 24. Get pipeline.
    f.push_getq = bit(f.get_pipe_p5, 3) && !f.get_nop;
    f.get_pipe_p5 = f.get_pipe_p4;
    f.get_pipe_p4 = f.get_pipe_p3;
    f.get_pipe_p3 = f.get_pipe_p2;
    f.get_pipe_p2 = f.get_pipe_mux;
    f.get_pipe_p1 = f.get_pipe_p0;
    f.get_pipe_p0 = f.get_pipe_input;
    // 25. Get collection.
    {
        const uint32_t b = bits(f.postpin_rdybus, 7, 0);
        if (bit(f.get_collect_wen, 0))
            f.get_collect_lw.raw_words()[0] = b | (f.get_collect_byte1 & 0xFF) << 8 |
                                              (f.get_collect_byte2 & 0xFF) << 16 |
                                              (f.get_collect_byte3 & 0xFF) << 24;
        if (bit(f.get_collect_wen, 1))
            f.get_collect_byte1 = b;
        if (bit(f.get_collect_wen, 2))
            f.get_collect_byte2 = b;
        if (bit(f.get_collect_wen, 3)) {
            f.get_collect_byte3 = b;
            f.get_nop = b == 0 ? 1 : 0;
        }
    }
    // 26.
    f.postpin_fast_rx1 = *f.wires.fast_rx1 & 1;
    f.postpin_fast_rx2 = *f.wires.fast_rx2 & 1;
    f.postpin_cint_l = *f.wires.cint_l & 1;
    // 27. A chip that does not see its token input set masters the ready
    // bus.
    if (f.last_cycle_reset) {
        if (!f.postpin_token_in_ff_p1)
            f.rdybus_template_ctl |= 1u << 8;
        else
            f.rdybus_template_ctl &= ~(1u << 8);
    }
    // 28.
    f.postpin_token_in_ff_p1 = f.postpin_token_in_ff;
    f.postpin_token_in_ff = *f.wires.token_in & 1;
    f.rec_eop32 = *f.wires.eop32_xmit & 1;
    f.csr_we_p1 = f.csr_we;
    // 29.
    csr_loads(f);
    // 30.
    f.last_cycle_reset = f.reset;
    // 31.
    if (f.flowctl_mask_we) {
        f.flowctl_mask = f.wires.csr_data->raw_words()[0] & 0x7FF;
        f.flowctl_mask_valid = 1;
    }
    if (f.clear_flowctl_mask_valid)
        f.flowctl_mask_valid = 0;
    // 32. Arbiter.
    f.arb_state = f.next_arb_state;
    if (f.rec_arb_grant)
        f.arb_rec_wants_control = 0;
    else if (f.rec_arb_request)
        f.arb_rec_wants_control = 1;
    else if (f.rec_arb_release)
        f.arb_rec_wants_control = 0;
    if (f.xmit_arb_grant)
        f.arb_xmit_wants_control = 0;
    else if (f.xmit_arb_request)
        f.arb_xmit_wants_control = 1;
    else if (f.xmit_arb_release)
        f.arb_xmit_wants_control = 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void fbus_csr_sync(Fbi_fbus& f)
{
    // 1. A pending write raises its strobe in its first ZE Rav cycle only.
    f.csr_we = f.fbusclk_sync_csr_write->output() & 1;
    const uint32_t s = f.csr_we && !f.csr_we_p1;
    // 2.
    fbus_hold(f.wires.held[FH_CSR_WRITE_DONE], s);
    // 3.
    const uint32_t a = *f.wires.csr_addr;
    f.rdybus_template_ctl_we = s && a == 0;
    f.rdybus_template_ctl1_we = s && a == 1;
    f.rdybus_template_ctl2_we = s && a == 2;
    f.rdybus_template_ctl3_we = s && a == 3;
    f.rdy_synch_count_default_we = s && a == 4;
    f.flowctl_mask_we = s && a == 5;
    f.send_cmd_we = s && a == 6;
    f.fp_ready_wait_we = s && a == 9;
    // 4.
    fbus_hold(f.wires.held[FH_RX_RDY_AVAIL], f.rx_rdy_avail);
    fbus_hold(f.wires.held[FH_INC_RX_READY_COUNT], f.rx_rdy_avail);
    fbus_hold(f.wires.held[FH_TX_RDY_AVAIL], f.tx_rdy_avail);
    // 5.
    const int n = f.sendq->count();
    fbus_hold(f.wires.held[FH_SENDQ_FULL], n > 0 && n >= f.sendq->capacity() - 1 ? 1 : 0);
}

void fbus_arbiter(Fbi_fbus& f)
{
    const uint32_t t = f.rdybus_template_ctl;
    const bool rw = (f.arb_rec_wants_control && !f.rec_arb_release) || f.rec_arb_request;
    const bool xw = (f.arb_xmit_wants_control && !f.xmit_arb_release) || f.xmit_arb_request;
    const bool pass = bit(t, 7) && f.prepin_token_out && f.rec_eop32;
    const bool arrives = !f.postpin_token_in_ff && f.postpin_token_in_ff_p1;
    f.token_out = 1;
    f.have_token = 1;
    f.rec_arb_grant = f.xmit_arb_grant = 0;
    f.set_master_mode_os = bit(t, 8) && f.mode_master_p1 && !f.mode_master_p2;
    if (f.reset) {
        f.next_arb_state = 0;
        f.token_out = 0;
        return;
    }
    auto grant_rec = [&] {
        f.rec_arb_grant = 1;
        return 1u;
    };
    auto grant_xmit = [&](uint32_t next) {
        f.xmit_arb_grant = 1;
        return next;
    };
    auto give_token = [&] {
        f.token_out = 0;
        return 3u;
    };
    uint32_t n = f.arb_state;
    switch (f.arb_state) {
    case 0:  // NO_OWNER
        if (mode64(f)) {
            n = rw ? grant_rec() : xw ? grant_xmit(2) : pass ? give_token() : 0;
        } else if (*f.wires.release_version == 1 || !bit(t, 4)) {
            n = 0;
        } else if (xw) {
            n = grant_xmit(7);
        } else {
            f.token_out = 0;
            n = 8;
        }
        break;
    case 1:  // REC_OWNS
        n = !f.rec_arb_release ? 1 : xw ? 5 : pass ? 5 : f.rec_arb_request ? grant_rec() : 5;
        break;
    case 2:  // XMIT_OWNS
        n = !f.xmit_arb_release ? 2 : pass ? give_token() : rw ? 4 : 0;
        break;
    case 3:  // OTHER_CHIP_OWNS
        f.have_token = 0;
        f.token_out = 0;
        n = !f.set_master_mode_os && !arrives ? 3 : rw ? grant_rec() : xw ? grant_xmit(2) : 0;
        break;
    case 4:  // XMIT_TO_REC
        n = grant_rec();
        break;
    case 5:  // REC_RELEASE_1
        n = 6;
        break;
    case 6:  // REC_RELEASE_2
        n = xw ? grant_xmit(2) : pass ? give_token() : rw ? grant_rec() : 0;
        break;
    case 7:  // XMIT_OWNS_32BIT
        if (!f.xmit_arb_release) {
            n = 7;
        } else {
            f.token_out = 0;
            n = 8;
        }
        break;
    case 8:  // OTHER_CHIP_OWNS_32BIT
        f.have_token = 0;
        f.token_out = 0;
        n = arrives && xw ? grant_xmit(7) : 8;
        break;
    default:  // held by a deposit
        n = f.next_arb_state;
        break;
    }
    f.next_arb_state = n;
}

void fbus_drive_pins(Fbi_fbus& f)
{
    const uint32_t t = f.rdybus_template_ctl;
    const bool m64 = bit(t, 9), two = bit(t, 10), master = bit(t, 8);
    f.pins_driven = f.pins_twice = 0;
    // 1. Port select.
    if (!m64) {
        *f.wires.gpio = (*f.wires.gpio & ~0xEu) | (f.prepin_gpio_3_1 & 7) << 1;
        f.mux_prepin_fps = bits(f.rec_port, 2, 0);
    } else {
        f.mux_prepin_fps = bits(f.next_xmit_valid ? f.xmit_ctl : f.rec_port, 2, 0);
    }
    if (f.drive_ctls)
        drive_pin(f, ZC_FPS, f.p0_prepin_fps);
    // 2. MAC select.
    uint32_t p = f.mux_prepin_portctl_l;
    if (two) {
        const uint32_t rx = f.p0_prepin_rec_valid_addr ? (f.p0_rec_port_3 ? 1u : 2u) : 3u;
        const uint32_t tx = f.p0_prepin_xmit_valid_data ? (bit(f.xmit_ctl, 3) ? 1u : 2u) : 3u;
        p = tx << 2 | rx;
    } else if (!m64) {
        p = bits(f.xmit_ctl, 4, 3) << 2 | bits(f.rec_port, 4, 3);
    } else {
        if (f.next_rec_addr_valid && f.next_xmit_valid) {
            p = 0xF;
            sim_error("Both receive and xmit valid in fbus bidirectional mode.\n");
        }
        if (f.next_rec_addr_valid)
            p = bits(f.rec_port, 5, 3) << 1 | 1;
        if (!f.next_rec_addr_valid && !f.next_xmit_valid)
            p = 0xF;
        if (f.next_xmit_valid)
            p = bits(f.xmit_ctl, 5, 3) << 1;
    }
    f.mux_prepin_portctl_l = p;
    if (f.drive_ctls)
        drive_pin(f, ZC_PORTCTL_L, p);
    // 3. Data.
    const uint64_t d = data_quad(f.p0_prepin_xmit_data);
    const uint32_t be = f.p0_prepin_byte_en_l;
    if (!m64) {
        if (f.xmit_ms_half) {
            drive_pin(f, ZC_FDAT_HI, static_cast<uint32_t>(d >> 32));
            drive_pin(f, ZC_FBE_HI_L, bits(be, 7, 4));
        } else {
            drive_pin(f, ZC_FDAT_HI, static_cast<uint32_t>(d));
            drive_pin(f, ZC_FBE_HI_L, bits(be, 3, 0));
        }
    }
    if (f.drive_fbus_mode_64) {
        if (m64) {
            drive_pin(f, ZC_FDAT_HI, static_cast<uint32_t>(d >> 32));
            drive_pin(f, ZC_FBE_HI_L, bits(be, 7, 4));
        }
        drive_pin(f, ZC_FDAT_LO, static_cast<uint32_t>(d));
        drive_pin(f, ZC_FBE_LO_L, bits(be, 3, 0));
    }
    // 4.
    if (!m64) {
        *f.wires.sop32_xmit = f.prepin_sop;
        *f.wires.eop32_xmit = f.prepin_eop;
    } else {
        *f.wires.sop32_xmit = f.arb_xmit_wants_control | f.arb_rec_wants_control;
    }
    if (f.drive_fbus_mode_64) {
        drive_pin(f, ZC_RXFAIL, 0);
        drive_pin(f, ZC_EOP, f.p0_prepin_eop);
        drive_pin(f, ZC_SOP, f.p0_prepin_sop);
    }
    // 5. Ready control.
    uint32_t r;
    if (two)
        r = bits(f.p0_prepin_rdyctl_l, 3, 0) | bit(f.p0_prepin_flwctl_l, 1) << 4;
    else if (m64)
        r = f.p1_prepin_rdyctl_l;
    else
        r = bits(f.p1_prepin_rdyctl_l, 3, 0) | (f.next_rec_addr_valid ? 0u : 1u) << 4;
    f.mux_prepin_rdyctl_l = r;
    if (master)
        drive_pin(f, ZC_RDYCTL, bits(r, 3, 0));
    if (!m64 || master)
        drive_pin(f, ZC_RDYCTL_4, bit(r, 4));
    // 6.
    if (two)
        f.mux_prepin_gpio_0 = bit(f.p0_prepin_flwctl_l, 0);
    else if (!m64)
        f.mux_prepin_gpio_0 = f.next_xmit_valid;
    if (!(m64 && !two))
        *f.wires.gpio = (*f.wires.gpio & ~1u) | (f.prepin_gpio_0 & 1);
    // 7.
    f.postpin_rdybus = pin(f, ZC_RDYBUS) & 0xFF;
    if (f.drive_rdybus_flowctl)
        drive_pin(f, ZC_RDYBUS, bits(f.flowctl_mask, 7, 0));
    if (bit(f.send_pipe_p2, 0))
        drive_pin(f, ZC_RDYBUS, f.next_rdy_send_data);
    // 8.
    fbus_hold(f.wires.held[FH_CINT], f.postpin_cint_l ? 0 : 1);
    *f.wires.token_out = f.prepin_token_out;
    if (f.drive_ctls)
        drive_pin(f, ZC_TXASIS, f.p0_prepin_txasis);
    release_pins_not_driven(f, f.pins_driven);
}

namespace {

// The chip signals the pin drivers write, from the registers alone.
inline __attribute__((always_inline)) void drive_chip_lines(const Fbi_fbus& f)
{
    const uint32_t t = f.rdybus_template_ctl;
    const bool m64 = bit(t, 9), two = bit(t, 10);
    if (!m64) {
        *f.wires.gpio = (*f.wires.gpio & ~0xEu) | (f.prepin_gpio_3_1 & 7) << 1;
        *f.wires.sop32_xmit = f.prepin_sop;
        *f.wires.eop32_xmit = f.prepin_eop;
    } else {
        *f.wires.sop32_xmit = f.arb_xmit_wants_control | f.arb_rec_wants_control;
    }
    if (!(m64 && !two))
        *f.wires.gpio = (*f.wires.gpio & ~1u) | (f.prepin_gpio_0 & 1);
    *f.wires.token_out = f.prepin_token_out;
}

// Sorts a phase's resting drives at this bus epoch (see
// Fbi_fbus::rest_epoch). Each pin has a bus of its own, so no drive of the
// replay wakes another's bus.
[[gnu::noinline]] void sort_rest_drives(Fbi_fbus& f, int p)
{
    f.rest_count_n[p] = f.rest_full_n[p] = 0;
    for (int k = 0; k < f.rest_drive_count[p]; ++k) {
        const Fbi_fbus::Pin_drive& d = f.rest_drives[p][k];
        const Bus* const b = d.client->bus();
        if (b && b->holder == d.client && d.value == d.client->driven_value)
            f.rest_counts[p][f.rest_count_n[p]++] = &d.client->drive_count;
        else
            f.rest_full[p][f.rest_full_n[p]++] = d;
    }
    f.rest_epoch[p] = Bus::chain_epoch;
}

// The pending counts of one phase's held drives.
[[gnu::noinline]] void fold_phase_counts(Fbi_fbus& f, int p)
{
    const int32_t n = static_cast<int32_t>(f.pending_counts[p]);
    f.pending_counts[p] = 0;
    for (int k = 0; k < f.rest_count_n[p]; ++k)
        *f.rest_counts[p][k] += n;
}

void replay_pins_slowly(Fbi_fbus& f, int p);

// The drives of a phase that change more than a count, and its releases:
// apart, so that the common replay keeps no registers across their calls.
[[gnu::noinline]] void replay_full_drives(Fbi_fbus& f, int p)
{
    for (int k = 0; k < f.rest_full_n[p]; ++k)
        f.rest_full[p][k].client->drive(f.rest_full[p][k].value);
    for (int k = 0; k < f.rest_release_count[p]; ++k)
        f.rest_releases[p][k]->release();
}

// A skipped cycle drives what the full cycle of its settled state drove.
inline __attribute__((always_inline)) void replay_pins(Fbi_fbus& f, int p)
{
    if (fbus_quick_rest) {
        // Mostly drives of a bus the client holds with the value it holds:
        // only the count moves (Bus_client::drive's first case), and that
        // only when read.
        if (f.rest_epoch[p] != Bus::chain_epoch) {
            fold_phase_counts(f, p);
            sort_rest_drives(f, p);
        }
        if (f.counts_lazy && fbus_lazy_pin_counts)
            ++f.pending_counts[p];
        else
            for (int k = 0; k < f.rest_count_n[p]; ++k)
                ++*f.rest_counts[p][k];
        if (f.rest_full_n[p] | f.rest_release_count[p]) [[unlikely]]
            replay_full_drives(f, p);
        drive_chip_lines(f);
        return;
    }
    replay_pins_slowly(f, p);
}

[[gnu::noinline]] void replay_pins_slowly(Fbi_fbus& f, int p)
{
    const uint32_t m = f.phase_pins[p];
    for (int c = 0; c < ZC_COUNT; ++c) {
        Bus_client* k = f.wires.pins[c];
        if (!k)
            continue;
        if (m >> c & 1)
            k->drive(f.phase_pin_values[p][c]);
        else
            k->release();
    }
    drive_chip_lines(f);
}

// Every chip's pending counts: a pin bus may be shared by several chips,
// and a state has one hook.
void fold_every_chip(void*, const State*, int)
{
    fbus_fold_every_pin_count();
}

const State_hook pin_count_hook{fold_every_chip, nullptr};

// Puts the hook on a pin bus (its save and restore carry its clients'
// counts; a client's state shows only the bus value); false when another
// owner's hook stands there.
bool hook_pin(Bus_client* k)
{
    State* const s = k->bus() ? k->bus()->state() : nullptr;
    if (!s)
        return true;
    if (s->hook() && s->hook() != &pin_count_hook)
        return false;
    s->set_hook(&pin_count_hook);
    return true;
}

}  // namespace

void fbus_fold_pin_counts(Fbi_fbus& f)
{
    if (f.pending_counts[0] | f.pending_counts[1]) {
        fold_phase_counts(f, 0);
        fold_phase_counts(f, 1);
    }
}

void fbus_release_pins(Fbi_fbus& f)
{
    release_pins_not_driven(f, 0);
}

// ---------------------------------------------------------------------------

namespace {

// The pins the machines sample, in the last three input words: any change
// wakes the unit.
void gather_pins(Fbi_fbus& f, uint32_t* in)
{
    in[0] = pin(f, ZC_FDAT_LO);
    in[1] = pin(f, ZC_FDAT_HI);
    in[2] = pin(f, ZC_FBE_LO_L) | pin(f, ZC_FBE_HI_L) << 4 | pin(f, ZC_SOP) << 8 | pin(f, ZC_EOP) << 9 |
            pin(f, ZC_RXFAIL) << 10 | pin(f, ZC_RDYCTL) << 11 | pin(f, ZC_RDYCTL_4) << 15 |
            (pin(f, ZC_RDYBUS) & 0xFF) << 16;
}

constexpr int kPinInputs = 11;  // where gather_pins' words start

// The core-side lines come first.
constexpr int kLineInputs = 5;

// The values a cycle reads besides the group's words and the pins: the
// first eleven input words, then the last two, handed to take in that
// order until it returns false.
template <class Take>
bool visit_other_inputs(Fbi_fbus& f, Take&& take)
{
    if (!take(f.fbusclk_sync_xmit_valid->staged_output()) ||
        !take(f.fbusclk_sync_csr_write->staged_output()) || !take(f.fbusclk_rec_req_valid->staged_output()) ||
        !take(f.fbusclk_rec_ctl_valid->staged_output()) || !take(f.fbusclk_getq_ready->staged_output()) ||
        !take(static_cast<uint32_t>(f.sendq->count())) ||
        !take(*f.wires.fast_rx1 | *f.wires.fast_rx2 << 1 | *f.wires.cint_l << 2 | *f.wires.token_in << 3 |
              *f.wires.eop32_xmit << 4) ||
        !take(*f.wires.csr_addr) || !take(f.wires.csr_data->raw_words()[0]) ||
        !take(*f.wires.debug | (sched->silent ? 0x80000000u : 0)) ||
        !take(*f.wires.resets_connected_to_reset_csr ? (f.wires.fbi_reset->output() | 2) : 0))
        return false;
    // The T-FIFO entry the idle transmit machine reads (at a rest whose
    // address stands, where the entry was found when it began).
    const uint32_t* w = f.settled && f.rest_tfifo
                            ? f.rest_tfifo
                            : f.wires.tfifo->word_ptr(static_cast<int>(f.tfifo_addr & 0xFF) % 160);
    return take(w ? w[0] : 0) && take(w ? w[1] : 0);
}

void gather_other_inputs(Fbi_fbus& f, uint32_t* in)
{
    int n = 0;
    visit_other_inputs(f, [&](uint32_t v) {
        in[n] = v;
        n += n == kPinInputs - 1 ? 4 : 1;  // the pins' three words are gathered apart
        return true;
    });
}

// The same values against the last full cycle's, stopping at the first
// that differs (the rest's check after a line woke).
bool other_inputs_stand(Fbi_fbus& f, const uint32_t* last)
{
    int n = 0;
    return visit_other_inputs(f, [&](uint32_t v) {
        const bool same = v == last[n];
        n += n == kPinInputs - 1 ? 4 : 1;
        return same;
    });
}

// All of them but the core-side lines, compared at once in the places
// gather_other_inputs gives them (the rest's check, every step).
inline __attribute__((always_inline)) bool unit_inputs_stand(Fbi_fbus& f, const uint32_t* last)
{
    static_assert(kLineInputs == 5 && kPinInputs == 11, "the places of gather_other_inputs");
    const uint32_t* w = f.settled && f.rest_tfifo
                            ? f.rest_tfifo
                            : f.wires.tfifo->word_ptr(static_cast<int>(f.tfifo_addr & 0xFF) % 160);
    const uint32_t differ = (static_cast<uint32_t>(f.sendq->count()) ^ last[5]) |
                            ((*f.wires.fast_rx1 | *f.wires.fast_rx2 << 1 | *f.wires.cint_l << 2 |
                              *f.wires.token_in << 3 | *f.wires.eop32_xmit << 4) ^
                             last[6]) |
                            (*f.wires.csr_addr ^ last[7]) | (f.wires.csr_data->raw_words()[0] ^ last[8]) |
                            ((*f.wires.debug | (sched->silent ? 0x80000000u : 0)) ^ last[9]) |
                            ((w ? w[0] : 0) ^ last[14]) | ((w ? w[1] : 0) ^ last[15]);
    return !differ &&
           (*f.wires.resets_connected_to_reset_csr ? (f.wires.fbi_reset->output() | 2) : 0) == last[10];
}

// Whether the core-side lines rest, each driven every step with the value
// all its stages hold, or quiet at the default the settled FBI holds them
// at: they keep it until their list wakes one of its lines.
bool core_lines_rest(const Fbi_fbus& f)
{
    for (const Delay* d :
         {f.fbusclk_sync_xmit_valid.get(), f.fbusclk_sync_csr_write.get(), f.fbusclk_rec_req_valid.get(),
          f.fbusclk_rec_ctl_valid.get(), f.fbusclk_getq_ready.get()})
        if (!d->resting() && !d->quiet())
            return false;
    return true;
}

// The values a cycle reads besides the group's words.
int gather_inputs(Fbi_fbus& f, uint32_t* in)
{
    std::memset(in, 0, 16 * sizeof(uint32_t));
    gather_other_inputs(f, in);
    gather_pins(f, in + kPinInputs);
    return 16;
}

// Every pin bus the machines sample is held or quiet at its undriven
// value: its value moves only after a wake.
bool pin_buses_steady(const Fbi_fbus& f)
{
    for (Chip_zerav_client c : {ZC_FDAT_LO, ZC_FDAT_HI, ZC_FBE_LO_L, ZC_FBE_HI_L, ZC_SOP, ZC_EOP, ZC_RXFAIL,
                                ZC_RDYCTL, ZC_RDYCTL_4, ZC_RDYBUS}) {
        const Bus_client* k = f.wires.pins[c];
        const Bus* b = k ? k->bus() : nullptr;
        if (b && !b->holder && !(b->quiet && b->value == b->undriven_value))
            return false;
    }
    return true;
}

// Whether the inputs read as in the last full cycle. The pins are read
// again only when a bus woke since they were last seen standing still.
// The looks a settled step seldom takes, apart, so that the common one
// saves no registers for them.
[[gnu::noinline]] bool all_inputs_stand(Fbi_fbus& f)
{
    uint32_t in[16] = {};
    gather_inputs(f, in);
    return std::memcmp(in, f.last_inputs, sizeof in) == 0;
}

[[gnu::noinline]] bool lines_stand_again(Fbi_fbus& f, const Delay_list& list)
{
    if (!other_inputs_stand(f, f.last_inputs))
        return false;
    f.lines_steady = core_lines_rest(f);
    f.lines_wakes = list.rest_wake_count();
    return true;
}

[[gnu::noinline]] bool pins_stand_again(Fbi_fbus& f)
{
    uint32_t in[16] = {};
    gather_pins(f, in + kPinInputs);
    if (std::memcmp(in + kPinInputs, f.last_inputs + kPinInputs, 3 * sizeof(uint32_t)) != 0)
        return false;
    f.pins_steady = pin_buses_steady(f);
    f.pins_epoch = Bus::chain_epoch;
    return true;
}

inline __attribute__((always_inline)) bool inputs_stand(Fbi_fbus& f)
{
    if (!fbus_quick_rest)
        return all_inputs_stand(f);
    const Delay_list& list = *f.wires.fbus_lines;
    if (fbus_line_marks && f.lines_steady && f.lines_wakes == list.rest_wake_count()) {
        if (!unit_inputs_stand(f, f.last_inputs))
            return false;
    } else if (!lines_stand_again(f, list)) {
        return false;
    }
    return (f.pins_steady && Bus::chain_epoch == f.pins_epoch) || pins_stand_again(f);
}

// The short replay of each phase (see Fbi_fbus::rest_drives).
void list_rest_drives(Fbi_fbus& f)
{
    static_assert(ZC_COUNT <= sizeof(Fbi_fbus::rest_releases[0]) / sizeof(Bus_client*));
    f.counts_lazy = true;
    for (int c = 0; c < ZC_COUNT; ++c)
        if (Bus_client* k = f.wires.pins[c])
            f.counts_lazy = hook_pin(k) && f.counts_lazy;
    for (int p = 0; p < 2; ++p) {
        int d = 0, r = 0;
        for (int c = 0; c < ZC_COUNT; ++c) {
            Bus_client* k = f.wires.pins[c];
            if (!k)
                continue;
            if (f.phase_pins[p] >> c & 1)
                f.rest_drives[p][d++] = {k, f.phase_pin_values[p][c]};
            else if (f.phase_pins[p ^ 1] >> c & 1)
                f.rest_releases[p][r++] = k;
        }
        f.rest_drive_count[p] = d;
        f.rest_release_count[p] = r;
        f.rest_epoch[p] = ~uint64_t{0};
    }
}

void gather_data(const Fbi_fbus& f, uint32_t* out)
{
    int n = 0;
    for (const Data* d : {&f.rec_ctl_addr_sm, &f.pinside_rec_ctl_p0, &f.pinside_rec_ctl, &f.rec_ctl_datap,
                          &f.rec_ctl_datap_stat, &f.get_collect_lw, &f.p0_prepin_xmit_data, &f.temp_rd,
                          &f.tfifo_read_data, &f.rfifo_write_data, &f.next_rec_ctl_datap})
        for (int i = 0; i < 2; ++i)
            out[n++] = i < d->word_count() ? d->raw_words()[i] : 0;
}

constexpr int kWords = sizeof(Fbus_words) / sizeof(uint32_t);
constexpr int kData = 24;
constexpr int kHeld = 17;

// The places where the two settled states differ; the record then stands
// in one of them, so a skipped cycle only rewrites these.
void find_phase_diffs(Fbi_fbus& f)
{
    const auto* a = reinterpret_cast<const uint32_t*>(&f.phase_words[0]);
    const auto* b = reinterpret_cast<const uint32_t*>(&f.phase_words[1]);
    int n = 0;
    auto add = [&](int i) {
        if (n < static_cast<int>(std::size(f.diffs)))
            f.diffs[n] = static_cast<uint16_t>(i);
        ++n;
    };
    for (int i = 0; i < kWords; ++i)
        if (a[i] != b[i])
            add(i);
    for (int i = 0; i < kData; ++i)
        if (f.phase_data[0][i] != f.phase_data[1][i])
            add(kWords + i);
    for (int i = 0; i < kHeld; ++i)
        if (f.phase_held[0][i] != f.phase_held[1][i])
            add(kWords + kData + i);
    f.diff_count = n <= static_cast<int>(std::size(f.diffs)) ? n : -1;
    // The receive-control word is the third staging value.
    f.phases_move_fbi_view = f.phase_words[0].xmit_valid_outptr != f.phase_words[1].xmit_valid_outptr ||
                             f.phase_data[0][4] != f.phase_data[1][4] ||
                             f.phase_data[0][5] != f.phase_data[1][5];
}

Data* staging_data(Fbi_fbus& f, int i)
{
    Data* const all[] = {
        &f.rec_ctl_addr_sm,    &f.pinside_rec_ctl_p0, &f.pinside_rec_ctl,     &f.rec_ctl_datap,
        &f.rec_ctl_datap_stat, &f.get_collect_lw,     &f.p0_prepin_xmit_data, &f.temp_rd,
        &f.tfifo_read_data,    &f.rfifo_write_data,   &f.next_rec_ctl_datap};
    return all[i];
}

// The differing places of the two settled states as each phase's writes
// (staging values and held lines stay where they are while settled).
void list_phase_writes(Fbi_fbus& f)
{
    auto* words = reinterpret_cast<uint32_t*>(static_cast<Fbus_words*>(&f));
    Delay* const* held = held_lines(f);
    for (int p = 0; p < 2; ++p) {
        const auto* from = reinterpret_cast<const uint32_t*>(&f.phase_words[p]);
        int w = 0, h = 0;
        for (int k = 0; k < f.diff_count; ++k) {
            const int i = f.diffs[k];
            if (i < kWords) {
                f.phase_writes[p][w++] = {words + i, from[i]};
            } else if (i < kWords + kData) {
                Data* d = staging_data(f, (i - kWords) / 2);
                if ((i - kWords) % 2 < d->word_count())
                    f.phase_writes[p][w++] = {d->raw_words() + (i - kWords) % 2, f.phase_data[p][i - kWords]};
            } else {
                f.phase_holds[p][h++] = {held[i - kWords - kData], f.phase_held[p][i - kWords - kData]};
            }
        }
        f.phase_write_n[p] = w;
        f.phase_hold_n[p] = h;
    }
    f.quick_writes = true;
    for (int p = 0; p < 2; ++p) {
        f.quick_writes = f.quick_writes && f.phase_write_n[p] <= Fbi_fbus::QUICK_WRITES && !f.phase_hold_n[p];
        for (int k = f.phase_write_n[p]; k < Fbi_fbus::QUICK_WRITES; ++k)
            f.phase_writes[p][k] = {&f.rest_sink, 0};
    }
}

// restore_phase without the quick tables, apart (see all_inputs_stand).
[[gnu::noinline]] void restore_phase_slowly(Fbi_fbus& f, int p)
{
    if (f.diff_count >= 0) {
        auto* words = reinterpret_cast<uint32_t*>(static_cast<Fbus_words*>(&f));
        const auto* from = reinterpret_cast<const uint32_t*>(&f.phase_words[p]);
        for (int k = 0; k < f.diff_count; ++k) {
            const int i = f.diffs[k];
            if (i < kWords) {
                words[i] = from[i];
            } else if (i < kWords + kData) {
                Data* d = staging_data(f, (i - kWords) / 2);
                if ((i - kWords) % 2 < d->word_count())
                    d->raw_words()[(i - kWords) % 2] = f.phase_data[p][i - kWords];
            } else {
                fbus_hold(held_lines(f)[i - kWords - kData], f.phase_held[p][i - kWords - kData]);
            }
        }
        return;
    }
    static_cast<Fbus_words&>(f) = f.phase_words[p];
    for (int n = 0; n < kData; ++n) {
        Data* d = staging_data(f, n / 2);
        if (n % 2 < d->word_count())
            d->raw_words()[n % 2] = f.phase_data[p][n];
    }
    Delay* const* held = held_lines(f);
    for (int k = 0; k < kHeld; ++k)
        fbus_hold(held[k], f.phase_held[p][k]);
}

// A skipped cycle ends where the full cycle of its parity ended.
inline __attribute__((always_inline)) void restore_phase(Fbi_fbus& f)
{
    const int p = f.parity;
    f.skip_phase = p;
    f.parity ^= 1;
    f.fbi_view += f.phases_move_fbi_view;
    if (f.diff_count >= 0 && fbus_quick_rest) {
        // The counts are read once: a write could be one of them as far as
        // the compiler knows.
        const Fbi_fbus::Word_write* w = f.phase_writes[p];
        if (f.quick_writes) {
            static_assert(Fbi_fbus::QUICK_WRITES == 4);
            *w[0].at = w[0].to;
            *w[1].at = w[1].to;
            *w[2].at = w[2].to;
            *w[3].at = w[3].to;
            return;
        }
        for (const Fbi_fbus::Word_write* const end = w + f.phase_write_n[p]; w != end; ++w)
            *w->at = w->to;
        const Fbi_fbus::Hold_write* h = f.phase_holds[p];
        for (const Fbi_fbus::Hold_write* const end = h + f.phase_hold_n[p]; h != end; ++h)
            fbus_hold(h->line, h->to);
        return;
    }
    restore_phase_slowly(f, p);
}

// After a full cycle: a cycle that ends as the one two cycles before it
// did, with the same inputs, no state written and nothing reported, twice
// in a row (one of each parity), puts the unit at its fixpoint. Cycles
// that write the R-FIFO or load a receive request read or change more
// than the record and never settle.
void settle(Fbi_fbus& f)
{
    uint32_t in[16] = {}, data[24] = {}, held[17] = {};
    gather_inputs(f, in);
    gather_data(f, data);
    Delay* const* lines = held_lines(f);
    for (int k = 0; k < 17; ++k)
        held[k] = lines[k]->default_value();
    const int p = f.parity;
    const Fbus_words& now = f;
    const bool same = std::memcmp(&now, &f.phase_words[p], sizeof now) == 0 &&
                      std::memcmp(data, f.phase_data[p], sizeof data) == 0 &&
                      std::memcmp(held, f.phase_held[p], sizeof held) == 0 &&
                      std::memcmp(in, f.last_inputs, sizeof in) == 0 &&
                      state_write_generation == f.settled_writes && sched->error_count == f.errors_at_start &&
                      !f.rfifo_write_en && !f.load_rec_ctl_addr_sm;
    f.idle_cycles_in_a_row = same ? f.idle_cycles_in_a_row + 1 : 0;
    f.phase_words[p] = now;
    std::memcpy(f.phase_data[p], data, sizeof data);
    std::memcpy(f.phase_held[p], held, sizeof held);
    f.phase_pins[p] = f.pins_driven;
    std::memcpy(f.phase_pin_values[p], f.pin_values, sizeof f.pin_values);
    f.phase_replay[p] = f.pins_twice == 0;
    if (f.idle_cycles_in_a_row >= 2) {
        f.settled = true;
        find_phase_diffs(f);
        list_phase_writes(f);
        f.rest_tfifo = f.phase_words[0].tfifo_addr == f.phase_words[1].tfifo_addr
                           ? f.wires.tfifo->word_ptr(static_cast<int>(f.tfifo_addr & 0xFF) % 160)
                           : nullptr;
        list_rest_drives(f);
        f.pins_steady = false;
        f.lines_steady = false;
    }
    std::memcpy(f.last_inputs, in, sizeof in);
    f.settled_writes = state_write_generation;
    f.parity ^= 1;
}

}  // namespace

void fbus_cycle(Fbi_fbus& f)
{
    if (f.skipping) {
        skipped_second_half(f);
        return;
    }
    full_cycle(f);
}

namespace {

[[gnu::noinline]] void full_cycle(Fbi_fbus& f)
{
    // 1. Pins.
    f.postpin_rec_data_lsw = pin(f, ZC_FDAT_LO);
    f.postpin_rec_data_msw = pin(f, ZC_FDAT_HI);
    f.postpin_rec_byte_en_ls = pin(f, ZC_FBE_LO_L) & 0xF;
    f.postpin_rec_byte_en_ms = pin(f, ZC_FBE_HI_L) & 0xF;
    const uint32_t v = bit(f.rec_pipe_p3, 0);
    f.rec_rxfail = (pin(f, ZC_RXFAIL) & 1) & v;
    f.rec_eop = (pin(f, ZC_EOP) & 1) & v;
    f.rec_sop = (pin(f, ZC_SOP) & 1) & v;
    f.postpin_rdyctl_l = (pin(f, ZC_RDYCTL) & 0xF) | (pin(f, ZC_RDYCTL_4) & 1) << 4;
    // 2.
    fbus_csr_sync(f);
    fbus_xmit_machine(f);
    fbus_rec_machine(f);
    fbus_rec_data_path(f);
    fbus_rdybus_machine(f);
    fbus_arbiter(f);
    fbus_drive_pins(f);
    // 3.
    if (!sched->silent && (*f.wires.debug & 2)) {
        fbus_debug_dump(f);
        f.idle_cycles_in_a_row = 0;
        f.parity ^= 1;
        return;
    }
    settle(f);
}

}  // namespace
