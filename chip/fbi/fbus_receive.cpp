// The receive machine, the two fast-port machines and the receive data
// path: R-FIFO addresses out, MAC data in, and the receive control word
// for the core side.
#include "chip/fbi/fbus_internal.h"
#include "kernel/messages.h"

using namespace fbus_detail;

namespace {

// One fast-port machine; n is the receive machine's next state.
void fast_port(Fbi_fbus& f, uint32_t port, uint32_t sel, uint32_t n, uint32_t state, uint32_t count,
               uint32_t csr, uint32_t* next, uint32_t* next_count, uint32_t* init)
{
    *init = 0;
    // A state that finds no exit this step keeps its value.
    uint32_t s = state;
    switch (state) {
    // The port is claimed in the step in which the receive machine moves to ADDR1 (2) for it.
    case 0: s = sel == port && n == 2 ? 1 : 0; break;
    case 1:
        // State 7 is PAUSE1, where address issue has ended. If neither EOP nor rxfail has shown up
        // by then, state 2 goes on watching the transfers still in the pipeline.
        if (n != 7)
            s = 1;
        else if (!f.rec_eop && !f.rec_rxfail)
            s = 2;
        else
            *init = 1, s = 5;
        break;
    case 2:
        // Owed status must be tested first: those flags are only set together with rec_eop, so
        // testing EOP first would send the port to state 5 and miss the status cycle. Without
        // either, the port is free once the last transfer (bit 12) reaches p3.
        if (f.set_rec_previous_status1 || f.set_rec_previous_status2 || f.set_rec_previous_status1_atm)
            s = 3;
        else if (!f.rec_eop && !f.rec_rxfail)
            s = bit(f.rec_pipe_p3, 12) ? 0 : 2;
        else
            *init = 1, s = 5;
        break;
    case 3:
        // The owed status has been issued; state 4 then waits for that status cycle (bit 10) to
        // reach p3.
        if (f.clr_rec_previous_status)
            *init = 1, s = 4;
        break;
    case 4:
        if (bit(f.rec_pipe_p3, 10))
            *init = 1, s = 5;
        break;
    // The count is loaded on the way into this state, so a csr value of 2 holds the port for three
    // steps, at counts 2, 1 and 0.
    case 5: s = count != 0 ? 5 : 0; break;
    default: break;
    }
    *next = s;
    *next_count = *init ? csr : count ? count - 1 : 0;
}

}  // namespace

// Runs one step of the receive address machine. It takes a request from IDLE or chains it through
// PAUSE1, issues R-FIFO addresses, and inserts the status cycles owed to earlier packets. The
// state switch only sets strobes and flags such as step and last; the numbered rules after it turn
// them into the next address, count and pipeline word. That word reaches fbus_rec_data_path at p3,
// which also reads the load_rec_ctl_data_pipe and cancel_rec_ctl strobes set here.
void fbus_rec_machine(Fbi_fbus& f)
{
    // The request word. Used here are bits 13 to 10 and 17 to 14 (first and second element), 29 to
    // 24 (port), 39 to 38 (fast port select), 42 (16 quadwords instead of 8) and 43 (fetch a
    // ninth).
    const uint64_t w = data_quad(f.rec_ctl_addr_sm);
    const uint32_t t = f.rdybus_template_ctl;
    const bool m64 = bit(t, 9);
    f.rec_req_valid = f.fbusclk_rec_req_valid->output() & 1;
    const uint32_t sel = static_cast<uint32_t>(qbits(w, 39, 38));
    const uint32_t fp = qbits(w, 39, 39) ? f.fp2_state : f.fp1_state;
    const bool not_ready = (sel == 1 && !f.postpin_fast_rx1) || (sel == 2 && !f.postpin_fast_rx2);
    // Outside 64-bit mode the bus counts as owned at all times; in 64-bit mode arb_state must be
    // 1.
    f.fbus_is_mine_receive = f.arb_state == 1 || !m64 ? 1 : 0;
    const bool mine = f.fbus_is_mine_receive;
    // Full means that all three control-word stages behind the data path are occupied, so a new
    // transfer would have nowhere to put its word.
    const bool full = f.pinside_rec_ctl_valid && f.rec_ctl_datap_stat_valid && f.pinside_rec_ctl_valid_p0;
    const bool no_status = !f.rec_previous_status1 && !f.rec_previous_status2 && !f.rec_previous_status1_atm;

    f.load_rec_ctl_addr_sm = f.load_rec_count = f.load_rec_addr = f.next_rec_addr_valid = 0;
    f.load_rec_ctl_addr_pending_stat = f.load_rec_ctl_data_pipe = 0;
    f.set_rec_command_valid = f.clr_rec_command_valid = f.clr_rec_previous_status = 0;
    f.rec_status_cycle = f.set_fetch_9_state = f.clr_fetch_9_state = 0;
    f.rec_status_wait_input = f.cancel_rec_ctl = f.rec_arb_request = f.rec_arb_release = 0;
    bool step = false, first_half = false, from_elem1 = false, to_elem2 = false;
    bool to_status = false, from_prev_port = false, last = false;

    auto valid = [&] { f.next_rec_addr_valid = 1; };
    auto load = [&] { f.load_rec_addr = f.load_rec_count = 1; };
    auto start = [&](bool pause) -> uint32_t {
        from_elem1 = true;
        if (sel == 0) {
            // Staying in WAIT_TOKEN is the answer to both a missing bus grant and a full control
            // pipeline.
            if (mine && !full) {
                valid();
                return 2;
            }
            return 1;
        }
        switch (fp) {
        case 0:
            if (mine && !full) {
                // A fast port whose ready line is down has nothing to give, so the request is
                // cancelled before an address is issued, unless rec_ignore_cancel is set.
                if (not_ready && !f.rec_ignore_cancel)
                    return 14;
                valid();
                return 2;
            }
            return 1;
        case 3:
            // The port still owes status from its last packet. The status cycle is issued from
            // here, for the previous port, and the request keeps waiting until the fast port
            // returns to state 0.
            if (mine) {
                valid();
                f.clr_rec_previous_status = 1;
                f.rec_status_cycle = 1;
                from_prev_port = true;
            }
            return 1;
        case 2:
        case 4:
        case 5: return 1;
        default:
            if (pause)
                sim_error("FBI receive sm - unexpected fast port state in PAUSE1 %d\n", fp);
            else
                sim_error("FBI receive sm - unexpected fast port state %d\n", fp);
            return 1;
        }
    };
    auto status = [&]() -> uint32_t {
        valid();
        f.rec_status_cycle = 1;
        f.clr_rec_previous_status = 1;
        return f.rec_previous_status1 ? 8 : f.rec_previous_status2 ? 9 : 12;
    };
    auto finish = [&](bool only_without_status) -> uint32_t {
        // The bus is kept while status is owed, because the status cycle still needs it.
        if (no_status)
            f.rec_arb_release = 1;
        f.load_rec_ctl_addr_pending_stat = 1;
        // Taking the next request here lets it start from PAUSE1 without passing through IDLE. On
        // a normal end this is done only if no status is owed.
        if (f.rec_req_valid && !full && (!only_without_status || no_status)) {
            f.load_rec_ctl_addr_sm = f.set_rec_command_valid = f.rec_arb_request = 1;
        } else {
            f.clr_rec_command_valid = 1;
        }
        return 7;
    };

    uint32_t n = 0;
    switch (f.rec_state) {
    case 0:  // IDLE
        if (f.rec_req_valid && !full) {
            f.load_rec_ctl_addr_sm = f.rec_arb_request = 1;
            n = 1;
        } else if (!no_status && !full) {
            f.rec_arb_request = 1;
            n = 15;
        }
        break;
    case 1:  // WAIT_TOKEN
        load();
        n = start(false);
        break;
    case 2:  // ADDR1
        valid();
        // In 32-bit mode each quadword address stays up for two steps. first_half makes
        // rec_no_incr 0 in ADDR2, so ADDR2 and ADDR4 advance and ADDR3 does not. In 64-bit mode
        // every ADDR state advances.
        if (m64)
            load(), step = true;
        else
            first_half = true;
        n = 3;
        break;
    case 3:  // ADDR2
        valid();
        load();
        step = true;
        if (f.rec_no_incr)
            sim_error("Unexpected state on rec_no_incr in receive state machine: ADDR2\n");
        n = 4;
        break;
    case 4:  // ADDR3
        valid();
        if (!f.rec_no_incr) {
            load();
            step = true;
            if (!m64)
                sim_error("Unexpected state on rec_no_incr in receive state machine: ADDR3\n");
        }
        n = 5;
        break;
    case 5:  // ADDR4
        valid();
        load();
        step = true;
        f.load_rec_ctl_data_pipe = f.clr_fetch_9_state = 1;
        if (f.rec_eop)
            sim_error("Unexpected EOP seen in FBUS_REC_STATE_ADDR4.\n");
        n = 6;
        break;
    case 6: {  // LOOP
        const uint32_t c = f.rec_count;
        // Counts 15 to 8 fill the first element's eight quadwords, so after count 8 the address
        // jumps to the second element instead of advancing.
        to_elem2 = c == 8 && !f.rec_no_incr;
        // For an 8-quadword request these are the counts at which LOOP is entered: 7 less four
        // advances, or less two in 32-bit mode. The ninth quadword is fetched only for a transfer
        // that began with SOP.
        f.set_fetch_9_state = ((m64 && c == 3) || (!m64 && c == 5)) && f.rec_sop && qbits(w, 43, 43) ? 1 : 0;
        if (f.rec_eop || f.rec_rxfail) {
            last = c == 0;
            n = finish(false);
        } else if (c == 0 && !f.rec_no_incr && f.rec_fetch_9_state) {
            // The ninth quadword does not fit the element, so its address is taken from the status
            // area.
            valid();
            f.load_rec_addr = 1;
            to_status = true;
            n = 10;
        } else if (c == 0 && !f.rec_no_incr) {
            last = true;
            n = finish(true);
        } else {
            valid();
            if (!f.rec_no_incr)
                load(), step = true;
            n = 6;
        }
        break;
    }
    case 7:  // PAUSE1
        load();
        from_elem1 = true;
        f.rec_status_wait_input = f.rec_eop_p1 ? 0 : 1;
        // Owed status goes first, before a chained request may use the bus; such a request then
        // resumes through WAIT_TOKEN after the status states.
        if (!no_status)
            n = status();
        else if (!f.rec_command_valid)
            n = 0;
        else
            n = start(true);
        break;
    case 8:
    case 12:
    case 13:  // STATUS1, STATUS_ATM_1, STATUS2_2
        f.rec_arb_release = 1;
        if (f.rec_command_valid) {
            f.rec_arb_request = 1;
            n = 1;
        }
        break;
    case 9:  // STATUS2
        valid();
        f.rec_status_cycle = 1;
        n = 13;
        break;
    case 10:  // FETCH9
        // In 32-bit mode the ninth quadword needs a second address step, unless the packet has
        // already ended.
        if (!f.rec_eop && !f.rec_rxfail && !m64) {
            valid();
            n = 11;
        } else {
            last = true;
            n = finish(true);
        }
        break;
    case 11:  // FETCH9_2
        last = true;
        n = finish(true);
        break;
    case 14:  // CANCEL: wait until the pipeline has drained
        // Bit 0 is the valid bit. The cancelled word may enter the data pipe only after earlier
        // transfers have left these stages, or it would replace the word they are still updating.
        if (!bit(f.rec_pipe_p0, 0) && !bit(f.rec_pipe_p1, 0) && !bit(f.rec_pipe_p2, 0) &&
            !bit(f.rec_pipe_p3, 0)) {
            f.load_rec_ctl_addr_pending_stat = 1;
            n = 16;
        } else {
            n = 14;
        }
        break;
    case 15:  // WAIT_TOKEN_STATUS
        if (mine) {
            from_prev_port = true;
            n = status();
        } else {
            n = 15;
        }
        break;
    case 16:  // CANCEL_DONE
        // A cancelled request still sends a control word on: last, with the valid bit forced for
        // this state below, carries it through the pipeline without any data.
        f.load_rec_ctl_data_pipe = f.cancel_rec_ctl = f.clr_rec_command_valid = 1;
        last = true;
        if (no_status) {
            f.rec_arb_release = 1;
            n = 0;
        } else {
            n = status();
        }
        break;
    default:
        n = 0;
        sim_error("Unexpected encoding on rec_state in Receive state machine.\n");
        break;
    }
    f.next_rec_state = n;

    // 1. The next address: a later rule overrides an earlier one.
    if (step && !to_elem2 && !to_status)
        f.next_rec_addr = (f.rec_addr + 1) & 0xFF;
    // An element is eight quadwords, so element 5 starts at address 40. This is set on each
    // waiting step too, so the address is ready when the bus is granted.
    if (from_elem1)
        f.next_rec_addr = 8 * static_cast<uint32_t>(qbits(w, 13, 10));
    if (to_elem2)
        f.next_rec_addr = 8 * static_cast<uint32_t>(qbits(w, 17, 14));
    // Status slots come in pairs above the 128 data quadwords: element 5 has 138 and 139, and the
    // ninth quadword uses the even one.
    if (to_status)
        f.next_rec_addr = 128 + 2 * static_cast<uint32_t>(qbits(w, 13, 10));
    // 2.
    f.next_rec_count = step ? f.rec_count - 1 : qbits(w, 42, 42) ? 15 : 7;
    // 3.
    f.rec_port = from_prev_port       ? f.rec_sm_prev_port
                 : f.rec_status_cycle ? f.rec_sm_prev_port_p1
                                      : static_cast<uint32_t>(qbits(w, 29, 24));
    // 4. Status owed.
    const bool e = f.rec_eop, a = f.rec_sm_prev_atm, on = !bit(t, 6);
    // In 32-bit mode an ATM cell owes one or two status cycles, depending on how long after PAUSE1
    // its EOP arrives; other transfers owe at most one. Template control bit 6 turns them all off.
    f.set_rec_previous_status1_atm = on && e && a && !m64 && f.rec_status_wait_2;
    f.set_rec_previous_status2 = on && e && a && !m64 && f.rec_status_wait_3;
    f.set_rec_previous_status1 = on && e && !(a && !m64) && f.rec_status_wait_3;
    // 5. Pipeline input (its unnamed bits keep their value).
    uint32_t p = f.rec_pipe_input & ~0x3FFFu;
    // Layout read back at p3: bit 0 valid, 1 first, 9 to 2 address, 10 status cycle, 11 final
    // cycle of an ATM status, 12 last, 13 second address step.
    p |= (f.rec_addr & 0xFF) << 2;
    p |= f.rec_state == 16 ? 1u : (f.p0_prepin_rec_valid_addr & 1);
    p |= (f.rec_state == 2 ? 1u : 0u) << 1;
    p |= (f.rec_state == 3 ? 1u : 0u) << 13;
    p |= (f.rec_status_cycle_p1 & 1) << 10;
    p |= (f.rec_state == 12 || f.rec_state == 13 ? 1u : 0u) << 11;
    p |= (last ? 1u : 0u) << 12;
    f.rec_pipe_input = p;
    // 6. In 32-bit mode the address advances every second cycle.
    f.next_rec_no_incr = !m64 && !f.rec_no_incr && !first_half ? 1 : 0;
    // 7. Fast ports.
    fast_port(f, 1, sel, n, f.fp1_state, f.rec_fp1_wait_count, f.fp1_wait_count_csr, &f.next_fp1_state,
              &f.next_rec_fp1_wait_count, &f.init_fp1_wait_count);
    // Both calls must stay below the switch and rule 4, since they read this step's next state and
    // the status set and clear strobes.
    fast_port(f, 2, sel, n, f.fp2_state, f.rec_fp2_wait_count, f.fp2_wait_count_csr, &f.next_fp2_state,
              &f.next_rec_fp2_wait_count, &f.init_fp2_wait_count);
    fbus_hold(f.wires.held[FH_CLEAR_REC_REQ_VALID], f.clear_rec_req_valid);
}

// ---------------------------------------------------------------------------

namespace {

// The valid bytes minus 1 of the last transfer from its enables, or -1.
int last_transfer_bytes(uint32_t en, bool low_first)
{
    static const uint8_t low[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    static const uint8_t high[8] = {0x00, 0x10, 0x30, 0x70, 0xF0, 0xF1, 0xF3, 0xF7};
    const uint8_t* table = low_first ? low : high;
    // The index is the number of disabled bytes, so 0xF0 at index 4 returns 3, meaning four valid
    // bytes. An enable pattern with a gap matches nothing.
    for (int k = 0; k < 8; ++k)
        if (table[k] == en)
            return 7 - k;
    return -1;
}

}  // namespace

// Handles the transfer that has reached p3: decides whether it writes data, status or nothing to
// the R-FIFO, and moves control words from the data stage through the status stage to the two
// pinside stages. While a transfer runs, its control word is rebuilt each step with the byte count
// and the SOP, EOP and error bits added. Data, packet status and status cycles share one write
// port, so their order below sets which address stands.
void fbus_rec_data_path(Fbi_fbus& f)
{
    const uint32_t t = f.rdybus_template_ctl;
    const bool m64 = bit(t, 9);
    const uint32_t q = f.rec_pipe_p3;
    const bool v = bit(q, 0), first = bit(q, 1), last = bit(q, 12);
    const uint64_t d = data_quad(f.rec_ctl_datap);
    const bool atm = qbits(d, 44, 44) != 0;
    const bool cancelled = qbits(d, 31, 30) == 3;
    // 1.
    f.p3_status_cycle = bit(q, 10);
    f.rfifo_write_en = 0;
    // 2. Data write.
    f.rec_load_data = v && (first || (bit(q, 13) && !f.rec_eop_p1) ||
                            !(f.rec_pipe_abort_p3 || f.rec_pipe_stat2_p3 || f.rec_pipe_stat1_p3 ||
                              f.p3_status_cycle || f.rec_eop_p1 || f.rec_rxfail_p1))
                          ? 1
                          : 0;
    if (f.rec_load_data) {
        f.rfifo_write_en = 1;
        f.rfifo_addr = bits(q, 9, 2);
    }
    // 3. End-of-packet status write.
    bool status_write = false;
    uint32_t rxerr = 0;
    // The transfer after EOP carries packet status, not data. In 32-bit mode an ATM cell has two
    // such transfers, hence the second test one stage later.
    if (!f.rec_load_data && v && (f.rec_eop_p1 || (f.rec_eop_p2 && atm && !m64))) {
        f.rfifo_write_en = 1;
        // Packet status goes to the odd slot, 139 for element 5, which leaves 138 to a ninth
        // quadword. Only the second status word of a 32-bit ATM cell uses the even slot.
        const uint32_t b = f.rec_pipe_stat2_p2 && atm && !m64 ? 0 : 1;
        f.rfifo_addr = 128 + 2 * static_cast<uint32_t>(qbits(d, 13, 10)) + b;
        status_write = true;
        rxerr = bit(f.postpin_rec_data_lsw, 8) ? 0 : 1;
    }
    // 4. Status cycle.
    if (f.p3_status_cycle) {
        f.rfifo_write_en = 1;
        const uint32_t b = bit(q, 11) ? 0 : 1;
        // By the time a separate status cycle arrives, its control word has moved on to the status
        // stage, so the element comes from there and not from rec_ctl_datap.
        f.rfifo_addr = 128 + 2 * static_cast<uint32_t>(qbits(data_quad(f.rec_ctl_datap_stat), 13, 10)) + b;
        status_write = true;
        f.rec_error = bit(f.postpin_rec_data_lsw, 8) ? 0 : 1;
    } else {
        f.rec_error = 0;
    }
    // 5. Pipeline control.
    f.load_pinside_rec_ctl = f.pinside_rec_ctl_valid_p0 && !f.pinside_rec_ctl_valid;
    // The stages are worked out from the far end back: one may load when the next is empty or is
    // itself moving on this step. A word still waiting for status stays where it is.
    f.load_pinside_rec_ctl_p0 = f.rec_ctl_datap_stat_valid && !f.rec_ctl_datap_stat_wait &&
                                (!f.pinside_rec_ctl_valid_p0 || f.load_pinside_rec_ctl);
    // A new word arriving in the data stage pushes the old one on even if the status stage is
    // occupied.
    f.load_rec_ctl_datap_stat =
        f.rec_ctl_datap_valid &&
        (f.load_rec_ctl_data_pipe || !f.rec_ctl_datap_stat_valid || f.load_pinside_rec_ctl_p0);
    fbus_hold(f.wires.held[FH_INC_COLLECTION_COUNT], f.load_pinside_rec_ctl);
    f.set_rec_ctl_datap_valid =
        (last && !f.rec_pipe_abort_p3 && !f.rec_pipe_stat2_p3) || (v && f.rec_pipe_stat1_p3 && !first);
    f.clr_rec_ctl_datap_valid = f.load_rec_ctl_data_pipe || f.load_rec_ctl_datap_stat;
    // Status is still needed only when EOP came with the last transfer; an earlier EOP leaves room
    // for the status inside the request itself.
    f.set_rec_ctl_datap_need_stat =
        f.rec_eop && (last || (atm && !m64 && bit(f.rec_pipe_p2, 12))) && !bit(t, 6) && !cancelled;
    f.clr_rec_ctl_datap_need_stat = f.load_rec_ctl_data_pipe;
    // An ATM cell's word in 32-bit mode waits for its last status cycle,
    // the ATM one: leaving on the first would lose the second's rxerr.
    const bool stat_atm32 = !m64 && qbits(data_quad(f.rec_ctl_datap_stat), 44, 44) != 0;
    f.clr_rec_ctl_datap_stat_wait = (v && ((f.p3_status_cycle && !stat_atm32) || bit(q, 11))) ||
                                    (f.load_rec_ctl_data_pipe && !f.rec_ctl_datap_need_stat);
    f.fbox_rec_ctl_valid = f.fbusclk_rec_ctl_valid->output() & 1;
    // The word is offered only while the core side holds none, so an unread one is not
    // overwritten.
    f.fbox_rec_ctl_we = f.pinside_rec_ctl_valid && !f.fbox_rec_ctl_valid;
    fbus_hold(f.wires.held[FH_REC_CTL_WE], f.fbox_rec_ctl_we);
    // 6. Byte enables, active low.
    uint32_t en;
    if (m64) {
        en = (f.postpin_rec_byte_en_ms & 0xF) << 4 | (f.postpin_rec_byte_en_ls & 0xF);
    } else if (bit(t, 1)) {
        static const uint8_t decoded[4] = {0x0, 0x1, 0x3, 0x7};
        const uint32_t b = f.postpin_rec_byte_en_ls & 0xF;
        // Only a data cycle's enables mean anything: between transfers the
        // lines rest at all ones.
        if (b > 3 && f.rec_load_data)
            sim_error("Unexpected value %d on fbus->postpin_rec_byte_en_ls\n", b);
        // The upper nibble is set because a 32-bit transfer never carries those four bytes.
        en = 0xF0 | (b <= 3 ? decoded[b] : 0);
    } else {
        en = 0xF0 | (f.postpin_rec_byte_en_ls & 0xF);
    }
    // 7. Valid-byte increment.
    uint32_t g = 0;
    if (f.rec_load_data) {
        // The count field ends as bytes minus one, so the final transfer adds one less: 64 bytes
        // in 64-bit mode are 7 times 8 plus 7, or 63. At EOP the enables give that last figure, so
        // two full transfers and four bytes make 19.
        if (!f.rec_eop) {
            g = m64 ? (last ? 7 : 8) : (last ? 3 : 4);
        } else {
            const int k = last_transfer_bytes(en, bit(t, 5));
            if (k >= 0) {
                g = static_cast<uint32_t>(k);
            } else if (!cancelled) {
                sim_error("FBUS logic - unexpected encoding on incoming byte enables: %x\n", en);
            }
        }
    }
    // 8. Next control word.
    if (f.load_rec_ctl_data_pipe) {
        uint64_t c = data_quad(f.rec_ctl_addr_sm);
        // Both bits set mark the word as cancelled; this is what the cancelled test above reads on
        // later steps.
        if (f.cancel_rec_ctl)
            c |= uint64_t{3} << 30;
        data_set_quad(f.next_rec_ctl_datap, c);
        f.next_rec_ctl_datap_mtag = f.rec_ctl_addr_sm_mtag;
    } else {
        // The field holds six bits and the carry goes to bit 9. For 128 bytes the eighth transfer
        // makes 64, leaving 0 and setting bit 9; the rest then count up to 63.
        const uint32_t n = static_cast<uint32_t>(qbits(d, 7, 2)) + g;
        uint32_t lo = static_cast<uint32_t>(d);
        lo = (lo & ~0xFCu) | (n & 63) << 2;
        // These bits are only ever ORed in, so SOP, EOP, errors and the carry stay set until a new
        // word is loaded.
        lo |= f.rec_sop | f.rec_eop << 1 | bit(n, 6) << 9 | rxerr << 18 | f.rec_rxfail << 19;
        data_set_quad(f.next_rec_ctl_datap, (d & ~uint64_t{0xFFFFFFFF}) | lo);
        f.next_rec_ctl_datap_mtag = f.rec_ctl_datap_mtag;
    }
    // 9. FIFO data: in 32-bit mode a quadword's first half is written
    // alone, the second write completes it.
    uint32_t* out = f.rfifo_write_data.raw_words();
    if (m64) {
        out[1] = f.postpin_rec_data_msw;
        out[0] = f.postpin_rec_data_lsw;
        f.next_rec_ls_half = !(first || f.rec_ls_half);
    } else if (status_write || first || f.rec_ls_half) {
        // The low half is written with zeros above it. After a first transfer the flag is 0, so
        // the next data word is taken as the high half.
        out[1] = 0;
        out[0] = f.postpin_rec_data_lsw;
        f.next_rec_ls_half = !(first || f.rec_ls_half);
    } else {
        // Both writes use the same address. This one repeats the low word kept from the step
        // before, since the write replaces the whole quadword.
        out[1] = f.postpin_rec_data_lsw;
        out[0] = f.p0_postpin_rec_data_lsw;
        f.next_rec_ls_half = !f.rec_ls_half;
    }
    // 10.
    f.rec_pipe_abort_input = (f.rec_eop || f.rec_rxfail) && !bit(f.rec_pipe_p0, 13);
    // 11.
    f.fast_rdy_bits = f.postpin_fast_rx2 << 1 | f.postpin_fast_rx1;
    fbus_hold(f.wires.held[FH_FAST_RDY_BITS], f.fast_rdy_bits);
}
