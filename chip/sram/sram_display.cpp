// The SRAM controller's displays and its reference prints.
#include <string>

#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_display.h"
#include "chip/refs/ref_packet.h"
#include "chip/sram/sram_ctl.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

using namespace sram_pipe;

// Prints the SRAM controller's state as text, from one reference packet up to the whole
// controller. sram_debug_dump is the widest entry: it walks the amba state, queues, arbiter,
// sequencer, CAM, pipe stages and pins in turn, handing packets to print_sram_ref, stage words to
// print_sram_pipe and state codes to the two name tables. print_sram_ref also serves callers of
// the general reference display once register_sram_ref_printer has run. Both sram_debug_dump and
// print_sram_pins call sram_fold_rest before they read the controller's fields.
inline bool holds_bits(uint32_t word, uint32_t bits)
{
    // Comparing with the full mask demands every bit; a plain nonzero test would accept READ
    // without FIRST.
    return (word & bits) == bits;
}

// A queue of references: its header and, when asked, its entries from
// the newest to the oldest.
void dump_queue(const Fifo& q, bool entries, Chip& chip)
{
    if (q.empty()) {
        sim_print("  %s:  empty\n", q.name());
        return;
    }
    sim_print("  %s:  %d valid entr%s:  \n", q.name(), q.count(), q.count() == 1 ? "y" : "ies");
    if (!entries)
        return;
    // Index 0 is the oldest entry, so a count of 3 reads 2, 1, 0, and the index stays inside the
    // queue.
    for (int i = q.count() - 1; i >= 0; --i) {
        int status = 0;
        const Data d = q.read(i, &status);
        sim_print("     ");
        print_sram_ref(d, chip);
    }
}

}  // namespace

void print_sram_ref(const Data& packet, Chip& chip)
{
    unsigned addr, cmd, cnt, chain, sig, target, misc, amba;
    decode_sram_ref_packet(packet, addr, cmd, cnt, chain, sig, target, misc, amba);
    const char* name = sram_cmd_name(cmd);
    sim_print("  ");
    if (name)
        sim_print("%s", name);
    else
        sim_error("Unexpected ref cmd in print_sram_ref.\n");
    sim_print("; addr = %08X; %s %s ", addr, chain ? "chained_ref" : "", sig ? "sig_when_done" : "");
    print_ref_issuer(target, amba != 0);
    // The packet holds the burst length less one: cnt 0 prints 1 and cnt 7 prints 8.
    sim_print("burst_cnt = %d", static_cast<int>(cnt) + 1);
    print_ref_meta_tag(packet, &chip);
}

// Installs the same printer under ids 2 and 7, so print_sram_ref must keep the signature that
// set_ref_printer takes.
void register_sram_ref_printer()
{
    set_ref_printer(2, print_sram_ref);
    set_ref_printer(7, print_sram_ref);
}

// Prints one pipe stage from its packed word w and its separately held address. A word with
// neither READ nor WRITE set counts as an empty stage and prints only the name.
void print_sram_pipe(const Sram_ctl& u, const char* name, unsigned w, unsigned address)
{
    // The starred forms mark a word with FIRST set and must be tested before the plain ones, which
    // would otherwise match too. WRITE is tested ahead of READ, so a word carrying both prints as
    // a write.
    const char* op = holds_bits(w, FIRST | WRITE)  ? "*write"
                     : (w & WRITE)                 ? "write"
                     : holds_bits(w, FIRST | READ) ? "*read"
                     : (w & READ)                  ? "read"
                                                   : nullptr;
    if (!op) {
        sim_print("%s:\n", name);
        return;
    }
    std::string text = op;
    if (w & SIG)
        text += "/sig_done";
    // The owner sits in bits 17-19, the context in bits 15-16 and the transfer register in bits
    // 10-14. For example, 0xA8C00 in these bits gives fbox 5, ctx 1 and xfer_reg 3.
    const unsigned fbox = (w >> 17) & 7;
    const char* me = "--";
    static const char* const names[6] = {"f0", "f1", "f2", "f3", "f4", "f5"};
    // Code 7 is the amba side. A lower code gets its name only if its owner pointer is set and
    // points to a nonzero value; otherwise the "--" stays. FBOXES must not exceed 6, the size of
    // the name table.
    if (fbox == 7)
        me = "amba";
    else if (fbox < Sram_wires::FBOXES && u.wires.fbox_owner[fbox] && *u.wires.fbox_owner[fbox])
        me = names[fbox];
    sim_print("%s:  %s addr=%06X fbox=%s ctx=%d xfer_reg=%d\n", name, text.c_str(), address, me,
              (w >> 15) & 3, (w >> 10) & 0x1F);
}

// The state's number is the table index, so the names must stay in the order of the state codes. A
// code of 6 or more is reported and yields a placeholder instead of null, which keeps the result
// usable with %s.
const char* print_sram_seq_state(unsigned state)
{
    static const char* const names[6] = {"IDLE",         "REF_IN_PROG", "PUSH_BIT_WR",
                                         "CAM_DECISION", "WAIT",        "RD_LK_RETRY"};
    if (state < 6)
        return names[state];
    sim_error("Unexpected state in print_sram_seq_state\n");
    return "***UNKNOWN STATE***";
}

// Codes 6 to 8 have no name; their null slots hold the later names at the right index and take the
// same error path as codes of 14 and up. The range test must precede the table lookup.
const char* print_asb_sm_state(unsigned state)
{
    static const char* const names[14] = {"ASB_IDLE",
                                          "ASB_WAIT4_RDAT_STAGE2",
                                          "ASB_WAIT4WR_DONE",
                                          "ASB_LOAD_POST_FIFO",
                                          "ASB_BURST_DEND",
                                          "ASB_SEND_DATA",
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          "ASB_ATU_WAIT4_LATCH_DATA",
                                          "ASB_ATU_WAIT4WR_DONE",
                                          "ASB_ATU_LOAD_POST_FIFO",
                                          "ASB_ATU_SENT_DATA",
                                          "ASB_ATU_SEND_DATA"};
    if (state < 14 && names[state])
        return names[state];
    sim_error("Unexpected state in print_asb_sm_state\n");
    return "***UNKNOWN STATE***";
}

// Prints the pin levels, then the bus operation they amount to, then the addresses and data from
// the pipe, all under the caller's mask. Names ending in _L are active low, so each is printed
// when its field is 0.
void print_sram_pins(Sram_ctl& u, int mask)
{
    sram_fold_rest(u);
    // A missing scheduler or a zero period gives cycle 0 and avoids dividing by zero. One printed
    // cycle spans two periods: time 1000 with period 5 prints 100.
    const uint64_t period = sched ? sched->core_clk_period : 0;
    const uint64_t cycle = period ? sched->time() / period / 2 : 0;
    sim_print_mask(mask, "sram pins at cycle %d:  ", static_cast<int>(cycle));
    sim_print_mask(mask, "pin address = %05X %sce_l=%1X ", u.address, u.slow_en_l ? "" : "SLOW_EN_L ",
                   u.ce_l);
    if (!u.mce_l)
        sim_print_mask(mask, "MCE_L ");
    if (!u.we_l)
        sim_print_mask(mask, "WE_L ");
    if (!u.slow_we_l)
        sim_print_mask(mask, "SLOW_WE_L ");
    if (!u.slow_rd_l)
        sim_print_mask(mask, "SLOW_RD_L ");
    if (!u.lo_en_l)
        sim_print_mask(mask, "LO_EN_L ");
    if (!u.hi_en_l)
        sim_print_mask(mask, "%s", u.use_rdy_pin_for_mac_refs ? "MAC_RDY_L" : "HI_EN_L ");
    const char* op;
    // The order settles the meaning: adsc_l high is a NOP whatever the other pins say, then
    // slow_en_l low picks MAC if mce_l is low too, else FLASH. With ce_l at 15 all four enables
    // are high, so FLASH is a nop even with a strobe low. What remains is SRAM, where we_l alone
    // tells write from read.
    if (u.adsc_l)
        op = " (NOP on sram cntl pins)\n";
    else if (!u.slow_en_l && !u.mce_l)
        op = !u.slow_we_l ? " (MAC write)\n" : !u.slow_rd_l ? " (MAC read)\n" : " (MAC nop)\n";
    else if (!u.slow_en_l)
        op = u.ce_l == 15   ? " (FLASH nop)\n"
             : !u.slow_rd_l ? " (FLASH read)\n"
             : !u.slow_we_l ? " (FLASH write)\n"
                            : " (FLASH nop)\n";
    else
        op = !u.we_l ? " (SRAM write)\n" : " (SRAM read)\n";
    sim_print_mask(mask, "%s", op);
    if (u.cmd_pipe & WRITE)
        sim_print_mask(mask, "write cycle; addr = %06X; data = %s\n", u.addr, u.sram_data_bus.hex_text());
    else if (u.cmd_pipe & READ)
        sim_print_mask(mask, "read addr=%06X; \n", u.addr);
    // Tested apart from cmd_pipe, since an earlier read can return data while another command is
    // in that stage; one call may print both.
    if (holds_bits(u.rd_pipe2, FIRST | READ))
        sim_print_mask(mask, "read data returned;  data = %s\n", u.sram_data_bus.hex_text());
    sim_print_mask(mask, "\n");
}

void sram_debug_dump(Sram_ctl& u)
{
    Chip& chip = *u.chip;
    sram_fold_rest(u);
    // The level also sets the detail: above 1 adds the CAM entries, above 2 adds the queue entries
    // and the amba reference. Level 2 thus prints in both halves with queue headers only, while
    // level 3 prints everything but only in odd halves.
    const uint32_t level = u.art.debug;
    // 1. Odd levels print in odd halves only.
    if ((level & 1) && !u.odd_cycle)
        return;
    // 2-4.
    sim_print("===================== SRAM CONTROLLER DEBUG =======================\n");
    sim_print("  asb state:  %s; next state:  %s\n", print_asb_sm_state(u.amba._R_asb_state),
              print_asb_sm_state(u.amba._W_asb_next_state));
    sim_print("  amba ref:        %s\n", u.amba._R_asb_req ? "valid" : "empty");
    if (u.amba._R_asb_req && level > 2)
        print_sram_ref(u.amba._R_amba_ref, chip);
    // 5.
    const bool entries = level > 2;
    dump_queue(*u.priority_queue, entries, chip);
    dump_queue(*u.order_queue, entries, chip);
    dump_queue(*u.read_queue, entries, chip);
    dump_queue(*u.rd_lk_queue, entries, chip);
    sim_print("\n");
    // 6, 7.
    if (u.arb_successful)
        print_sram_ref(u.arbed_ref, chip);
    else
        sim_print("  ref arbitor did not arb.\n");
    // Both strings are passed as the format itself, so neither may contain a percent sign.
    sim_print(u.new_cmd_req ? "\n  ------------- req_new_ref_from_arbitor ---------------\n"
                            : "\n  ------------------------------------------------------\n");
    // 8.
    if (u.arbed_ref_valid) {
        sim_print("  valid arbed ref in sequencer stage.\n");
        print_sram_ref(u.new_ref, chip);
    } else {
        sim_print("  no valid ref in sequencer stage.\n");
    }
    // 9.
    sim_print("  valid CAM entries:  %d; unallocated cam entries:  %d ", u.cam->valid_count(),
              static_cast<int>(u.cam_cmd ? u.new_avail_cam_entries : u.avail_cam_entries));
    // The lock result is shown only while a read-lock command is in the CAM decision state. Each
    // branch ends the line that the CAM counts left open.
    if (u.new_cmd == SRAM_READ_LOCK && u.seq_state == SRAM_CAM_DECISION)
        sim_print(u.lock_failed ? "  Read-lock *failed*\n" : "  Read-lock acquired\n");
    else
        sim_print("\n");
    // 10.
    if (level > 1) {
        sim_print("  CAM entries:  \n");
        if (u.cam->valid_count() == 0) {
            sim_print("no entries valid\n");
        } else {
            // Valid entries may lie in any slot, so all eight are tried rather than the first
            // valid_count. The pointer is reset on each pass, so one slot's entry can't be printed
            // for another.
            for (int i = 0; i < 8; ++i) {
                Data* v = nullptr;
                if (u.cam->read_entry(i, &v) && v) {
                    sim_print("    ");
                    print_sram_ref(*v, chip);
                    sim_print("\n");
                }
            }
        }
    }
    // 11.
    sim_print("  Sequencer state:  %s;  next state:  %s;  rd_lk_retry_pending:  %d; "
              "rd_lk_retry_enable:  %d; push/pop pending:  %d\n",
              print_sram_seq_state(u.seq_state), print_sram_seq_state(u.next_seq_state),
              u.read_lock_retry_pending, u.read_lock_retry_enable, u.ppp_flag);
    // 12.
    sim_print("  Sequencer Output:  ");
    if (u.read_cmd)
        sim_print("read_cmd:  addr = %06X (%d)\n\n", u.cur_addr, u.cur_addr);
    else if (u.write_cmd)
        sim_print("write_cmd:  addr = %06X (%d)\n\n", u.cur_addr, u.cur_addr);
    else
        sim_print("\n");
    // 13.
    sim_print(u.ref_accepted ? "  --------------- req_new_ref_from_sequencer ------------------\n"
                             : "  -------------------------------------------------------------\n");
    // 14.
    if (u.cmd_rd)
        sim_print("read cmd pending w/ addr:  %08X (%d) ", u.cmd_addr, u.cmd_addr);
    else if (u.cmd_wr)
        sim_print("write cmd pending w/ addr:  %08X (%d) ", u.cmd_addr, u.cmd_addr);
    // Ends the section even when no command is pending and nothing was printed before it.
    sim_print("\n\n");
    // 15.
    print_sram_pipe(u, "wr_pipe0", u.wr_pipe0, u.wr_pipe0_addr);
    print_sram_pipe(u, "wr_pipe1", u.wr_pipe1, u.wr_pipe1_addr);
    print_sram_pipe(u, "wr_pipe2", u.wr_pipe2, u.wr_pipe2_addr);
    print_sram_pipe(u, "cmd_pipe", u.cmd_pipe, u.cmd_pipe_addr);
    // The read stages keep their addresses in u.art, unlike the write and command stages, whose
    // addresses are in u itself.
    print_sram_pipe(u, "rd_pipe0", u.rd_pipe0, u.art.rd_pipe0_addr);
    print_sram_pipe(u, "rd_pipe1", u.rd_pipe1, u.art.rd_pipe1_addr);
    print_sram_pipe(u, "rd_pipe2", u.rd_pipe2, u.art.rd_pipe2_addr);
    // 16.
    print_sram_pins(u, 1);
}
