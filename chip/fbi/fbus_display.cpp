// The ZE Rav debug display.
#include "chip/fbi/fbus_internal.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

using namespace fbus_detail;

namespace {

// Maps the four-bit select value to a label for 64-bit mode. The null result tells fbus_debug_dump
// to print its own message; with the value it has masked to 0..15 that can only happen when two is
// true, since the one-MAC table has no gaps. The labels carry no newline because the fps, sop and
// eop values follow on the same output line.
const char* portctl_64(uint32_t p, bool two)
{
    // Here the value is a plain number: p / 2 is the MAC and an odd value means receive, so 5
    // gives MAC2 RxSEL. Values e and f select nothing.
    static const char* const one_mac[16] = {
        "portctl_l:0 (MAC0 TxSEL)   ", "portctl_l:1 (MAC0 RxSEL)   ", "portctl_l:2 (MAC1 TxSEL)   ",
        "portctl_l:3 (MAC1 RxSEL)   ", "portctl_l:4 (MAC2 TxSEL)   ", "portctl_l:5 (MAC2 RxSEL)   ",
        "portctl_l:6 (MAC3 TxSEL)   ", "portctl_l:7 (MAC3 RxSEL)   ", "portctl_l:8 (MAC4 TxSEL)   ",
        "portctl_l:9 (MAC4 RxSEL)   ", "portctl_l:a (MAC5 TxSEL)   ", "portctl_l:b (MAC5 RxSEL)   ",
        "portctl_l:c (MAC6 TxSEL)   ", "portctl_l:d (MAC6 RxSEL)   ", "portctl_l:e (No Select )   ",
        "portctl_l:f (No Select )   ",
    };
    if (!two)
        return p < 16 ? one_mac[p] : nullptr;
    // In two-MAC mode each select is its own active-low bit: 7 is 0111, so only bit 3 is low. Just
    // one select may be low here; 6 (0110) has two low and returns null.
    switch (p) {
    case 7: return "portctl_l:7 (MAC1 TxSEL)   ";
    case 11: return "portctl_l:b (MAC0 TxSEL)   ";
    case 13: return "portctl_l:d (MAC1 RxSEL)   ";
    case 14: return "portctl_l:e (MAC0 RxSEL)   ";
    case 15: return "portctl_l:f (No Select)    ";
    default: return nullptr;
    }
}

// Uses the same active-low bits as the two-MAC case of portctl_64, but also accepts a transmit and
// a receive select together if they belong to different MACs. For example, 6 is 0110: bit 3 low
// picks MAC1 transmit and bit 0 low picks MAC0 receive. 5 (0101) would pick MAC1 for both and
// returns null. These labels are whole lines and end with a newline.
const char* portctl_32_two(uint32_t p)
{
    switch (p) {
    case 6: return "Fbus Pin State - portctl_l:6 (MAC1 TxSEL/MAC0 RxSEL)\n";
    case 7: return "Fbus Pin State - portctl_l:7 (MAC1 TxSEL)\n";
    case 9: return "Fbus Pin State - portctl_l:9 (MAC0 TxSEL/MAC1 RxSEL)\n";
    case 11: return "Fbus Pin State - portctl_l:b (MAC0 TxSEL)\n";
    case 13: return "Fbus Pin State - portctl_l:d (MAC1 RxSEL)\n";
    case 14: return "Fbus Pin State - portctl_l:e (MAC0 RxSEL)\n";
    case 15: return "Fbus Pin State - portctl_l:f (No Select )\n";
    default: return nullptr;
    }
}

// Indexed directly by rec_state, so the order must follow the state values. Slots 0 and 6 are
// blank because the dump skips state 0 and prints state 6 itself, with its count.
const char* const rec_state_names[16] = {
    "",        "WAIT_TOKEN", "ADDR1",  "ADDR2",    "ADDR3",        "ADDR4",     "",       "PAUSE1",
    "STATUS1", "STATUS2",    "FETCH9", "FETCH9_2", "STATUS_ATM_1", "STATUS2_2", "CANCEL", "WAIT_TOKEN_STATUS",
};

// Holds no entry for state 0, so the index is rdy_state - 1.
const char* const rdy_state_names[9] = {
    "TXRX1", "TXRX2", "PAUSE", "FLOW_NOP_1", "FLOW_NOP_2", "FLOW_NOP_3", "FLOW1", "FLOW2", "FLOW3",
};

// Unpacks one pipe stage word: bit 0 valid, bit 1 first, bits 9..2 rfifo address, bit 10
// stat_cycle, bit 11 atm_stat, bit 12 last. A word of 0x1017 shows valid, first and last set with
// address 5. The abort and stat1 flags live outside the word, and stat1 is ignored for stage 0.
void print_pipe(int n, uint32_t q, uint32_t abort, uint32_t stat1)
{
    if (n == 0)
        sim_print("REC_CTL pipe0:valid:%d abort:%d first:%d last:%d rfifo_addr:%x stat_cycle:%d "
                  "atm_stat:%d \n",
                  bit(q, 0), abort, bit(q, 1), bit(q, 12), bits(q, 9, 2), bit(q, 10), bit(q, 11));
    else
        sim_print("REC_CTL pipe%d:valid:%d abort:%d stat1:%d first:%d last:%d rfifo_addr:%x "
                  "stat_cycle:%d atm_stat:%d  \n",
                  n, bit(q, 0), abort, stat1, bit(q, 1), bit(q, 12), bits(q, 9, 2), bit(q, 10), bit(q, 11));
}

}  // namespace

// Prints a snapshot of the bus unit, from mode and pins through transmit, receive and arbiter
// state to the ready bus, and assigns nothing in f itself. The transmit, receive state machine and
// ready bus sections appear only when their state is nonzero, and the rfifo line only during a
// write. Pipe, receive control and arbiter request lines are printed on every call.
void fbus_debug_dump(Fbi_fbus& f)
{
    const uint32_t t = f.rdybus_template_ctl;
    const uint32_t m64 = bit(t, 9), two = bit(t, 10);
    const int64_t period = sched->fbus_clk_period;
    // A zero period would divide by zero, so the cycle is then shown as 0.
    sim_print("===== FBUS DEBUG at fbus cycle %d =======64b mode: %d == 2mac mode: %d ====\n",
              period ? static_cast<int>(sched->time() / period) : 0, m64, two);
    const uint32_t portctl = pin(f, ZC_PORTCTL_L) & 0xF;
    const uint32_t fps = pin(f, ZC_FPS) & 7;
    if (m64) {
        sim_print("Fbus Pin State  fdat:%08x %08x  fbe_l:%x%x  ", pin(f, ZC_FDAT_HI), pin(f, ZC_FDAT_LO),
                  pin(f, ZC_FBE_HI_L) & 0xF, pin(f, ZC_FBE_LO_L) & 0xF);
        if (const char* s = portctl_64(portctl, two))
            sim_print("%s", s);
        else if (two)
            sim_print("Unexpected encoding on portctl_l!!!.\n");
        else
            sim_print("unexpected port_ctl_l:%x    ", portctl);
        sim_print("fps:%x  sop:%d  eop:%d\n", fps, pin(f, ZC_SOP) & 1, pin(f, ZC_EOP) & 1);
    } else if (two) {
        if (const char* s = portctl_32_two(portctl))
            sim_print("%s", s);
        else
            sim_print("Fbus Pin State - portctl_l:%x - UNDEFINED!!!\n", portctl);
        sim_print("Fbus Pin State - receive  fdat_lsw:%08x   fbe_l:%x  fps:%x              "
                  "sop:%x   eop:%x\n",
                  pin(f, ZC_FDAT_LO), pin(f, ZC_FBE_LO_L) & 0xF, fps, pin(f, ZC_SOP) & 1, pin(f, ZC_EOP) & 1);
        // In this mode the low data word is receive and the high one transmit. Transmit takes its
        // fps from gpio bits 3..1 and its sop and eop from separate wires, whose pointers must be
        // connected before a dump.
        sim_print("Fbus Pin State - xmit\t  fdat_msw:%08x   fbe_l:%x  fps(gpio<3:1>):%x   sop:%x   "
                  "eop:%x\n",
                  pin(f, ZC_FDAT_HI), pin(f, ZC_FBE_HI_L) & 0xF, bits(*f.wires.gpio, 3, 1),
                  *f.wires.sop32_xmit & 1, *f.wires.eop32_xmit & 1);
    }
    // 3. Transmit.
    if (f.xmit_state != 0) {
        // Slot 0 is only a filler that lets xmit_state index the table directly.
        static const char* const names[5] = {"", "START", "LOOP1", "LOOP2", "STATUS2"};
        if (f.xmit_state <= 4)
            sim_print("XMIT STATE: FBUS_XMIT_STATE_%s\n", names[f.xmit_state]);
        else
            sim_print("XMIT STATE:  unknown\n");
        sim_print("   xmit_count = %d   xmit_addr = %x\n", f.xmit_count & 7, f.xmit_addr & 0xFF);
        const uint32_t c = f.xmit_ctl;
        // For example, 0x1103 decodes as port 3, sop 1 and count 4, with skip, eop and atm 0.
        sim_print("   xmit_control:  port = %x   skip = %d   sop = %d  eop = %d  atm = %d  count = "
                  "%d\n",
                  bits(c, 6, 0), bit(c, 7), bit(c, 8), bit(c, 9), bit(c, 16), bits(c, 15, 10));
    }
    // 4. Receive.
    if (f.rec_state != 0) {
        if (f.rec_state == 6)
            sim_print("REC STATE: FBUS_REC_STATE_LOOP, rec_count(decimal) %d\n", f.rec_count);
        else if (f.rec_state < 16)
            sim_print("REC STATE: FBUS_REC_STATE_%s\n", rec_state_names[f.rec_state]);
        else
            sim_print("REC STATE: FBUS_REC_STATE UNKNOWN\n");
        sim_print("receive statemachine addr: %x  count: %d  no_incr: %d rec_port :%x\n", f.rec_addr,
                  f.rec_count, f.rec_no_incr, f.rec_port);
        // The control word is read as 64 bits because fetch2, fetch_10 and atm_mode sit at bits 42
        // to 44. The port is at bits 29..24, as in the other receive control words below. The
        // casts make each argument match its format in the variadic call.
        const uint64_t w = data_quad(f.rec_ctl_addr_sm);
        sim_print("REC_CTL_addr_sm: port:%d    fetch2:%d,  elem1:%d,  elem2:%d,  fetch_10:%d  "
                  "atm_mode:%d\n",
                  static_cast<int>(qbits(w, 29, 24)), static_cast<int>(qbits(w, 42, 42)),
                  static_cast<int>(qbits(w, 13, 10)), static_cast<int>(qbits(w, 17, 14)),
                  static_cast<int>(qbits(w, 43, 43)), static_cast<int>(qbits(w, 44, 44)));
        sim_print("REC_CTL_addr_pending_stat:   port:%d\n", f.rec_sm_prev_port);
        sim_print("REC_CTL_addr_pending_stat_p1:   port:%d\n", f.rec_sm_prev_port_p1);
    }
    // 5. Receive pipeline.
    print_pipe(0, f.rec_pipe_p0, f.rec_pipe_abort_p0, 0);
    print_pipe(1, f.rec_pipe_p1, f.rec_pipe_abort_p1, f.rec_pipe_stat2_p1);
    print_pipe(2, f.rec_pipe_p2, f.rec_pipe_abort_p2, f.rec_pipe_stat2_p2);
    print_pipe(3, f.rec_pipe_p3, f.rec_pipe_abort_p3, f.rec_pipe_stat2_p3);
    // 6. Receive control.
    const uint64_t d = data_quad(f.rec_ctl_datap);
    sim_print("REC_CTL data pipe  port:%d  valid:%d   need_stat:%d  valid_bytes:%x rxerr:%x\n",
              static_cast<int>(qbits(d, 29, 24)), f.rec_ctl_datap_valid, f.rec_ctl_datap_need_stat,
              static_cast<unsigned>(qbits(d, 7, 2)), static_cast<unsigned>(qbits(d, 18, 18)));
    sim_print("REC_CTL data pipe_stat  port:%d  valid:%d   wait:%d\n",
              static_cast<int>(qbits(data_quad(f.rec_ctl_datap_stat), 29, 24)), f.rec_ctl_datap_stat_valid,
              f.rec_ctl_datap_stat_wait);
    sim_print("REC_CTL pinside pipeline reg:  valid:%d  port:%d\n", f.pinside_rec_ctl_valid_p0,
              static_cast<int>(qbits(data_quad(f.pinside_rec_ctl_p0), 29, 24)));
    sim_print("REC_CTL pinside reg:  valid:%d  port:%d\n", f.pinside_rec_ctl_valid,
              static_cast<int>(qbits(data_quad(f.pinside_rec_ctl), 29, 24)));
    // 7.
    if (f.rfifo_write_en) {
        // The second word is printed before the first.
        const uint32_t* w = f.rfifo_write_data.raw_words();
        sim_print("FBUS Rfifo write  addr:%x  data:%x %x\n", f.rfifo_addr, w[1], w[0]);
    }
    // 8. Arbiter.
    static const char* const arb[4] = {nullptr, "ARB state: REC_OWNS", "ARB state: XMIT_OWNS",
                                       "ARB state: OTHER_CHIP_OWNS"};
    // The range check keeps the null slot 0 away from %s. The label has no newline, so the request
    // line below continues it, or stands alone for other states.
    if (f.arb_state >= 1 && f.arb_state <= 3)
        sim_print("%s", arb[f.arb_state]);
    sim_print(" rec_arb: req:%d  wants:%d gnt:%d  rel:%d    xmit_arb: req:%d  wants:%d gnt:%d  "
              "rel:%d\n",
              f.rec_arb_request, f.arb_rec_wants_control, f.rec_arb_grant, f.rec_arb_release,
              f.xmit_arb_request, f.arb_xmit_wants_control, f.xmit_arb_grant, f.xmit_arb_release);
    // 9. Ready bus.
    if (f.rdy_state != 0) {
        // State 1 maps to TXRX1 and state 9 to FLOW3, the last entry.
        if (f.rdy_state <= 9)
            sim_print("RDY_STATE: FBUS_RDY_STATE_%s\n", rdy_state_names[f.rdy_state - 1]);
        else
            sim_print("RDY_STATE: unknown state\n");
        sim_print("rdy_pc:%x   rdy_addr:%x   rdy_count:%x  rdy_command:%x  rdy_synch_count:%x\n", f.rdy_pc,
                  f.rdy_addr, f.rdy_count, f.rdy_command, f.rdy_synch_count);
    }
}
