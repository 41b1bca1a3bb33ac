// The SDRAM controller in text: the debug display, the pin-command line of
// the SDRAM pin log, the reference and burst prints.
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_display.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

// Prints the controller's state as text without changing its pipeline. Queue entries go through
// print_sdram_ref, which is also registered as a reference printer, while bursts go through
// print_burst_details, on which the burst printers and the pin log are built. sdram_debug_dump
// follows the flow of a request, from the queues through arbiter, segmenter and bank state
// machines to the pin stages. Output is pieced together from partial lines, so the order of the
// calls is the layout.
const char* const sm_state_names[] = {"GET_ACCESS", "INVALID_STATE", "RAS", "RAS_WAIT", "CAS", "CAS_WAIT"};

// Values 0 to 5 index the table; a larger one gets a fixed text instead of reading past its end.
const char* sm_name(uint32_t s)
{
    return s < 6 ? sm_state_names[s] : "UNKNOWN_STATE";
}

// Turns a flag into its label or an empty string, so one format string serves every combination of
// flags.
const char* when(bool c, const char* text)
{
    return c ? text : "";
}

// Prints one burst and always ends the line, so callers can put a prefix or command before it.
// force shows a packet whose valid_data is not set.
void print_burst_details(const Sdram_burst_pkt& p, int mask, Sdram_ctl& u, const char* prefix, bool force,
                         bool show_data)
{
    if (prefix)
        sim_print_mask(mask, "%s", prefix);
    // force overrides only the valid check. A packet that neither reads nor writes, such as a lone
    // precharge, still ends here with at most its dqm flag.
    if ((!p.valid_data && !force) || !(p.rd || p.wr)) {
        sim_print_mask(mask, "%s no burst data", when(p.dqm, "dqm"));
    } else {
        uint32_t bank = 0, row = 0, col = 0;
        // Bank, row and column are derived again from the quadword address with the segmenter's
        // settings, not taken from the packet's own fields.
        split_sdram_address(u.seg, p.qwd_addr, &bank, &row, &col);
        const char* op = p.rd ? "read " : p.wr ? "write " : "nop ";
        const char* flags[4] = {when(p.must_ras, "must_ras "), when(p.dont_close, "don't_close "),
                                when(p.sig_done, "sig_done "), when(p.chained, "chained_ref ")};
        if (p.fifo_cmd) {
            char align[32] = "";
            // Alignment is shown for reads only; for a FIFO write the text stays empty and leaves
            // no gap in the line.
            if (p.rd)
                std::snprintf(align, sizeof align, "alignment=%d ", static_cast<int>(p.byte_align));
            // The direction picks the FIFO letter: a read fills the t-fifo and a write drains the
            // r-fifo.
            sim_print_mask(mask,
                           "burst:  %saddr:%06X bank/row/col=%X/%X/%X %s fbox/ctx/%s-fifo_addr=%d/%d/%d"
                           "  burst_len=%d  bm:%02X %s%s%s%s%s",
                           op, p.qwd_addr, bank, row, col, when(p.dqm, "dqm "), p.rd ? "t" : "r",
                           static_cast<int>(p.fbox_addr), static_cast<int>(p.ctx),
                           static_cast<int>(p.fifo_qwd_addr), static_cast<int>(p.burst_len), p.byte_info,
                           align, flags[0], flags[1], flags[2], flags[3]);
        } else if (p.amba_ref || p.pci_ref) {
            sim_print_mask(mask,
                           "burst:  %saddr:%06X bank/row/col=%X/%X/%X %s %s  burst_len=%d  bm:%02X "
                           "%s%s%s%s",
                           op, p.qwd_addr, bank, row, col, when(p.dqm, "dqm "),
                           p.amba_ref ? "asb_ref" : "pci_ref", static_cast<int>(p.burst_len), p.byte_info,
                           flags[0], flags[1], flags[2], flags[3]);
        } else {
            sim_print_mask(mask,
                           "burst:  %saddr:%06X bank/row/col=%X/%X/%X %s fbox/ctx/xfer=%d/%d/%d  "
                           "burst_len=%d  bm:%02X %s%s%s%s",
                           op, p.qwd_addr, bank, row, col, when(p.dqm, "dqm "), static_cast<int>(p.fbox_addr),
                           static_cast<int>(p.ctx), static_cast<int>(p.xfer_addr),
                           static_cast<int>(p.burst_len), p.byte_info, flags[0], flags[1], flags[2],
                           flags[3]);
        }
    }
    // Validity is tested again because force may have let an invalid burst through. The data comes
    // from the shared bus, not from the packet, so show_data suits only the burst at the pins. The
    // high longword is printed first.
    if (show_data && p.valid_data && (p.rd || p.wr)) {
        const uint32_t* w = u.sdram_data_bus->raw_words();
        sim_print_mask(mask, "  data:  %08X %08X\n", w[1], w[0]);
    } else {
        sim_print_mask(mask, "\n");
    }
}

// Puts the pin command before the burst. Row and column appear only for commands that use them,
// and a pin_cmd above 5 prints no command text.
void print_burst_pkt(const Sdram_burst_pkt& p, Sdram_ctl& u, const char* prefix, bool show_data, int mask)
{
    sim_print_mask(mask, "%s", prefix);
    const int b = static_cast<int>(p.bank);
    switch (p.pin_cmd) {
    case 0: sim_print_mask(mask, "cmd:NOP  "); break;
    case 1: sim_print_mask(mask, "cmd:RAS/read/bank=%d/row=%X  ", b, p.row); break;
    case 2: sim_print_mask(mask, "cmd:RAS/write/bank=%d/row=%X  ", b, p.row); break;
    case 3: sim_print_mask(mask, "cmd:CAS/read/bank=%d/row=%X/col=%X  ", b, p.row, p.col); break;
    case 4: sim_print_mask(mask, "cmd:CAS/write/bank=%d/row=%X/col=%X  ", b, p.row, p.col); break;
    case 5: sim_print_mask(mask, "cmd:PCH/bank=%d  ", b); break;
    default: break;
    }
    // The prefix is already out, hence the null. Without force, a stage holding no valid data is
    // reported as having no burst.
    print_burst_details(p, mask, u, nullptr, false, show_data);
}

// Variant for the debug display: always mask 1 and never bus data.
void print_burst(const Sdram_burst_pkt& p, Sdram_ctl& u, const char* prefix, bool force)
{
    print_burst_details(p, 1, u, prefix, force, false);
}

// Shows the current state, the conditions that bear on the move, and the state chosen to follow.
void print_bank_sm_state(int number, const Sdram_bank_sm& m)
{
    sim_print("State for Burst Dispatch State Machine %d:\n", number);
    sim_print("cur_state=%s %s%s%s%s ==> next_state=%s\n", sm_name(m.cur_state),
              when(m.prch_pending, "prch_pending "), when(m.pkt.must_ras, "must_ras "),
              when(m.ok_to_ras, "ok_to_ras "), when(m.ok_to_cas, "ok_to_cas "), sm_name(m.next_state));
}

}  // namespace

void print_sdram_ref(const Data& packet, Chip& chip)
{
    unsigned addr, cmd, cnt, chain, sig, target, misc, crc;
    // All fields are unpacked in one call, though misc and crc do not appear in the output.
    decode_sdram_ref_packet(packet, addr, cmd, cnt, chain, sig, target, misc, crc);
    sim_print("  ");
    static const char* const names[] = {"READ", "WRITE", "READ_TO_TFIFO", "WRITE_FROM_RFIFO"};
    // Only commands 0 to 3 have a name; any other value is reported as an error.
    if (cmd < 4)
        sim_print("%s", names[cmd]);
    else
        sim_error("Unexpected ref cmd in print_sdram_ref.\n");
    sim_print("; addr = %08X; %s %s ", addr, when(chain, "chained_ref"), when(sig, "sig_when_done"));
    print_ref_issuer(target, false);
    // The packet stores the count less one, so a field of 0 is a burst of 1 and a field of 7 a
    // burst of 8.
    sim_print("burst_cnt = %d", static_cast<int>(cnt + 1));
    print_ref_meta_tag(packet, &chip);
}

void register_sdram_ref_printer()
{
    // Uses the same kind number, 1, by which dump_addr_queue selects this printer.
    set_ref_printer(1, print_sdram_ref);
}

// Prints a summary line for the queue and, if asked, its entries. ref_type 1 selects the SDRAM
// format and 2 the general printer; other values raise an error for each entry.
void dump_addr_queue(Fifo& q, bool show_entries, int ref_type, const Sdram_ctl& u)
{
    const int n = q.count();
    if (n == 0)
        sim_print("  %s:  empty\n", q.name());
    else
        sim_print("  %s:  %d valid entr%s:  \n", q.name(), n, n == 1 ? "y" : "ies");
    if (!show_entries)
        return;
    // Runs from the highest position down to 0. An empty queue starts at -1 and prints nothing
    // more.
    for (int pos = n - 1; pos >= 0; --pos) {
        int status = 0;
        const Data entry = q.read(pos, &status);
        sim_print("     ");
        if (ref_type == 1)
            print_sdram_ref(entry, *u.chip);
        else if (ref_type == 2)
            print_ref(entry, ref_type, *u.chip);
        else
            sim_error("Unexpected ref_type in dump_addr_queue.\n");
    }
}

void print_sdram_pin_cmd(Sdram_ctl& u, int mask)
{
    // The burst stages move on even cycles only, so skipping the odd ones gives one log line per
    // SDRAM cycle.
    if (u.odd_cycle)
        return;
    // Without a schedule, or with a zero period, the cycle number is 0, which avoids a null access
    // and a division by zero. A time of 1200 with a period of 6 gives cycle 200.
    const uint64_t period = sched ? sched->core_clk_period : 0;
    const uint64_t cycle = period ? sched->time() / period : 0;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "cycle %d:  ", static_cast<int>(cycle));
    print_burst_pkt(u.p_pins, u, prefix, true, mask);
}

void sdram_debug_dump(Sdram_ctl& u)
{
    const uint32_t level = u.art.debug;
    // Levels 1 and 3 print in odd cycles only, while 2 and those from 4 up print in both halves.
    // With the test below, levels from 3 up also list the queue entries: level 3 gives full queues
    // once per cycle pair, level 2 gives counts twice.
    if ((level & 1) && !u.odd_cycle && level < 4)
        return;
    sim_print("===================== SDRAM CONTROLLER DEBUG =======================\n");
    const bool entries = level > 2;
    for (Fifo* q : {u.priority_queue.get(), u.order_queue.get(), u.odd_bank_queue.get(),
                    u.even_bank_queue.get(), u.pci_reference.get()})
        dump_addr_queue(*q, entries, 1, u);
    sim_print("\n");
    if (u.arb._W_ref_valid) {
        // The winning queue pointer may be null even with a valid reference, in which case the
        // name is left blank.
        sim_print("  Arbitrated reference:  %s\n", u.current ? u.current->name() : "");
        print_sdram_ref(*u.arb._W_request_pkt, *u.chip);
    } else {
        sim_print("  ref arbitor did not arb.\n");
    }
    sim_print(u.new_cmd_req ? "\n------------- req_new_ref_from_arbitor --------------\n"
                            : "\n-----------------------------------------------------\n");
    const Sdram_segmenter& s = u.seg;
    // A precharge alone counts as work here, although it neither reads nor writes.
    if (!s.rd_or_wr && !s.prch) {
        sim_print("  no valid ref in segmenter stage.\n\n");
    } else {
        // Read-modify-write is tested first so that either of its halves is shown under that name
        // and not as a plain read or write.
        std::string op = (s.rmw_read || s.rmw_write) ? "read-modify-write"
                         : s.rd                      ? "read"
                         : s.wr                      ? "write"
                                                     : "precharge";
        if (s.fifo_cmd)
            op += s.wr ? " from r-fifo" : " to t-fifo";
        // This line describes the reference as a whole; the one after it describes the burst now
        // being cut from it, with its own address and length.
        sim_print("ref:  %s:  addr=%06X   bm=%02X  requested_burst=%d  fbox/ctx/%s=%d/%d/%d %s\n", op.c_str(),
                  s.new_addr, s.byte_mask, static_cast<int>(s.adjusted_xfer_cnt),
                  s.fifo_cmd ? "fifo_addr" : "xfer_addr", static_cast<int>(s.fbox_addr),
                  static_cast<int>(s.ctx),
                  static_cast<int>(s.fifo_cmd ? s.new_fifo_qwd_addr : s.new_xfer_addr),
                  when(s.new_sig_done, "sig_done "));
        sim_print("burst:  addr=%06X  burst_len=%d %s  %s_addr=%d  %s%s%s%s\n\n", s.cur_addr,
                  static_cast<int>(s.burst_size), s.incomplete_burst ? "(partial burst)" : "(full burst)",
                  s.fifo_cmd ? "fifo" : "xfer", static_cast<int>(s.fifo_cmd ? s.fifo_qwd_addr : s.xfer_addr),
                  when(s.ras_ref, "ras_ref "), when(s.first_burst, "first_burst "),
                  when(s.end_of_ref, "end_of_ref "), when(s.sig_done, "sig_done "));
    }
    // The same separator is printed before and after the post-segmenter stage, and its text tells
    // whether a new burst is being requested.
    const char* sep = u.gimme ? "\n\n------------ request new burst -------------\n"
                              : "\n\n--------------------------------------------\n";
    sim_print("%s", sep);
    // print_burst is forced here, so a read or write shows even before its data is marked valid. A
    // lone precharge gets the short text without burst details.
    if (s.pkt.rd || s.pkt.wr || s.pkt.prch)
        print_burst(s.pkt, u, "Post-segmenter Stage:  ", true);
    else
        sim_print("Post-segmenter Stage:  no valid ref\n");
    sim_print("%s", sep);
    sim_print("Burst Dispatch Stage:\n");
    // The state machines are listed in fixed order, 0 then 1. Only the role label changes with
    // sm1_is_master, so one of them is always the master.
    sim_print(u.sm1_is_master ? "slave:   " : "master:  ");
    print_burst(u.sm0.pkt, u, "SM0 packet:  ", true);
    sim_print(u.sm1_is_master ? "master:  " : "slave:   ");
    print_burst(u.sm1.pkt, u, "SM1 packet:  ", true);
    sim_print("\n%s%s%s%s\n", when(u.sm0.ld_packet, "ld_pkt_for_sm0 "),
              when(u.sm0.clr_packet, "clr_pkt_for_sm0 "), when(u.sm1.ld_packet, "ld_pkt_for_sm1 "),
              when(u.sm1.clr_packet, "clr_pkt_for_sm1 "));
    sim_print(u.sm1_is_master ? "\nslave:   " : "\nmaster:  ");
    print_bank_sm_state(0, u.sm0);
    sim_print(u.sm1_is_master ? "master:  " : "slave:   ");
    print_bank_sm_state(1, u.sm1);
    // A clear bit means an open bank: 13 (binary 1101) prints bank 1, and 15 prints none.
    const uint32_t en = u.ras_bank_enable;
    sim_print("\nCurrent banks open:  %s%s%s%s%s\n", when(en == 15, "none"), when(!(en & 1), "0 "),
              when(!(en & 2), "1 "), when(!(en & 4), "2 "), when(!(en & 8), "3 "));
    // Here a set bit marks the bank, the reverse of the mask above: 5 prints banks 0 and 2.
    const uint32_t ow = u.owe_prch;
    sim_print("\nBanks oweing precharge:  %s%s%s%s%s", when(ow == 0, "none"), when(ow & 1, "0 "),
              when(ow & 2, "1 "), when(ow & 4, "2 "), when(ow & 8, "3 "));
    if (u.prch_selected) {
        const uint32_t b = u.enabled_prch_bank;
        // The lowest set bit decides, so a mask of 6 names bank 1. A mask without any of the four
        // bits gives an empty name.
        const char* name = (b & 1) ? "0" : (b & 2) ? "1" : (b & 4) ? "2" : (b & 8) ? "3" : "";
        sim_print("  ==> precharge bank %s next cycle\n", name);
    } else {
        sim_print("\n");
    }
    sim_print("\n-------------------- PIN PIPE -----------------------\n");
    const uint32_t L = u.T_cl_param;
    // Shows only the delay stages that the latency setting puts to use, deepest first: a value of
    // 3 prints D3, D2 and D1.
    if (L == 4)
        print_burst_details(u.c4, 1, u, "D4:   ", false, false);
    if (L >= 3)
        print_burst_details(u.c3, 1, u, "D3:   ", false, false);
    if (L >= 2)
        print_burst_details(u.c2, 1, u, "D2:   ", false, false);
    if (L >= 1)
        print_burst_details(u.c1, 1, u, "D1:   ", false, false);
    sim_print("\n");
    print_burst_pkt(u.p0, u, "P0:   ", false, 1);
    print_burst_pkt(u.p1, u, "P1:   ", false, 1);
    print_burst_pkt(u.p2, u, "P2:   ", false, 1);
    print_burst_pkt(u.p3, u, "P3:   ", false, 1);
    // Only this stage shows data, because the bus belongs to the burst at the pins.
    print_burst_pkt(u.p_pins, u, "PIN:  ", true, 1);
    print_burst_pkt(u.p5, u, "P5:   ", false, 1);
    print_burst_pkt(u.p6, u, "P6:   ", false, 1);
}
