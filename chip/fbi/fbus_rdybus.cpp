// The ready-bus sequencer: the master's template program of polls,
// flow control, sends and gets; a slave's decode of the master's
// commands; the send queue's bytes and the get collection.
#include "chip/fbi/fbus_internal.h"
#include "kernel/messages.h"

using namespace fbus_detail;

// Runs one step of the ready bus. Command bytes from a twelve-entry template are stepped through
// poll, flow-control, send or get states; when the master bit is clear, commands seen on the pins
// are decoded as well and feed the same ready and get pipelines. Results go to next_ fields and
// strobes, so the state, lane and address tested during a step are the old ones. Sends and gets
// share one byte-lane counter, which starts a word at 3 and ends it at 0.
void fbus_rdybus_machine(Fbi_fbus& f)
{
    const uint32_t t = f.rdybus_template_ctl;
    const bool master = bit(t, 8), two = bit(t, 10), m64 = bit(t, 9);
    // 1.
    f.getq_ready = f.fbusclk_getq_ready->output() & 1;
    // These strobes last one step, so they are cleared on entry and raised again below only where
    // a state or decoded command asks for them.
    f.set_first_rx_rdy = f.set_first_tx_rdy = f.clr_first_rdy = f.clear_flowctl_mask_valid = 0;
    f.load_new_send_get = f.load_new_send = f.send_pipe_input = 0;
    f.set_slave_autopush = f.clr_slave_autopush = f.set_slave_drive_getq_status = 0;
    f.get_pipe_input = 0;
    // All ones is the idle level of both control buses: a state that drives neither leaves 31 on
    // the ready control lines, which a slave decodes as a no-operation.
    f.next_rdy_pin_ctl_l = 31;
    f.next_flw_pin_ctl_l = 3;
    f.next_rdy_pc = f.rdy_pc;
    f.next_rdy_count = f.rdy_count;
    f.next_rdy_command = f.rdy_command;
    f.next_rdy_addr = f.rdy_addr;
    bool pc0 = false, rx_autopush = false, tx_autopush = false;
    // The byte lane: set to 3, or lowered (which wins).
    bool lane_to_3 = false, lane_down = false;
    uint32_t n = f.rdy_state;
    // A word of a send or get ends at lane 0; the last word ends the
    // command.
    auto next_lane = [&](uint32_t again, uint32_t* pipe) {
        // A word takes four passes, lanes 3 to 0. At lane 0 flag 8 marks the word's end in the
        // pipe, and rdy_addr, the words left minus one, decides between another word and idle. A
        // count field of 2 therefore moves three words, 12 bytes.
        if (f.send_get_sel != 0) {
            lane_down = true;
            return again;
        }
        *pipe |= 8;
        if (f.rdy_addr == 0)
            return 0u;
        f.next_rdy_addr = f.rdy_addr - 1;
        lane_to_3 = true;
        return again;
    };
    // 2.
    switch (f.rdy_state) {
    case 0: {  // IDLE
        n = 0;
        // Entry 0 waits for the synch count, which is reloaded when entry 0 is fetched, so a short
        // program cannot restart before that count has run out. Later entries do not wait for it.
        if (!bit(t, 11) || (f.rdy_pc == 0 && f.rdy_synch_count != 0))
            break;
        uint32_t pc = f.rdy_pc;
        if (pc > 11) {
            sim_error("Unexpected encoding on fbus->rdy_pc in FBI ready bus logic.\n");
            pc = 0;
        }
        const uint32_t word = pc < 4   ? f.rdybus_template_ctl1
                              : pc < 8 ? f.rdybus_template_ctl2
                                       : f.rdybus_template_ctl3;
        // Four entries share a register, lowest byte first: entry 6 is bits 23 to 16 of
        // rdybus_template_ctl2.
        const uint32_t v = bits(word, 8 * (pc & 3) + 7, 8 * (pc & 3));
        if (f.rdy_pc == 0) {
            f.clr_first_rdy = 1;
            pc0 = true;
        }
        const uint32_t cmd = bits(v, 4, 0);
        bool starts = false;  // a send or get starts: its count is the address
        switch (bits(v, 3, 2)) {
        // Without a valid mask the entry costs one step and the program moves on.
        case 0: n = f.flowctl_mask_valid ? 4 : 0; break;
        case 1:
            f.set_first_tx_rdy = 1;
            n = 1;
            break;
        case 2:
            f.set_first_rx_rdy = 1;
            n = 1;
            break;
        default:
            switch (cmd) {
            case 12:
                rx_autopush = true;
                n = 1;
                break;
            case 13:
            case 29:
                // A send that cannot start is skipped, not waited for: the entry counter advances
                // below either way. The get case works the same way.
                if (f.slave_getq_ready && !f.sendq->empty()) {
                    f.load_new_send_get = f.load_new_send = 1;
                    lane_to_3 = starts = true;
                    n = 10;
                } else {
                    n = 0;
                }
                break;
            case 14:
            case 30:
                if (f.getq_ready) {
                    f.load_new_send_get = 1;
                    lane_to_3 = starts = true;
                    n = 12;
                } else {
                    n = 0;
                }
                break;
            case 28:
                tx_autopush = true;
                n = 1;
                break;
            case 31: n = 1; break;
            default:
                sim_error("Unexpected command %x in rdy bus template at pc %d\n", cmd, f.rdy_pc);
                n = 0;
                break;
            }
            break;
        }
        f.next_rdy_pc = f.rdy_pc == 11 ? 0 : (f.rdy_pc + 1) & 15;
        f.next_rdy_count = cmd == 31 ? 0 : bits(v, 7, 5);
        f.next_rdy_command = cmd;
        // A poll starts at the address in bits 4, 1 and 0 and ends at the count in bits 7 to 5:
        // byte 0x57 polls 7 down to 2. For sends, gets and command 31, bits 7 to 5 are a repeat
        // count less one, so 0x7F gives four no-operations.
        f.next_rdy_addr = cmd == 31 || starts ? bits(v, 7, 5) : (bit(v, 4) << 2 | bits(v, 1, 0));
        break;
    }
    case 1: {  // TXRX1
        const uint32_t a = f.rdy_addr, k = bits(f.rdy_command, 3, 2);
        // Address bit 2 goes on top, the kind in the middle and the low address bits below: kind 1
        // at address 5 gives binary 10101.
        const uint32_t one_mac = bit(a, 2) << 4 | k << 2 | bits(a, 1, 0);
        // With two set, a poll pulls exactly one of the low four lines low. The slave decode below
        // maps the same codes 7, 11, 13 and 14 back to kind and address.
        if (k == 1)
            f.next_rdy_pin_ctl_l = two ? (bit(a, 0) ? 13 : 7) : one_mac;
        else if (k == 2)
            f.next_rdy_pin_ctl_l = two ? (bit(a, 0) ? 14 : 11) : one_mac;
        else
            f.next_rdy_pin_ctl_l = f.rdy_command == 31 || two ? 31 : 28;
        n = 2;
        break;
    }
    case 2:  // TXRX2: a poll walks its addresses down to its count
        f.next_rdy_pin_ctl_l = f.p1_prepin_rdyctl_l;
        // The end address is compared before the decrement, so it is polled too, and the mask
        // wraps 0 to 7. State 3 drives nothing, which puts an idle step between polls.
        if (f.rdy_count != f.rdy_addr) {
            f.next_rdy_addr = (f.rdy_addr - 1) & 7;
            n = 3;
        } else {
            n = 0;
        }
        break;
    case 3: n = 1; break;
    case 4:
    case 5:
    case 6:
    case 7: n = f.rdy_state + 1; break;
    case 8: {  // FLOW2
        const uint32_t m = f.flowctl_mask;
        // With two set, one of the two flow lines goes low. Otherwise mask bits 10 to 8 go out
        // with bits 3 and 2 zero, the flow-control kind: mask 0x600 drives binary 10010.
        if (two)
            f.next_flw_pin_ctl_l = bit(m, 8) ? 2 : 1;
        else
            f.next_rdy_pin_ctl_l = bit(m, 10) << 4 | bits(m, 9, 8);
        n = 9;
        break;
    }
    case 9:
        f.clear_flowctl_mask_valid = 1;
        n = 0;
        break;
    case 10:  // SEND1
        f.next_rdy_pin_ctl_l = f.rdy_command;
        f.send_pipe_input = 1 | f.send_get_sel << 1;
        n = 11;
        break;
    case 11:  // SEND2
        f.next_rdy_pin_ctl_l = f.p1_prepin_rdyctl_l;
        f.send_pipe_input = 1 | f.send_get_sel << 1;
        n = next_lane(10, &f.send_pipe_input);
        break;
    case 12:  // GET1
        f.next_rdy_pin_ctl_l = f.rdy_command;
        n = 13;
        break;
    case 13:  // GET2
        f.next_rdy_pin_ctl_l = f.p1_prepin_rdyctl_l;
        f.get_pipe_input = 1 | f.send_get_sel << 1;
        n = next_lane(12, &f.get_pipe_input);
        break;
    default: sim_error("Unexpected state in Fbi readybus statemachine\n"); break;
    }
    f.next_rdy_state = n;
    // 3.
    f.next_rdy_synch_count = pc0 ? f.rdy_synch_count_default : f.rdy_synch_count ? f.rdy_synch_count - 1 : 0;
    // 4.
    f.rdy_pipe_input = (f.rdy_state == 2 ? (bits(f.rdy_command, 4, 0) | (f.rdy_addr & 7) << 5) : 31u) |
                       (rx_autopush ? 1u : 0u) << 8 | (tx_autopush ? 1u : 0u) << 9;
    // 5. The end of the ready pipeline.
    const uint32_t p = f.rdy_pipe_p5;
    // The autopush flags ride in bits 8 and 9 of the ready pipe, so completion is reported behind
    // the polls that entered it earlier.
    f.rx_autopush_complete = bit(p, 8);
    f.tx_autopush_complete = bit(p, 9);
    f.latch_slave_getq_status = f.rx_autopush_complete | f.tx_autopush_complete;
    f.drive_rdybus_flowctl = f.rdy_nop_drive_p1 && f.rdy_nop_drive_p2 && f.rdy_nop_drive_p3 && master ? 1 : 0;
    const uint32_t kind = bits(p, 3, 2);
    f.rdy_valid_rdybits = kind == 1 || kind == 2 ? 1 : 0;
    // Bit 8 is set for kind 1 and the low byte is one-hot with address 0 at the top: kind 1 at
    // address 5 gives 0x104.
    f.next_rdybit_addr = (kind == 1 ? 1u : 0u) << 8 | (1u << (7 - bits(p, 7, 5)));
    // 6.
    f.rdy_pipe_p3_mux = f.rdy_pipe_p2;
    f.postpin_rdyctl_nop = 0;
    f.slave_send_pipe_input = 0;
    f.get_pipe_mux = master ? f.get_pipe_p1 : 0;
    bool restart_toggle = false;
    // 7. A slave decodes the master's commands.
    if (!master) {
        const uint32_t c = f.postpin_rdyctl_l & 31, k = bits(c, 3, 2);
        auto poll = [&](uint32_t kind_bits, uint32_t addr) {
            // 0xEC covers bits 7 to 5 and 3 to 2, so the autopush flags and the other command bits
            // survive.
            f.rdy_pipe_p3_mux = (f.rdy_pipe_p3_mux & ~0xECu) | kind_bits << 2 | addr << 5;
        };
        if (two) {
            switch (bits(c, 3, 0)) {
            case 7: poll(1, 1); break;
            case 11: poll(2, 1); break;
            case 13: poll(1, 0); break;
            case 14: poll(2, 0); break;
            case 15: f.postpin_rdyctl_nop = 1; break;
            default: break;
            }
        } else if (k == 1 || k == 2) {
            if (k == 1)
                f.set_first_tx_rdy = 1;
            else
                f.set_first_rx_rdy = 1;
            // The address is copied up to bits 7 to 5. Outside 64-bit mode its top bit is forced
            // on, so polls land on addresses 4 to 7: command 6 becomes 0xC6, against 0x46 in
            // 64-bit mode.
            if (!f.p0_postpin_rdyctl_nop)
                f.rdy_pipe_p3_mux = (f.rdy_pipe_p3_mux & ~0xFFu) | c | ((bit(c, 4) | (m64 ? 0u : 1u)) << 7) |
                                    bits(c, 1, 0) << 5;
        } else if (k == 3) {
            switch (c) {
            case 28:
                f.set_slave_drive_getq_status = 1;
                f.slave_send_pipe_input = 1;
                if (!f.p0_postpin_rdyctl_nop) {
                    if (f.slave_autopush_xmit_last) {
                        f.clr_slave_autopush = 1;
                        f.rdy_pipe_p3_mux |= 1u << 8;
                    } else {
                        f.set_slave_autopush = 1;
                        f.rdy_pipe_p3_mux |= 1u << 9;
                    }
                }
                break;
            case 29:
                // A byte spans two steps. The first, with the toggle at 0, collects it; the second
                // lowers the lane or, at lane 0, passes flag 8 on alone to end the word.
                if (!f.send_get_toggle) {
                    f.get_pipe_mux = 1 | f.send_get_sel << 1;
                } else if (f.send_get_sel != 0) {
                    lane_down = true;
                } else {
                    f.get_pipe_mux |= 8;
                    lane_to_3 = true;
                }
                break;
            case 30:
                f.slave_send_pipe_input = 1 | f.send_get_sel << 1;
                if (f.send_get_toggle) {
                    if (f.send_get_sel != 0) {
                        lane_down = true;
                    } else {
                        f.slave_send_pipe_input |= 8;
                        lane_to_3 = true;
                    }
                }
                break;
            case 31:
                f.postpin_rdyctl_nop = 1;
                // A no-operation realigns the slave, toggle to 0 and lane to 3, so that the next
                // send or get starts on a word boundary.
                restart_toggle = true;
                lane_to_3 = true;
                break;
            default: break;
            }
        }
    }
    // 8.
    f.next_send_get_sel = f.send_get_sel;
    if (lane_to_3)
        f.next_send_get_sel = 3;
    if (lane_down)
        f.next_send_get_sel = (f.send_get_sel - 1) & 3;
    f.next_send_get_toggle = f.send_get_toggle || restart_toggle ? 0 : 1;
    // 9.
    fbus_hold(f.wires.held[FH_MODE_MASTER], master ? 1 : 0);
    fbus_hold(f.wires.held[FH_FLOWCTL_MASK_VALID], f.flowctl_mask_valid);
    fbus_hold(f.wires.held[FH_VALID_RDYBITS], f.rdy_valid_rdybits_p1);
    fbus_hold(f.wires.held[FH_SAMPLE_COLLECTION_COUNT], f.set_first_rx_rdy_p1 && !f.first_rx_rdy ? 1 : 0);
    // 10. Send data.
    f.select = bits(f.send_pipe_p2, 2, 1);
    f.pop_sendq = 0;
    if (f.slave_drive_getq_status) {
        f.next_rdy_send_data = (f.getq_ready & 1) << 7;
    } else if (f.sendq_empty_ff) {
        f.next_rdy_send_data = 0;
    } else {
        // Flag 8 was set together with lane 0, so a word leaves the queue only with its last byte.
        f.pop_sendq = bit(f.send_pipe_p2, 3);
        int status = 0;
        const Data head = f.sendq->read(0, &status);
        if (status)
            f.temp_rd.raw_words()[0] = head.raw_words()[0];
        // Lanes run from 3 down, so the most significant byte goes first. When the read returned a
        // zero status, the byte comes from the word kept in temp_rd.
        f.next_rdy_send_data = bits(f.temp_rd.raw_words()[0], 8 * f.select + 7, 8 * f.select);
    }
    // 11. Get collection.
    f.get_collect_wen = bit(f.get_pipe_p5, 0) ? 1u << bits(f.get_pipe_p5, 2, 1) : 0;
    fbus_hold(f.wires.held[FH_PUSH_GETQ], f.push_getq);
}
