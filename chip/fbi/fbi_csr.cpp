// The FBI's CSRs: the table, the decode of pull writes and fast writes,
// the value a read returns, and the register updates at the clock edge.
#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "chip/refs/meta_tag.h"
#include "kernel/messages.h"

using namespace fbi_detail;

namespace {
// Turns fast writes and pull writes to the FBI's CSRs into enables and data held in the Fbi_unit,
// and then applies them to the registers in separate update functions. Fast writes leave their
// shifted value in fast_write_data and pull writes leave theirs in csr_write_data, so both can
// reach THREAD_DONE or IREG in one cycle and are merged at the update. The decoders zero their
// enables at the start of a call, so each decoder must run before the updates that use its
// results. Reads select a register by push_addr, and their side effects wait for the latch signal.
constexpr uint8_t R = CSR_READ, P = CSR_PULL_WRITE, F = CSR_FAST_WRITE, RO = CSR_READ_ONLY;

// The core's write of INTER_THD_SIG signals a thread without a reference,
// so no meta tag waits in the thread's inter-thread slot: the slot is
// marked, and the thread consumes the signal with no tag to follow.
void mark_untagged_inter_thread_signal(Fbi_unit& u, uint32_t thread)
{
    // A thread number holds the microengine in bits 4 to 2 and the context in bits 1 to 0: 13 is
    // microengine 3, context 1.
    const uint32_t f = (thread >> 2) & 7, c = thread & 3;
    // Three bits can also give 6 or 7, which are no microengine numbers here, so there is no slot
    // to mark.
    if (f > 5 || !u.wires.fbox_present[f])
        return;
    Lw_array* const* rows = u.wires.pending_meta_tags[f];
    uint32_t& slot = rows[c]->words()[u.wires.inter_thread_slot];
    // Only a slot of all ones is marked. Any other content stays, so a tag already waiting there
    // is not overwritten.
    if (slot == 0xFFFFFFFFu)
        slot = META_TAG_UNTAGGED_SIGNAL;
}
}  // namespace

// Each entry gives the number, the name and the kinds of access. The switches below do not consult
// this table, so a change to a CSR's access has to be made in both places. Some entries have a
// null name, which a caller that prints names must handle.
const Fbi_csr_info fbi_csr_table[FBI_CSR_COUNT] = {
    {2, "THREAD_DONE_REG0", R | P},
    {3, "THREAD_DONE_REG1", R | P},
    {4, "CYCLE_CNT", R | RO},
    {6, "RCV_CNTL", R | RO},
    {7, "RCV_REQ", P},
    {8, "SOP_SEQ1", R | RO},
    {9, "SOP_SEQ2", R | RO},
    {10, "ENQUEUE_SEQ1", R},
    {11, "ENQUEUE_SEQ2", R},
    {12, "REC_FASTPORT_CTL", R | RO},
    {48, "RCV_RDY_CNT", R | RO},
    {49, "RCV_RDY_LO", R | RO},
    {50, "RCV_RDY_HI", R | RO},
    {56, "XMIT_PTR", R},
    {57, "XMIT_RDY_LO", R | RO},
    {58, "XMIT_RDY_HI", R | RO},
    {62, "RCV_RDY_CTL", R | P},
    {63, "XMIT_RDY_CTL", R | P},
    {64, "HASH_48", P},
    {65, "HASH_64", P},
    {80, "HASH_MULTIPLIER_64_LO", R | P},
    {81, "HASH_MULTIPLIER_64_HI", R | P},
    {82, "HASH_MULTIPLIER_48_LO", R | P},
    {83, "HASH_MULTIPLIER_48_HI", R | P},
    {96, "RDYBUS_TEMPLATE_CTL", P},
    {97, "RDYBUS_TEMPLATE_CTL1", P},
    {98, "RDYBUS_TEMPLATE_CTL2", P},
    {99, "RDYBUS_TEMPLATE_CTL3", P},
    {100, "RDYBUS_SYNCH_COUNT_DEFAULT", P},
    {101, "FLOWCTL_MASK", P},
    {102, "SEND_CMD", P},
    {105, nullptr, P},
    {108, "GET_CMD", R},
    {112, "INTER_THD_SIG", P | F},
    {113, "THREAD_DONE", F},
    {114, "THREAD_DONE_INCR1", F},
    {115, "THREAD_DONE_INCR2", F},
    {116, "XMIT_VALIDATE", F},
    {117, "SELF_DESTRUCT", R | RO | F},
    {118, nullptr, F},
    {119, nullptr, F},
    {120, "IREG", R | P | F},
};

// The numbers have gaps, so the table is searched and not indexed. The result is null for a number
// that is not in it.
const Fbi_csr_info* fbi_csr_info(uint32_t number)
{
    for (const Fbi_csr_info& c : fbi_csr_table)
        if (c.number == number)
            return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Fast writes: the command carries its 10-bit value; no queue, no transfer.

void fbi_csr_fast_write(Fbi_unit& u)
{
    // 1.
    const uint32_t code = ref_get(u.cmd_bus, ref::Q_CMD);
    // fbi_cmd_intake must already have set load_queue and scratch_command for this cmd_bus. It
    // selects no queue for FBI code 2, so the command is completed entirely in this function.
    u.fast_csr_write = u.load_queue && !u.scratch_command && code == 2;
    const uint32_t number = ref_get(u.cmd_bus, ref::Q_ADDR);
    const uint32_t f = ref_get(u.cmd_bus, ref::Q_FBOX);
    const uint32_t c = ref_get(u.cmd_bus, ref::Q_CTX);
    // 2.
    u.assert_inter_thread_sig = u.increment_enqueue_seq1 = u.increment_enqueue_seq2 = 0;
    u.ireg_we_set = u.clear_inter_thread_sig_valid = 0;
    bool thread_done = false, validate = false, destruct = false;
    int seq = 1;
    // 3.
    if (u.fast_csr_write) {
        bool known = true;
        // 114 and 115 combine a thread-done write with an increment of sequence number 1 or 2,
        // while 118 and 119 do the increment alone. No case increments both, which is why one
        // new_enqueue_seq_num is enough.
        switch (number) {
        case 112: u.assert_inter_thread_sig = 1; break;
        case 113: thread_done = true; break;
        case 114:
            thread_done = true;
            u.increment_enqueue_seq1 = 1;
            break;
        case 115:
            thread_done = true;
            u.increment_enqueue_seq2 = 1;
            seq = 2;
            break;
        case 116: validate = true; break;
        case 117: destruct = true; break;
        case 118: u.increment_enqueue_seq1 = 1; break;
        case 119:
            u.increment_enqueue_seq2 = 1;
            seq = 2;
            break;
        case 120: u.ireg_we_set = 1; break;
        default:
            known = false;
            sim_error("Unexpected CSR encoding in fbi_csr_fast_write.\n");
            break;
        }
        const int32_t index = ref_tag_index(u.cmd_bus);
        // A fast write waits in no queue, so its reference starts, is serviced and finishes at the
        // same time. An unknown number leaves the tag untouched.
        if (known && meta_tag_index_valid(index, u.chip)) {
            if (Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip)) {
                const int32_t now = meta_now();
                t->stamp(META_EVENT_STARTED, now);
                t->stamp(META_EVENT_SERVICED, now);
                t->record_reference_done(static_cast<int32_t>(number));
                if (t->sig_type == META_TAG_SIG__INTER_THREAD)
                    t->stamp(META_EVENT_SIGNALLED, now);
            }
        }
    }
    // 4.
    if (u.increment_enqueue_seq1)
        u.seq_num1_change->drive(1);
    if (u.increment_enqueue_seq2)
        u.seq_num2_change->drive(1);
    // 5.
    u.new_enqueue_seq_num = ((seq == 1 ? u.enqueue_seq1 : u.enqueue_seq2) + 1) & 15;
    // 6.
    static const uint32_t base[6] = {0, 8, 16, 24, 0, 8};
    uint32_t position;
    if (f > 5 && u.fast_csr_write)
        sim_error("Unexpected Fbox number in fbi_csr_fast_write.\n");
    // Thread-done fields are two bits wide, so four microengines fill the first register and base
    // starts again at 0 for microengine 4. Microengine 5, context 3 gets position 8 + 6 = 14 in
    // the second register. Other writes use one bit per thread, and the same thread gets 4 * 5 + 3
    // = 23.
    if (thread_done)
        position = (f <= 5 ? base[f] : 0) + 2 * c;
    else
        position = 4 * f + c;
    // Keeps the shift count below 32, as a shift by the full width of the word is undefined in
    // C++.
    position &= 31;
    // 7.
    const uint32_t v = u.csr_fast_write_data;
    // For IREG, value bit 0 moves to the thread's bit and value bits 9 to 7 move to bits 26 to 24.
    // With microengine 2, context 1 and value 0x81, the position is 9 and the low 27 bits become
    // 0x01000200.
    if (u.ireg_we_set)
        u.fast_write_data =
            (u.fast_write_data & 0xF8000000u) | (((v & 1) << position) & 0xFFFFFF) | ((v >> 7) & 7) << 24;
    else
        u.fast_write_data = v << position;
    // 8.
    u.update_thread_done1 = thread_done && f < 4;
    u.update_thread_done2 = thread_done && f >= 4;
    // 9. A fast inter-thread signal goes first; a pending one waits.
    if (u.assert_inter_thread_sig) {
        drive_unless_default(*u.ithread_sdone_fbox, (v >> 2) & 7);
        drive_unless_default(*u.ithread_sdone_ctx, v & 3);
    } else if (u.inter_thread_sig_valid) {
        drive_unless_default(*u.ithread_sdone_fbox, (u.inter_thread_sig_data >> 2) & 7);
        drive_unless_default(*u.ithread_sdone_ctx, u.inter_thread_sig_data & 3);
        // The valid bit itself falls in fbi_csr_late_updates. When a fast signal took the lines
        // instead, this stays 0 and the pending signal is tried again on a later call.
        u.clear_inter_thread_sig_valid = 1;
        mark_untagged_inter_thread_signal(u, u.inter_thread_sig_data);
    }
    // 10.
    u.xmit_validate_set_bits = validate ? 1u << (v & 15) : 0;
    // Both masks have at most one bit set, so value 5 gives 0x20. Zero changes nothing when the
    // masks are merged in fbi_csr_updates.
    u.self_destruct_set_bits = destruct ? 1u << (v & 31) : 0;
}

// ---------------------------------------------------------------------------
// Pull writes.

void fbi_write_csr(Fbi_unit& u)
{
    // 1.
    u.clear_thread_done1 = u.clear_thread_done2 = u.receive_req_we = 0;
    // These enables must not outlast the cycle, or the update functions would apply the same word
    // again.
    u.receive_rdy_ctl_we = u.xmit_rdy_ctl_we = u.ireg_we_clear = 0;
    u.hm_64_lo_we = u.hm_64_hi_we = u.hm_48_lo_we = u.hm_48_hi_we = 0;
    u.fbus_csr_we = u.ld_send_cmd_1st = u.inter_thread_we = 0;
    // 2.
    if (u.csr_write_enable) {
        switch (u.pull_addr) {
        case 2: u.clear_thread_done1 = 1; break;
        case 3: u.clear_thread_done2 = 1; break;
        case 7: u.receive_req_we = 1; break;
        case 62: u.receive_rdy_ctl_we = 1; break;
        case 63: u.xmit_rdy_ctl_we = 1; break;
        case 80: u.hm_64_lo_we = 1; break;
        case 81: u.hm_64_hi_we = 1; break;
        case 82: u.hm_48_lo_we = 1; break;
        case 83: u.hm_48_hi_we = 1; break;
        // These CSRs share one data register and one pending flag, and fbus_csr_addr tells them
        // apart by the low four bits of the number.
        case 96:
        case 97:
        case 98:
        case 99:
        case 100:
        case 101:
        case 105: u.fbus_csr_we = 1; break;
        case 102:
            // SEND_CMD takes two writes. The first is only held, and the second starts the
            // transfer with both halves.
            if (u.send_cmd_1st_valid)
                u.fbus_csr_we = 1;
            else
                u.ld_send_cmd_1st = 1;
            break;
        case 112: u.inter_thread_we = 1; break;
        case 120: u.ireg_we_clear = 1; break;
        // A write to a read-only CSR sets no enable, so after the report the register keeps its
        // value.
        case 4:
        case 6:
        case 8:
        case 9:
        case 12:
        case 48:
        case 49:
        case 50:
        case 57:
        case 58:
        case 117: sim_error("Write attempted to read only CSR: %d\n", static_cast<int>(u.pull_addr)); break;
        default: sim_error("Unexpected CSR NUM encoding in fbi_write_csr.\n"); break;
        }
    }
    // 3.
    // An ATU write's word is held in the pulled word's register too.
    const uint32_t v = u.xfer_reg_pull_data;
    // Writing a one clears a bit, so the word is inverted here into a mask for the later AND.
    // IREG's top four bits are plain data and stay as written: 0x50000003 becomes 0x5FFFFFFC,
    // which clears bits 0 and 1 and stores 5 at the top.
    if (u.ireg_we_clear)
        u.csr_write_data = (~v & 0x0FFFFFFFu) | (v & 0xF0000000u);
    else if (u.clear_thread_done1 || u.clear_thread_done2)
        u.csr_write_data = ~v;
    else
        u.csr_write_data = v;
    // 4.
    const bool room = !u.rec_req->entry_valid(0) || !u.rec_req->entry_valid(1);
    // One free entry of the two is enough for another receive request.
    drive_unless_default(*u.rec_req_avail, room ? 1 : 0);
    // 5.
    u.fbus_sync_csr_write.drive(u.fbus_csr_write);
    // 6.
    u.fbus_csr_write_done = line_out(*u.fboxclk_csr_write_done);
}

// ---------------------------------------------------------------------------
// The value a CSR read returns (the push machine latches it).

void fbi_csr_read_value(Fbi_unit& u)
{
    // The value is worked out on every call, but only a latched read may have side effects such as
    // clearing SELF_DESTRUCT or reporting a wrong access.
    const bool latched = u.latch_csr_read_data != 0;
    u.cycle_count_read = 0;
    u.rec_ctl_read = 0;
    u.next_self_destruct = u.self_destruct;
    // An address with no case below reads as 0.
    uint32_t v = 0;
    switch (u.push_addr) {
    case 2: v = u.thread_done1; break;
    case 3: v = u.thread_done2 & 0xFFFF; break;
    case 4:
        v = u.cycle_count_lsw;
        u.cycle_count_read = latched;
        break;
    case 6: {
        // another_rec_ctl_data holds entry 0 (copied by the receive logic).
        v = u.another_rec_ctl_data.raw_words()[0];
        // rec_ctl_read tells the receive logic that entry 0 was read. The value is returned even
        // when the entry is invalid, after the report.
        if (latched) {
            u.rec_ctl_read = 1;
            if (!u.rec_ctl->entry_valid(0))
                sim_error("Reading invalid receive control register.\n");
        }
        break;
    }
    case 7:
        if (latched)
            sim_error("Read attempted to a write only CSR: RCV_REQ\n");
        break;
    case 8: v = u.sop_seq1; break;
    case 9: v = u.sop_seq2; break;
    case 10: v = u.enqueue_seq1; break;
    case 11: v = u.enqueue_seq2; break;
    case 12:
        // Four 5-bit thread numbers fill bits 19 to 0, and the upper 12 bits keep what the
        // previous read left in csr_read_data. Body thread 3 and header thread 1 of port 1 give
        // 0x23 in the low ten bits.
        v = (u.csr_read_data & 0xFFF00000u) | (u.fast_port1_body_thread & 31) |
            (u.fast_port1_header_thread & 31) << 5 | (u.fast_port2_body_thread & 31) << 10 |
            (u.fast_port2_header_thread & 31) << 15;
        break;
    case 48:
        v = (u.rec_ready_count & 0xFF) | (u.frozen_collection_count & 0xFF) << 8 |
            (line_out(*u.fboxclk_fast_rdy_bits) & 3) << 24 |
            (line_out(*u.fboxclk_flowctl_mask_valid) & 1) << 26 |
            (line_out(*u.fboxclk_mode_master) & 1) << 31;
        break;
    case 49: v = u.rec_ready_bits_lo; break;
    case 50: v = u.rec_ready_bits_hi; break;
    case 56: v = u.xmit_ptr; break;
    case 57: v = u.xmit_ready_bits_lo; break;
    case 58: v = u.xmit_ready_bits_hi; break;
    case 62: v = field(u.rec_ready_control, 14, 0); break;
    // The transmit valid bits share this word with the control register and occupy its upper half.
    case 63: v = field(u.xmit_ready_control, 15, 0) | (u.xmit_valid_bits & 0xFFFF) << 16; break;
    case 80: v = u.hash_multiplier_64_lo; break;
    case 81: v = u.hash_multiplier_64_hi; break;
    case 82: v = u.hash_multiplier_48_lo; break;
    case 83: v = u.hash_multiplier_48_hi; break;
    case 108: v = u.getq_data; break;
    case 112:
        if (latched)
            sim_error("Read attempted to a write only CSR: INTER_THD_SIG\n");
        break;
    case 117:
        v = u.self_destruct;
        if (latched)
            u.next_self_destruct = 0;  // a read clears it
        break;
    case 120: v = u.ireg; break;
    default: break;
    }
    u.csr_read_data = v;
}

// ---------------------------------------------------------------------------
// Clock edge: step 6 (sequence numbers, thread done, IREG, self destruct,
// transmit valid bits, cycle counter) and step 7 (multipliers,
// inter-thread signal, SEND_CMD and the ZE Rav CSR path).

void fbi_csr_updates(Fbi_unit& u)
{
    const uint32_t w = u.csr_write_data, d = u.fast_write_data;
    if (u.increment_enqueue_seq1)
        u.enqueue_seq1 = u.new_enqueue_seq_num & 15;
    if (u.increment_enqueue_seq2)
        u.enqueue_seq2 = u.new_enqueue_seq_num & 15;
    // When a set and a clear meet, the clear acts on the old value and the set bits are added
    // afterwards, so a thread finishing in that cycle is not lost. With the register at 15, a
    // clear of bits 0 and 1 and a set of bit 0, the result is 13.
    auto done = [&](uint32_t& reg, uint32_t set, uint32_t clear, uint32_t mask) {
        if (set && clear)
            reg = d | (w & reg);
        else if (set)
            reg |= d;
        else if (clear)
            reg &= w;
        reg &= mask;
    };
    done(u.thread_done1, u.update_thread_done1, u.clear_thread_done1, 0xFFFFFFFFu);
    done(u.thread_done2, u.update_thread_done2, u.clear_thread_done2, 0xFFFFu);
    // The order is the same as for thread done, with the top four bits replaced by the written
    // ones instead of being masked.
    if (u.ireg_we_clear && u.ireg_we_set)
        u.ireg = ((d | (u.ireg & w)) & 0x0FFFFFFFu) | (w & 0xF0000000u);
    else if (u.ireg_we_clear)
        u.ireg = (w & u.ireg & 0x0FFFFFFFu) | (w & 0xF0000000u);
    else if (u.ireg_we_set)
        u.ireg |= d;
    // In release 1, cint_1shot sets bit 27, which stays until a pull write clears it. Otherwise
    // the bit is copied from cint on each update, so a written value does not last.
    if (u.art.release_version == 1) {
        u.cint_p1 = u.cint;
        if (u.cint_1shot)
            u.ireg |= 1u << 27;
    } else {
        u.ireg = (u.ireg & ~(1u << 27)) | (u.cint & 1) << 27;
    }
    // The new bits are added after the read's clear, so a fast write in the same cycle as a read
    // survives it.
    u.self_destruct = u.next_self_destruct | u.self_destruct_set_bits;
    const uint32_t clr = u.xmit_validate_clear_bits;
    // Reported only when none of the bits to clear is set.
    if (clr && !(clr & u.xmit_valid_bits))
        sim_error("FBI clearing an already-clear transmit valid bit.  clear_bits:02%x  "
                  "valid_bits:02%x\n",
                  clr, u.xmit_valid_bits);
    // A bit that is set and cleared in the same cycle ends up set.
    u.xmit_valid_bits = (u.xmit_validate_set_bits | (u.xmit_valid_bits & ~clr)) & 0xFFFF;
    // The same clear bits act on this register too, though it has its own set bits.
    u.sdram_xmit_valid_bits = (u.sdram_xmit_validate_set_bits | (u.sdram_xmit_valid_bits & ~clr)) & 0xFFFF;
    // The 64-bit counter advances by 2 every second core cycle.
    if (!u.odd_cycle) {
        u.cycle_count_lsw = u.cycle_count_incr_result;
        u.latched_carry_out = u.cycle_count_carry_out;
        // The carry reaches the upper word in the same step as the lower word wraps, so the two
        // halves agree.
        if (u.latched_carry_out)
            ++u.cycle_count_msw;
    }
    u.latched_cycle_count_read = u.cycle_count_read;
}

// Applies the enables and csr_write_data that fbi_write_csr left, so pull_addr must still be that
// of the same write when this runs.
void fbi_csr_late_updates(Fbi_unit& u)
{
    const uint32_t w = u.csr_write_data;
    if (u.receive_rdy_ctl_we)
        ref_set(u.rec_ready_control, Ref_field{14, 0}, w & 0x7FFF);
    // Only bits 11 to 0 can be written. Bits 15 to 12 keep their value, although a read returns
    // them.
    if (u.xmit_rdy_ctl_we)
        ref_set(u.xmit_ready_control, Ref_field{11, 0}, w & 0xFFF);
    if (u.hm_64_lo_we)
        u.hash_multiplier_64_lo = w;
    if (u.hm_64_hi_we)
        u.hash_multiplier_64_hi = w;
    if (u.hm_48_lo_we)
        u.hash_multiplier_48_lo = w;
    if (u.hm_48_hi_we)
        u.hash_multiplier_48_hi = w;
    // The word is held until fbi_csr_fast_write finds a cycle with no fast inter-thread signal and
    // drives it.
    if (u.inter_thread_we) {
        u.inter_thread_sig_valid = 1;
        u.inter_thread_sig_data = w & 31;
    }
    if (u.clear_inter_thread_sig_valid)
        u.inter_thread_sig_valid = 0;
    if (u.ld_send_cmd_1st) {
        u.send_cmd_1st = w & 0xFFFF;
        u.send_cmd_1st_valid = 1;
    }
    if (u.fbus_csr_we) {
        uint32_t value = w;
        if (u.pull_addr == 102) {
            // The first write supplies the upper half: 0x1234 followed by 0x5678 sends 0x12345678.
            // Dropping the valid flag makes the next SEND_CMD write a first one again.
            value = (w & 0xFFFF) | (u.send_cmd_1st & 0xFFFF) << 16;
            u.send_cmd_1st_valid = 0;
        }
        u.fbus_csr_data.raw_words()[0] = value;
        // 96 to 102 become 0 to 6, and 105 becomes 9.
        u.fbus_csr_addr = u.pull_addr & 15;
    }
    // The finished write is cleared before a new one is flagged. In the opposite order, a write
    // arriving in the cycle of the completion would be dropped.
    if (u.fbus_csr_write_done)
        u.fbus_csr_write = 0;
    if (u.fbus_csr_we)
        u.fbus_csr_write = 1;
}
