// The SRAM controller's slave on the core's bus: select 0 (SRAM, lists,
// bit operations, lock aliases, the slow port and the CSRs) becomes a
// reference before the arbiter, select 5 (the ATU path) a command word to
// the FBI. Write data waits in the 8-word post fifo; read data returns on
// the chip's data word while B_WAIT holds the core.
#include "chip/refs/ref_packet.h"
#include "chip/sram/sram_ctl.h"
#include "core/core_signals.h"
#include "kernel/messages.h"

namespace {

using namespace sram_pipe;

// A select 0 read runs WAIT4_RDAT_STAGE2, then SEND_DATA and BURST_DEND in turn until the last
// word, then IDLE. A burst write runs LOAD_POST_FIFO, WAIT4WR_DONE, IDLE; a one-word write skips
// the load state. Select 5 writes go the same way through the ATU states, while its read goes
// WAIT4_LATCH_DATA, SEND_DATA, SENT_DATA, IDLE.
enum Asb_state : uint32_t {
    ASB_IDLE = 0,
    ASB_WAIT4_RDAT_STAGE2 = 1,
    ASB_WAIT4WR_DONE = 2,
    ASB_LOAD_POST_FIFO = 3,
    ASB_BURST_DEND = 4,
    ASB_SEND_DATA = 5,
    ASB_ATU_WAIT4_LATCH_DATA = 9,
    ASB_ATU_WAIT4WR_DONE = 10,
    ASB_ATU_LOAD_POST_FIFO = 11,
    ASB_ATU_SENT_DATA = 12,
    ASB_ATU_SEND_DATA = 13,
};

inline bool holds_bits(uint32_t word, uint32_t set)
{
    return (word & set) == set;
}

inline uint32_t bits(uint32_t word, int msb, int lsb)
{
    return (word >> lsb) & ((1u << (msb - lsb + 1)) - 1);
}

// A 16-bit flash read of select 0: two half-word reads make each word.
inline bool flash16_read(const Sram_ctl& u, const Sram_asb_if& a)
{
    return u.flash_16 && !a._R_asb_b_write && a._R_asb_b_dsel0 && bits(a._R_asb_b_add, 29, 25) == 0;
}

// The SRAM command of a read or a write by its 32 MB region.
uint32_t command_of(uint32_t addr, uint32_t write)
{
    // The region number times 0x2000000 is its start address. Region 9 starts at 0x12000000, where
    // a read becomes SRAM_READ_LOCK, and region 18 at 0x24000000, where a read becomes SRAM_POP.
    switch (bits(addr, 29, 25)) {
    case 9: return write ? SRAM_WRITE : SRAM_READ_LOCK;
    case 10: return write ? SRAM_WRITE_UNLOCK : SRAM_READ;
    case 11: return write ? SRAM_WRITE : SRAM_UNLOCK;
    case 12: return write ? SRAM_BIT_WR : SRAM_READ;
    case 16:
    case 17: return write ? SRAM_PUSH : SRAM_READ;
    case 18:
    case 19: return write ? SRAM_WRITE : SRAM_POP;
    default: return write ? SRAM_WRITE : SRAM_READ;
    }
}

void build_reference(Sram_ctl& u)
{
    Sram_asb_if& a = u.amba;
    Data& r = a._R_amba_ref;
    ref_set(r, Ref_field{31, 0}, 0);
    ref_set(r, Ref_field{56, 32}, 0);
    ref_set(r, ref::SRAM_AMBA_ADDR, bits(a._R_asb_addr, 22, 2));
    // The low five bits of _W_ref are the two access flags and the command, so the toggle flips
    // the SRAM access flag in bit 0.
    ref_set(r, ref::SRAM_AMBA_CMD, (a._W_ref & 0x1F) ^ (u.art.toggle_asb_sram_bit & 1));
    ref_set(r, ref::XFER_CNT, bits(a._W_ref, 7, 5));
    ref_set(r, ref::SRAM_AMBA_BYTE_EN, bits(a._W_ref, 11, 8));
}

}  // namespace

void sram_asb_pipe_signals(Sram_ctl& u)
{
    Sram_asb_if& a = u.amba;
    const Sram_wires& l = u.wires;
    // A word leaves the post fifo when an AMBA write sits in the write pipe as it advances, or, on
    // the ATU path, in cycles with an even _R_mc_state while a drive enable is up.
    a._W_rd_entry = (holds_bits(u.wr_pipe2, WRITE | AMBA) && a._R_adv_cmd_pipe) ||
                    ((a._R_drive_sbus_push_en2 || a._R_drive_sbus_push_en || a._R_drive_cbus_data_en2 ||
                      a._R_drive_cbus_data_en) &&
                     !(a._R_mc_state & 1));
    const uint32_t first_asb_read = FIRST | AMBA | READ;
    // An unlock touches no memory, so no word of it comes down the read
    // pipe: once the arbiter has taken the reference, the core's read ends
    // as if its one and last word stood in the pipe for an SRAM cycle (two
    // core cycles), and gets 0.
    const bool unlock_taken = a._R_asb_state == ASB_WAIT4_RDAT_STAGE2 && !a._R_asb_req && !a._R_ASB_WRITE &&
                              command_of(a._R_asb_addr, 0) == SRAM_UNLOCK &&
                              ((a._R_mc_state & 1) || !a._R_ne_one1_d1);
    // Low for the last word of a read. Two register stages later, as _R_ne_one1_d2, it tells the
    // state machine to end the burst.
    a._W_ne_one1 = !holds_bits(u.rd_pipe2, first_asb_read | SIG) && !unlock_taken;
    bool valid = holds_bits(u.rd_pipe2, first_asb_read);
    if (valid && u.flash_16 && sram_addr_is_flash(u.art.rd_pipe2_addr))
        valid = u.art.rd_pipe2_addr & 1;  // the second half-word
    a._W_asb_rdata_valid = valid || unlock_taken;
    a._W_latch_pull_bus_en = line_output(l.atu_latch_sbus_pull_data) & 1;
    a._W_latch_push_bus_en = line_output(l.atu_latch_sbus_push_data) & 1;
    // The unlock case comes first so that the pipe's contents cannot replace its 0. A pop returns
    // an address instead of data: 0x10 in the pipe becomes (0x10 | 0x4000000) << 2 = 0x10000040, a
    // byte address in region 8, which command_of treats as plain SRAM.
    if (unlock_taken)
        u.sram_asb_rd_data = 0;
    else if (holds_bits(u.rd_pipe2, POP | READ))
        u.sram_asb_rd_data = ((u.art.rd_pipe2_addr & 0x1FFFFF) | 0x4000000) << 2;
    else
        u.sram_asb_rd_data = u.sram_rd_data;
}

// The word loaded here reaches the data bus through _W_asb_b_dataout, _R_dout and
// _R_asb_data_data_h. Without a latch signal the old word stays. If both bus enables are up, or
// neither, the SRAM read data is taken.
void sram_asb_load_dataout(Sram_ctl& u)
{
    Sram_asb_if& a = u.amba;
    if (!a._W_latch_asb_dataout)
        return;
    if (a._R_latch_push_bus_en2 && !a._R_latch_pull_bus_en3)
        a._R_dataout = a._W_sbus_push_data;
    else if (a._R_latch_pull_bus_en3 && !a._R_latch_push_bus_en2)
        a._R_dataout = a._R_latched_sbus_pull_data;
    else
        a._R_dataout = u.sram_asb_rd_data;
}

// Clocks the registers from the wires left by the last sram_asb_cycle. The order of the steps
// matters, because several registers are read by one step before a later one replaces them. Even
// cycles move captured commands and data on; odd cycles sample the core's bus.
void sram_asb_state_update(Sram_ctl& u)
{
    Sram_asb_if& a = u.amba;
    const Core_signals& core = *u.wires.core_bus;
    const Sram_wires& l = u.wires;
    const bool odd = u.odd_cycle != 0;
    // 1.
    a._R_dsel0 = core.D_SEL & 1;
    a._R_dsel5 = (core.D_SEL >> 5) & 1;
    a._R_ne_one1_d2 = a._R_ne_one1_d1;
    a._R_ne_one1_d1 = a._W_ne_one1;
    // 2.
    if (!a._R_asb_initialized && (a._R_dsel0 || a._R_dsel5))
        sim_error("Attempt to use SRAM ASB interface before it is initialized.\n");
    const uint32_t sel = a._R_dsel0 | a._R_dsel5;
    // 3.
    if (!odd) {
        a._R_asb_data_en_h = a._R_asbrd;
        a._R_asb_data_data_h = a._R_dout;
    } else {
        a._R_asb_b_add = core.B_A & 0x3FFFFFFF;
        a._R_asb_b_datain = *u.wires.b_d;
        a._R_asb_b_dsel0 = a._R_dsel0;
        a._R_asb_b_dsel5 = a._R_dsel5;
        a._R_asb_b_write = core.B_WRITE & 1;
        a._R_asb_b_bs = core.B_BS & 7;
        a._R_asb_b_size = core.B_SIZE & 3;
        // A write that may start at once is not held even while the wait is up, as its address,
        // data and burst are captured in this same step. A read gets no such exception.
        a._W_wout = a._W_asb_waitout && !(a._W_speculative_go && core.B_WRITE);
        a._R_dout = a._W_asb_b_dataout;
        a._R_asbrd = sel && !a._W_wout && !core.B_WRITE;
        a._R_asb_wait_pre = sel && a._W_wout;
    }
    // 4.
    a._R_adv_cmd_pipe_d1 = a._R_adv_cmd_pipe;
    // This must see the counter before step 5 moves it: outside reset the flag rises on the update
    // that takes _R_mc_state from 1 to 0.
    a._R_adv_cmd_pipe = (!a._R_oc && a._R_reset) || a._R_mc_state == 1;
    // 5.
    if (a._R_reset) {
        a._R_asb_initialized = 1;
        a._R_mc_state = 0;
    } else if (a._R_oc && a._W_cnt_en) {
        a._R_mc_state = a._W_mc_start & 0xFF;
    } else if (!a._W_cnt_en) {
        a._R_mc_state = (a._R_mc_state - 1) & 0xFF;
    }
    // 6.
    a._R_oc = u.odd_cycle & 1;
    a._R_last_wr = a._W_last_wr_c;
    a._R_fw_c2 = a._R_fw_c1;
    a._R_fw_c1 = a._W_fw_c;
    // 7.
    build_reference(u);
    // 8.
    if (a._W_rd_entry || a._W_ldnew_add)
        a._R_pf_rdaddr = a._W_nxt_rd_a;
    // 9.
    if (a._W_clr_asb_wait)
        a._R_pre_asb_waitout = 0;
    else if (a._W_set_asb_wait)
        a._R_pre_asb_waitout = 1;
    // 10.
    if (a._W_cmd_amba || a._R_reset)
        a._R_asb_req = 0;
    else if (a._W_set_asb_req)
        a._R_asb_req = 1;
    // 11.
    if (a._R_bc_sig)
        a._R_cbus_cmd_valid = a._W_atu_cmd_valid;
    a._R_bc_sig = a._W_bc_in;
    // 12.
    a._R_drive_cbus_data_en2 =
        ((!a._R_last_rd2 && a._R_drive_cbus_data_en2) || a._R_drive_cbus_data_en) && !a._R_reset;
    // A short push enable is stretched here: the flag holds itself up until _R_last_rd2 is set,
    // which keeps the fifo words coming for the rest of the burst.
    a._R_drive_sbus_push_en2 =
        ((!a._R_last_rd2 && a._R_drive_sbus_push_en2) || a._R_drive_sbus_push_en) && !a._R_reset;
    // 13.
    if (!odd) {
        a._R_fw = a._W_first_wr;
        if (a._W_reset_nogo)
            a._R_nogo = 0;
        else if (a._W_asb_b_dsel5 || a._W_asb_b_dsel)
            a._R_nogo = 1;
        if (a._W_speculative_go) {
            // Captured only while _R_nogo was clear, so later bus cycles of a running transfer
            // cannot change its size, direction or burst.
            a._R_asb_size = a._R_asb_b_size;
            a._R_xfer1wd = a._W_one_wd_wr;
            a._R_ASB_WRITE = a._R_asb_b_write;
            // Burst counts are words less one. With 16-bit flash each word takes two reads, so 3
            // (four words) becomes 7 (eight half-words).
            a._R_asb_burst_s = flash16_read(u, a) ? ((a._R_asb_b_bs & 7) * 2 + 1) & 0xF : a._R_asb_b_bs;
        }
        a._R_pf_wren = a._R_gated_wr;
        a._R_pf_wraddr = a._R_early_pf_wraddr;
        if (a._W_gated_early_wr)
            a._R_early_pf_wraddr = a._W_nxt_wr_a;
        a._R_gated_wr = a._W_gated_early_wr;
        if (a._W_first_wr)
            a._R_init_rd_addr = a._R_asb_b_bs;
    }
    // 14.
    a._R_asb_state = a._W_asb_next_state;
    // 15.
    if (!odd) {
        a._R_reset_bc = line_output(u.reset) & 1;
        a._R_asb_datain = a._R_asb_b_datain;
        if (a._W_speculative_go) {
            const uint32_t b = a._R_asb_b_add;
            // Each word spans two half-word reads, so the word index is shifted by 3 instead of 2:
            // byte address 0x10 is index 4 and becomes 0x20. Bits 23 to 29 and the low two bits
            // stay as they are.
            a._R_asb_addr = flash16_read(u, a) ? (b & 0x3F800003u) | (bits(b, 21, 2) << 3) : b;
        }
    }
    // 16.
    a._R_amba_wr_data_pipe = a._W_rd_out;
    // 17.
    if (odd && a._R_pf_wren)
        a._R_ppr_ram_data[a._R_pf_wraddr & 7] = a._R_asb_datain;
    // 18.
    if (!a._R_reset) {
        a._R_drive_cbus_data_en = line_output(l.atu_send_cbus_data) & 1;
        a._R_drive_sbus_push_en = line_output(l.atu_send_sbus_push_data) & 1;
        a._R_drive_sbus_push_en_pre = line_next(l.atu_send_sbus_push_data) & 1;
    } else {
        a._R_drive_cbus_data_en = a._R_drive_sbus_push_en = 0;
    }
    // 19.
    a._R_latch_pull_bus_en4 = a._R_latch_pull_bus_en3;
    // The stages move oldest first. _R_latch_pull_bus_en3 and _R_latched_sbus_pull_data each sit
    // two stages behind their sources, which keeps enable and word together.
    a._R_latch_pull_bus_en3 = a._R_latch_pull_bus_en2;
    a._R_latch_pull_bus_en2 = a._W_latch_pull_bus_en;
    a._R_latch_push_bus_en2 = a._W_latch_push_bus_en;
    a._R_latched_sbus_pull_data = a._R_received_sbus_pull_data;
    a._R_received_sbus_pull_data = line_output(l.sbus_pull_data);
    a._R_last_rd2 = a._W_last_rd;
    // 20.
    if (a._R_reset) {
        u.ref_burst_cnt = 0;
        u.last_arb_was_read_not_order = 0;
        u.stick_on_read = 1;
        u.give_read_priority = 0;
    }
    // Sampled last, so the tests of _R_reset above go by the level taken at the previous update.
    a._R_reset = line_output(u.reset) & 1;
}

// Sets the next state and the one-cycle requests from the wires that sram_asb_cycle has just
// computed. The requests start at 0 outside reset, so a state names only what it raises;
// sram_asb_state_update then commits them.
void sram_asb_next_state(Sram_ctl& u)
{
    Sram_asb_if& a = u.amba;
    a._W_clr_asb_wait = a._W_set_asb_req = a._W_atu_cmd_valid = 0;
    a._W_set_asb_wait = a._W_clr_nogo = a._R_reset & 1;
    if (a._R_reset) {
        a._W_asb_next_state = ASB_IDLE;
        return;
    }
    a._W_asb_next_state = a._R_asb_state;
    const uint32_t s = a._W_dsel_c, at = a._W_dsel5_c, bc = a._R_bc_sig, w = a._W_write_cyc,
                   one = a._W_one_wd_wr_c;
    switch (a._R_asb_state) {
    case ASB_IDLE:
        if (s && bc && !w)
            a._W_asb_next_state = ASB_WAIT4_RDAT_STAGE2;
        else if (s && bc && w && !one)
            a._W_asb_next_state = ASB_LOAD_POST_FIFO;
        else if (s && bc && w && one)
            a._W_asb_next_state = ASB_WAIT4WR_DONE;
        else if (at && bc && !w)
            a._W_asb_next_state = ASB_ATU_WAIT4_LATCH_DATA;
        else if (at && bc && w && !one)
            a._W_asb_next_state = ASB_ATU_LOAD_POST_FIFO;
        else if (at && bc && w && one)
            a._W_asb_next_state = ASB_ATU_WAIT4WR_DONE;
        else
            a._W_asb_next_state = ASB_IDLE;
        // A burst write drops the wait so that its further words can follow. A read or a one-word
        // write leaves it up.
        a._W_clr_asb_wait = !one && bc && w && (s || at);
        a._W_atu_cmd_valid = at;
        a._W_set_asb_req = bc && s;
        break;
    case ASB_WAIT4_RDAT_STAGE2:
        if (a._W_adv_rdpipe_tail && a._W_asb_rdata_valid) {
            a._W_asb_next_state = ASB_SEND_DATA;
            a._W_clr_asb_wait = 1;
        }
        break;
    case ASB_WAIT4WR_DONE:
    case ASB_ATU_WAIT4WR_DONE:
        if (a._W_last_rd) {
            a._W_asb_next_state = ASB_IDLE;
            a._W_clr_nogo = 1;
        }
        break;
    case ASB_LOAD_POST_FIFO:
    case ASB_ATU_LOAD_POST_FIFO:
        if (a._R_last_wr) {
            a._W_asb_next_state =
                a._R_asb_state == ASB_LOAD_POST_FIFO ? ASB_WAIT4WR_DONE : ASB_ATU_WAIT4WR_DONE;
            // The whole burst is in the fifo; the wait goes back up to hold the next access until
            // it has drained.
            a._W_set_asb_wait = 1;
        }
        break;
    case ASB_BURST_DEND:
        if (a._R_ne_one1_d2) {
            a._W_asb_next_state = ASB_SEND_DATA;
        } else {
            a._W_asb_next_state = ASB_IDLE;
            a._W_set_asb_wait = a._W_clr_nogo = 1;
        }
        break;
    case ASB_SEND_DATA:
        if (!a._R_ne_one1_d2)
            a._W_asb_next_state = ASB_BURST_DEND;
        // The wait follows the pipe word by word: a step without a valid word stops the core, a
        // step with one lets it go on.
        a._W_set_asb_wait = a._W_adv_rdpipe_tail && !a._W_asb_rdata_valid;
        a._W_clr_asb_wait = a._W_adv_rdpipe_tail && a._W_asb_rdata_valid;
        break;
    case ASB_ATU_WAIT4_LATCH_DATA:
        // The FBI's latch pulse lasts one cycle and may come in the bus
        // cycle's second half; the word is latched then all the same, and
        // the wait is released in the next first half (ASB_ATU_SEND_DATA).
        if (a._W_latch_rd_data)
            a._W_asb_next_state = ASB_ATU_SEND_DATA;
        a._W_clr_asb_wait = bc && a._W_latch_rd_data;
        break;
    case ASB_ATU_SENT_DATA:
        a._W_asb_next_state = ASB_IDLE;
        a._W_clr_nogo = 1;
        break;
    case ASB_ATU_SEND_DATA:
        if (bc) {
            a._W_clr_asb_wait = 1;  // entered in a second half
            break;
        }
        a._W_asb_next_state = ASB_ATU_SENT_DATA;
        a._W_set_asb_wait = 1;
        break;
    default: a._W_asb_next_state = ASB_IDLE; break;
    }
}

// Works out the wires from the registers, with _W_rd_entry and _W_asb_rdata_valid taken from
// sram_asb_pipe_signals. The state machine runs in step 14, after the selects and last-word flags
// it depends on and before step 15, which needs its _W_clr_nogo.
void sram_asb_cycle(Sram_ctl& u)
{
    Sram_asb_if& a = u.amba;
    const Sram_wires& l = u.wires;
    const uint32_t sel_b = a._R_asb_b_dsel0 | a._R_asb_b_dsel5;
    // 1.
    a._W_speculative_go = !a._R_nogo;
    a._W_first_wr = sel_b && a._W_speculative_go && a._R_asb_b_write;
    a._W_early_wr = sel_b && a._R_asb_b_write;
    // 2.
    if (a._R_asb_data_en_h) {
        *u.wires.b_d = a._R_asb_data_data_h;
        *u.wires.b_d_drive = 1;
    }
    // 3.
    a.B_WAIT = a._R_asb_wait_pre && !a._R_reset;
    // 4.
    a._W_cnt_en = a._R_mc_state == 0;
    a._W_adv_rdpipe_tail = !(a._R_mc_state & 1);
    a._W_one_wd_wr = (a._R_asb_b_bs & 7) == 0;
    a._W_asb_b_dsel = a._R_asb_b_dsel0;
    a._W_asb_b_dsel5 = a._R_asb_b_dsel5;
    a._W_dskew_wait = a._R_pre_asb_waitout;
    // 5.
    a._W_writing_last_wd = a._R_early_pf_wraddr == 0 && a._R_gated_wr;
    // The last word of a burst raises the wait by itself, as the state machine's own wait comes
    // only after _R_last_wr has been registered.
    a._W_asb_waitout = a._W_writing_last_wd || a._W_dskew_wait;
    a._W_gated_early_wr = (!a._W_asb_waitout || a._W_speculative_go) && a._W_early_wr;
    // 6.
    a._W_bc_in = !u.odd_cycle;
    a._W_one_wd_wr_c = a._W_one_wd_wr;
    a._W_fw_c = a._R_fw;
    a._W_dsel_c = a._W_asb_b_dsel;
    a._W_dsel5_c = a._W_asb_b_dsel5;
    a._W_write_cyc = a._W_gated_early_wr;
    a._W_last_wr_c = a._W_writing_last_wd;
    // 7.
    const uint32_t addr = a._R_asb_addr;
    a._W_ASB_CMD_TYPE = command_of(addr, a._R_ASB_WRITE);
    // 8.
    if (a._R_ASB_WRITE && a._R_asb_burst_s == 0) {
        // The enables are byte lanes within the word: a byte at an address ending in 3 gives 1 <<
        // 3 = 8, a half-word at one ending in 2 gives 3 << 2 = 12.
        switch (a._R_asb_size) {
        case 0: a._W_ASB_WR_EN = 1u << (addr & 3); break;
        case 1: a._W_ASB_WR_EN = 3u << (addr & 2); break;
        default: a._W_ASB_WR_EN = 15; break;
        }
    } else {
        a._W_ASB_WR_EN = 15;
    }
    // 9.
    const uint32_t region = bits(addr, 29, 25);
    // Pushes (regions 16 and 17), pops (18 and 19) and bit writes (12). For these the burst field
    // carries address bits 25 to 23 instead of a count: a read at 0x24800000 puts 1 there.
    a._W_sel_pp_que = (a._R_ASB_WRITE && bits(addr, 29, 26) == 8) ||
                      (!a._R_ASB_WRITE && bits(addr, 29, 26) == 9) || (a._R_ASB_WRITE && region == 12);
    a._W_ASB_PP_QUE = bits(addr, 25, 23);
    a._W_amba_burst_cnt = a._R_asb_burst_s;
    a._W_ASB_BURST_SZ = a._W_sel_pp_que ? a._W_ASB_PP_QUE : a._R_asb_burst_s;
    // 10.
    a._W_ASB_SRAM_ACCESS = !(region == 0 || bits(addr, 29, 26) == 14);
    a._W_ASB_MAC_ACCESS = bits(addr, 29, 26) == 14;
    // build_reference unpacks this word, so both must agree on the layout: flags in bits 0 and 1,
    // command in 2 to 4, burst in 5 to 7, byte enables in 8 to 11.
    a._W_ref = (a._W_ASB_SRAM_ACCESS & 1) | (a._W_ASB_MAC_ACCESS & 1) << 1 | (a._W_ASB_CMD_TYPE & 7) << 2 |
               (a._W_ASB_BURST_SZ & 7) << 5 | (a._W_ASB_WR_EN & 15) << 8;
    // 11.
    a._W_latch_rd_data = a._R_latch_push_bus_en2 || a._R_latch_pull_bus_en4;
    a._W_asb_write = a._R_asb_b_write;
    a._W_ldnew_add = a._R_fw_c1 && !a._R_fw_c2;
    // 12.
    a._W_nxt_wr_a = a._W_first_wr ? (a._R_asb_b_bs & 7) : ((a._R_early_pf_wraddr - 1) & 7);
    // The fifo is filled and emptied downwards from the burst value, for example 3, 2, 1, 0, so
    // address 0 marks the last word on either side.
    a._W_nxt_rd_a = a._W_ldnew_add ? a._R_init_rd_addr : ((a._R_pf_rdaddr - 1) & 7);
    a._W_reading_last_wd = a._R_pf_rdaddr == 0;
    a._W_last_rd = a._W_rd_entry && a._R_pf_rdaddr == 0;
    a._W_ppr_store_rd_addr = a._R_pf_rdaddr;
    // 13.
    a._W_asb_b_dataout = a._R_dataout;
    // An entry still being written reads as a fixed pattern, not as the stale word.
    a._W_rd_out = (a._R_pf_wren && a._R_pf_rdaddr == a._R_pf_wraddr) ? 0xDEADDEADu
                                                                     : a._R_ppr_ram_data[a._R_pf_rdaddr & 7];
    // 14.
    sram_asb_next_state(u);
    // 15.
    a._W_reset_nogo = a._R_reset_bc || a._W_clr_nogo;
    a._W_synced_clr_nogo = a._W_clr_nogo;
    // 16.
    uint32_t word = 0;
    const uint32_t key =
        (a._R_cbus_cmd_valid & 1) << 2 | (a._R_drive_cbus_data_en2 & 1) << 1 | (a._W_adv_rdpipe_tail & 1);
    // A nonzero word needs the low key bit clear, which means an odd _R_mc_state. The command has
    // the longword address in bits 0 to 16, the write flag in 17, the burst in 18 to 20 and a 1 in
    // bit 21, so it is never 0.
    if (key == 2)
        word = a._R_amba_wr_data_pipe;
    else if (key == 4)
        word = bits(addr, 18, 2) | (a._R_gated_wr & 1) << 17 | (a._R_asb_burst_s & 7) << 18 | 1u << 21;
    if (Delay* d = l.atu_cbus_to_fbi)
        if (word != d->default_value() || !d->has_default())
            d->drive(word);
    // 17.
    a._W_sbus_push_data = line_output(l.sbus_push_data);
    // A microengine answers the pull a cycle before the latch's last stage:
    // the pulled word is taken one stage sooner, the state machine still
    // moves on the last.
    a._W_latch_asb_dataout = a._W_asb_rdata_valid || a._R_latch_push_bus_en2 || a._R_latch_pull_bus_en3;
}
