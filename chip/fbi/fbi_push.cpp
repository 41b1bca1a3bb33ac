// The FBI's push machine, which returns CSR, R-FIFO, scratchpad, hash and
// cycle-count data (and the autopush) to the microengines' transfer
// registers, and the scratchpad port shared with the pull machine.
#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "chip/refs/meta_tag.h"
#include "kernel/messages.h"

using namespace fbi_detail;

namespace {

// Runs a state machine that feeds one push bus from several sources: the core, a test-and-set
// return, the autopush, hash results and the command FIFO. fbi_push_machine works out the next
// state, the strobes and the bus drives from the current registers, and fbi_push_updates then
// commits them at the clock edge, so the two must run in that order. fbi_scratch_access, between
// them, serves scratchpad reads for this machine and writes for the pull machine. Work is paced by
// odd_cycle: an even cycle names the target microengine, and the odd one after it carries the
// register number and data.
enum Push_state : uint32_t {
    PUSH_IDLE = 0,
    PUSH_RTN_HASH = 1,
    PUSH_RTN_HASH2,
    PUSH_RTN_HASH3,
    PUSH_READ_CSR = 4,
    PUSH_READ_CSR_1,
    PUSH_READ_CSR_2,
    PUSH_READ_RFIFO = 7,
    PUSH_READ_RFIFO_2,
    PUSH_READ_RFIFO_3,
    PUSH_READ_RFIFO_4,
    PUSH_READ_RFIFO_5,
    PUSH_READ_SCRATCH = 12,
    PUSH_READ_SCRATCH_1,
    PUSH_READ_SCRATCH_2,
    PUSH_SCRATCH_TEST_RTN = 15,
    PUSH_AMBA_TO_FBOX1 = 16,
    PUSH_AMBA_TO_FBOX2,
    PUSH_AMBA_TO_FBOX3,
    PUSH_AUTOPUSH_1 = 19,
    PUSH_AUTOPUSH_2,
    PUSH_AUTOPUSH_3,
    PUSH_READ_CYCLE_COUNT = 22,
    PUSH_READ_CYCLE_COUNT_1,
};

// Reports a reference as finished. A command with no valid tag, or whose tag can no longer be
// found, is passed over silently, so callers need not check first.
void tag_done(Fbi_unit& u, const Data& command, uint32_t address)
{
    const int32_t index = ref_tag_index(command);
    if (!meta_tag_index_valid(index, u.chip))
        return;
    if (Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip))
        t->record_reference_done(static_cast<int32_t>(address));
}

// The autopush packet from a ready-control register: CSR, the thread and
// its first transfer register (8 per context), the count and the signal.
void build_autopush(Fbi_unit& u)
{
    // A pending receive autopush wins over a transmit one, the same choice the idle state makes
    // before calling this. The two must agree, or the packet would be built from the wrong
    // ready-control register.
    const bool rec = u.rec_autopush_good_to_go != 0;
    // Worked example: low bits 0xA6 give context 2 (bits 1:0), microengine 1 (bits 4:2), signal on
    // (bit 5) and a count of 2 (bits 7:6). With 8 registers per context, context 2 starts at
    // register 16.
    const uint32_t r = rec ? field(u.rec_ready_control, 14, 0) : field(u.xmit_ready_control, 15, 0);
    Data& a = u.autopush_command;
    ref_clear(a);
    ref_set(a, ref::Q_ADDR, rec ? 48 : 56);
    ref_set(a, ref::Q_CTX, r & 3);
    ref_set(a, Ref_field{27, 26}, r & 3);
    ref_set(a, ref::Q_FBOX, (r >> 2) & 7);
    ref_set(a, ref::Q_COUNT, (r >> 6) & 3);
    ref_set(a, ref::Q_SIG_DONE, (r >> 5) & 1);
    // All ones stands for no tag, the same value the receive side stores when it cannot create
    // one.
    ref_set(a, ref::TAG_INDEX, 0xFFFFFFFFu);
}

}  // namespace

// Combinational half of the machine. It changes no push state or counter itself, but leaves next_
// values and strobes for fbi_push_updates to act on.
void fbi_push_machine(Fbi_unit& u)
{
    const Fbi_wires& l = u.wires;
    // The strobes last one cycle. They are cleared here before the state is looked at, because one
    // left over from the previous cycle would make the clock edge load or clear a register a
    // second time.
    u.load_push_xfer_addr = u.load_push_count = u.load_push_addr = u.load_autopush_count = 0;
    u.pop_fifo_push = 0;
    u.push_starting_rfifo_csr = u.push_starting_amba = u.push_starting_rec_autopush = 0;
    u.push_starting_xmit_autopush = u.push_starting_test_return = u.push_starting_hash = 0;
    u.push_free_hash_result = u.latch_rfifo_to_fbox_data = u.latch_csr_read_data = 0;
    u.latch_scratch_read_data = u.push_check_signal_when_done = 0;
    u.clear_scratch_test_and_set_valid = u.set_atu_read = u.clear_atu_read = 0;
    u.push_clear_autopush = u.push_clear_rec_autopush = u.push_clear_xmit_autopush = 0;
    u.set_getq_pop = 0;

    bool drive_id = false, high_word = false, advance = false;
    bool send_atu = false, latch_atu = false;
    // An id of 15 means that no microengine is addressed this cycle; it stays so unless a start or
    // a core burst names one.
    uint32_t start_id = 15;
    uint32_t next = u.push_state;
    const Data& cur = u.current_push_command;
    int status = 0;
    // The head is only looked at here. It leaves the FIFO through pop_fifo_push once the idle
    // state has accepted it.
    const Data* head = u.push_fifo->empty() ? nullptr : u.push_fifo->elem_ptr(0, &status);
    const Data* start_from = nullptr;
    bool autopush_start = false;

    switch (u.push_state) {
    case PUSH_IDLE: {
        // Commands start on even cycles only. The first state after idle then falls on an odd
        // cycle, and the later states depend on that parity for the id and data phases.
        if (u.odd_cycle)
            break;
        // The order of these tests is the priority: core, test-and-set return, autopush, hash
        // result, then the FIFO. Commands flagged amba_pull_command are not taken here.
        if (u.amba_command_valid && !u.amba_pull_command) {
            const Data& a = u.amba_command;
            const uint32_t code = ref_get(a, ref::Q_CMD);
            u.push_starting_amba = 1;
            if (ref_get(a, ref::Q_SCRATCH)) {
                if (code == 0) {
                    // Once atu_read is set, the read states raise the core's latch line instead of
                    // naming a microengine, so the same states serve both kinds of reader.
                    u.set_atu_read = 1;
                    next = PUSH_READ_SCRATCH;
                    start_from = &a;
                } else {
                    sim_error("Expecting scratch_read command in fbi_push machine.\n");
                }
            } else if (code == 0) {
                u.set_atu_read = 1;
                next = PUSH_READ_CSR;
                start_from = &a;
            } else if (code == 2 || code == 6) {
                send_atu = true;
                next = PUSH_AMBA_TO_FBOX1;
                start_from = &a;
                // Bit 3 of the id tells the two codes apart: microengine 2 is named as 2 for code
                // 2 and as 10 for code 6.
                start_id = ref_get(a, ref::Q_FBOX) | (code == 6 ? 8 : 0);
            } else {
                sim_error("Unexpected encoding on amba_cmd in fbi push state machine.\n");
            }
            break;
        }
        if (u.scratch_test_and_set_valid) {
            u.push_starting_test_return = 1;
            start_from = &u.scratch_test_and_set_command;
            // The target is named already in this even cycle, since the old value goes out in the
            // very next one, in PUSH_SCRATCH_TEST_RTN.
            start_id = ref_get(u.scratch_test_and_set_command, ref::Q_FBOX);
            next = PUSH_SCRATCH_TEST_RTN;
            break;
        }
        if (u.rec_autopush_good_to_go || u.xmit_autopush_good_to_go) {
            const bool rec = u.rec_autopush_good_to_go != 0;
            const uint32_t enabled =
                rec ? field(u.rec_ready_control, 9, 9) : field(u.xmit_ready_control, 9, 9);
            // Bit 9 of the ready-control register enables the autopush. When it is clear the
            // request is dropped; left pending, it would take this branch again on later idle
            // turns and hold up hash results and the FIFO.
            if (enabled) {
                if (rec)
                    u.push_starting_rec_autopush = 1;
                else
                    u.push_starting_xmit_autopush = 1;
                u.load_autopush_count = 1;
                build_autopush(u);
                start_from = &u.autopush_command;
                autopush_start = true;
                next = PUSH_AUTOPUSH_1;
            } else if (rec) {
                u.push_clear_rec_autopush = 1;
            } else {
                u.push_clear_xmit_autopush = 1;
            }
            break;
        }
        if (u.hash_result_p1_valid) {
            u.push_starting_hash = 1;
            start_from = &u.hash_result_control_p1;
            start_id = ref_get(u.hash_result_control_p1, ref::Q_FBOX);
            next = PUSH_RTN_HASH;
            break;
        }
        if (!head)
            break;
        const uint32_t code = ref_get(*head, ref::Q_CMD);
        const bool scratch = ref_get(*head, ref::Q_SCRATCH) != 0;
        if (scratch && code == 0)
            next = PUSH_READ_SCRATCH;
        else if (!scratch && code == 6)
            next = PUSH_READ_RFIFO;
        else if (!scratch && code == 0)
            next = PUSH_READ_CSR;
        // next has moved off idle only if the head was recognised, so this test also decides
        // whether the head is popped.
        if (next != PUSH_IDLE) {
            u.pop_fifo_push = 1;
            u.push_starting_rfifo_csr = 1;
            start_from = head;
            u.told_bad_push = false;
        } else if (!u.told_bad_push) {
            // It stays at the head; once is enough to say so.
            u.told_bad_push = true;
            sim_error("Unexpected command at input of push state machine.\n");
        }
        break;
    }
    case PUSH_RTN_HASH:
        // A hash result goes out high word first, to the command's first register, and the low
        // word follows two cycles later to the next register.
        u.load_push_xfer_addr = 1;
        advance = true;
        high_word = true;
        // The result can be released this early because both words were copied to the outgoing
        // registers at the edge that started the transfer.
        u.push_free_hash_result = 1;
        next = PUSH_RTN_HASH2;
        break;
    case PUSH_RTN_HASH2:
        drive_id = true;
        next = PUSH_RTN_HASH3;
        break;
    case PUSH_RTN_HASH3:
        u.push_check_signal_when_done = 1;
        if (ref_get(cur, Ref_field{29, 29}))
            tag_done(u, cur, u.push_addr);
        next = PUSH_IDLE;
        break;
    case PUSH_READ_CSR: next = PUSH_READ_CSR_1; break;
    case PUSH_READ_CSR_1:
        u.latch_csr_read_data = 1;
        // For a microengine the id goes out in this even cycle and the word, latched at its edge,
        // in the odd cycle of PUSH_READ_CSR_2.
        if (u.atu_read)
            latch_atu = true;
        else
            drive_id = true;
        next = PUSH_READ_CSR_2;
        break;
    case PUSH_READ_CSR_2:
        // A pass through here for CSR 108 takes one word off the get queue, in fbi_getq_updates at
        // the clock edge, unless getq_gap_ff is set.
        if (u.push_addr == 108)
            u.set_getq_pop = !u.getq_gap_ff;
        u.clear_atu_read = 1;
        if (u.latched_cycle_count_read) {
            // The reference is done here; the high word follows. A core
            // read carries no tag of its own.
            if (!u.atu_read && !u.autopush_in_progress)
                tag_done(u, cur, u.push_addr);
            next = PUSH_READ_CYCLE_COUNT;
        } else if (u.push_ref_count != 0) {
            u.load_push_xfer_addr = u.load_push_count = 1;
            // GET_CMD stays on CSR 108 for every word.
            u.load_push_addr = u.push_addr != 108;
            advance = true;
            next = PUSH_READ_CSR_1;
        } else {
            u.push_check_signal_when_done = 1;
            if (u.autopush_in_progress)
                u.push_clear_autopush = 1;
            if (!u.atu_read && !u.autopush_in_progress)
                tag_done(u, cur, u.push_addr);
            next = PUSH_IDLE;
        }
        break;
    case PUSH_READ_RFIFO:
        // The R-FIFO's read port belongs to this machine on odd cycles only, so a quadword must be
        // latched in an odd state.
        u.latch_rfifo_to_fbox_data = 1;
        next = PUSH_READ_RFIFO_2;
        break;
    case PUSH_READ_RFIFO_2:
    case PUSH_READ_RFIFO_4:
        drive_id = true;
        next = u.push_state + 1;
        break;
    case PUSH_READ_RFIFO_3:
        // The low word is on the bus now. The FIFO address moves on already here so that the port
        // shows the next quadword by PUSH_READ_RFIFO_5, where it is latched.
        u.load_push_xfer_addr = u.load_push_addr = 1;
        advance = true;
        next = PUSH_READ_RFIFO_4;
        break;
    case PUSH_READ_RFIFO_5:
        u.load_push_xfer_addr = 1;
        advance = true;
        high_word = true;
        // The count is in quadwords less one, and a quadword fills two registers: count 1 starting
        // at register 4 fills registers 4 to 7.
        if (u.push_ref_count != 0) {
            u.load_push_count = 1;
            u.latch_rfifo_to_fbox_data = 1;
            next = PUSH_READ_RFIFO_2;
        } else {
            u.push_check_signal_when_done = 1;
            tag_done(u, cur, u.push_addr);
            next = PUSH_IDLE;
        }
        break;
    case PUSH_READ_SCRATCH: next = PUSH_READ_SCRATCH_1; break;
    case PUSH_READ_SCRATCH_1:
        u.latch_scratch_read_data = 1;
        if (u.atu_read)
            latch_atu = true;
        else
            drive_id = true;
        // The address runs one state ahead of the register number and count. The scratchpad takes
        // its read address in the odd cycle of PUSH_READ_SCRATCH_2, so it must already point at
        // the next word there.
        u.load_push_addr = 1;
        advance = true;
        next = PUSH_READ_SCRATCH_2;
        break;
    case PUSH_READ_SCRATCH_2:
        if (u.push_ref_count != 0) {
            u.load_push_xfer_addr = u.load_push_count = 1;
            advance = true;
            next = PUSH_READ_SCRATCH_1;
        } else {
            u.push_check_signal_when_done = 1;
            u.clear_atu_read = 1;
            if (!u.atu_read)
                tag_done(u, cur, u.push_addr);
            next = PUSH_IDLE;
        }
        break;
    case PUSH_SCRATCH_TEST_RTN:
        u.push_check_signal_when_done = 1;
        // The flag is cleared at this odd cycle's edge, before idle can look at it again;
        // otherwise the same return would be sent twice.
        u.clear_scratch_test_and_set_valid = 1;
        tag_done(u, u.scratch_test_and_set_command, u.push_addr);
        next = PUSH_IDLE;
        break;
    case PUSH_AMBA_TO_FBOX1: next = PUSH_AMBA_TO_FBOX2; break;
    case PUSH_AMBA_TO_FBOX2:
        // A core burst: the slave sends its words one per SRAM cycle, so
        // each further word is asked for and named here, on the even cycle,
        // and its register taken in the odd one that follows.
        if (u.push_ref_count != 0) {
            send_atu = true;
            start_id = ref_get(cur, ref::Q_FBOX) | (ref_get(cur, ref::Q_CMD) == 6 ? 8 : 0);
            u.load_push_xfer_addr = u.load_push_count = u.load_push_addr = 1;
            advance = true;
            next = PUSH_AMBA_TO_FBOX1;
        } else {
            next = PUSH_AMBA_TO_FBOX3;
        }
        break;
    // Fills the odd cycle after the last word, so that the machine is back in idle on an even
    // cycle, when it can accept a command.
    case PUSH_AMBA_TO_FBOX3: next = PUSH_IDLE; break;
    case PUSH_AUTOPUSH_1:
        if (u.push_ref_count == 0) {
            // A count of 0 pushes nothing: the transfer ends here.
            u.push_clear_autopush = 1;
            next = PUSH_IDLE;
            break;
        }
        // The count is lowered before the first word because an autopush counts words exactly,
        // while the CSR states send one more than the count they see. A count of 2 becomes 1 and
        // sends CSRs 48 and 49 for a receive autopush.
        u.load_push_count = 1;
        advance = true;
        next = u.autopush_count != 0 ? PUSH_AUTOPUSH_2 : PUSH_READ_CSR_1;
        break;
    // Delay loop of two cycles per unit of autopush_count: a value of 3 holds the transfer back
    // six cycles. The even number keeps PUSH_READ_CSR_1 on an even cycle.
    case PUSH_AUTOPUSH_2:
        u.load_autopush_count = 1;
        advance = true;
        next = PUSH_AUTOPUSH_3;
        break;
    case PUSH_AUTOPUSH_3: next = u.autopush_count != 0 ? PUSH_AUTOPUSH_2 : PUSH_READ_CSR_1; break;
    case PUSH_READ_CYCLE_COUNT:
        // The low word has just gone out in PUSH_READ_CSR_2. The high word goes to the next
        // register, with the microengine named again for it.
        u.load_push_xfer_addr = 1;
        advance = true;
        drive_id = true;
        next = PUSH_READ_CYCLE_COUNT_1;
        break;
    case PUSH_READ_CYCLE_COUNT_1:
        high_word = true;
        u.push_check_signal_when_done = 1;
        next = PUSH_IDLE;
        break;
    default:
        sim_error("Bad state in FBI push machine.\n");
        next = PUSH_IDLE;
        break;
    }
    u.next_push_state = next;

    // 5. The command being started, and the counters' next values.
    if (start_from) {
        u.next_push_command = *start_from;
        u.load_push_xfer_addr = u.load_push_count = u.load_push_addr = 1;
        u.next_push_xfer_addr = ref_get(*start_from, ref::Q_XFER);
        u.next_push_ref_count = ref_get(*start_from, ref::Q_COUNT);
        u.next_push_addr = ref_get(*start_from, ref::Q_ADDR);
    } else if (advance) {
        // The microengine takes register numbers modulo 32.
        u.next_push_xfer_addr = (u.push_xfer_addr + 1) & 31;
        u.next_push_ref_count = (u.push_ref_count - 1) & 15;
        u.next_push_addr = (u.push_addr + 1) & 0x3FF;
    }
    if (autopush_start)
        u.next_autopush_count = field(u.rec_ready_control, 12, 10);
    else if (advance)
        u.next_autopush_count = (u.autopush_count - 1) & 7;

    // 1. The core's handshakes.
    if (send_atu)
        l.atu_send_sbus_push_data->drive(1);
    if (latch_atu)
        l.atu_latch_sbus_push_data->drive(1);
    // 2. The push id on even cycles, the register and data on odd ones
    //    (only while a command is being served: the idle machine leaves the
    //    bus to the SRAM controller).
    if (!u.odd_cycle) {
        // drive_id repeats the target of the command in progress; otherwise the id is that of a
        // command starting now or of a core burst's next word.
        const uint32_t id = drive_id ? ref_get(cur, ref::Q_FBOX) : start_id;
        drive_unless_default(*l.sbus_push_id, id);
    } else if (u.push_state != PUSH_IDLE) {
        drive_unless_default(*l.sbus_push_addr, u.push_xfer_addr & 31);
        // In this state the data comes from the core, so only the register number is driven and
        // the data line is left alone.
        if (u.push_state != PUSH_AMBA_TO_FBOX1)
            drive_unless_default(*l.sbus_push_data,
                                 high_word ? u.fbox_outgoing_data_msw : u.fbox_outgoing_data_lsw);
    }
    // 4.
    drive_unless_default(*u.fbox_push_protect, u.autopush_in_progress);
    // 6.
    u.receive_autopush_valid = line_out(*u.fboxclk_rx_rdy_avail) & 1;
    // A request is raised on the rising edge only: levels of 0, 1, 1, 0 in successive cycles give
    // 0, 1, 0, 0, so a level held for many cycles causes one autopush.
    u.receive_autopush_valid_1shot = u.receive_autopush_valid && !u.receive_autopush_valid_p1;
    u.xmit_autopush_valid = line_out(*u.fboxclk_tx_rdy_avail) & 1;
    u.xmit_autopush_valid_1shot = u.xmit_autopush_valid && !u.xmit_autopush_valid_p1;
}

// Must run after fbi_push_machine, whose latch_scratch_read_data for this cycle it tests.
void fbi_scratch_access(Fbi_unit& u)
{
    // 1. Later cases take precedence.
    uint32_t d = u.xfer_reg_pull_data;
    // With an old value of 0xC and pull data of 0x5, setting bits writes 0xD and clearing bits
    // writes 0x8.
    if (u.scratch_set_bits)
        d = u.scratch_modify_data | u.xfer_reg_pull_data;
    if (u.scratch_clear_bits)
        d = u.scratch_modify_data & ~u.xfer_reg_pull_data;
    if (u.scratch_increment)
        d = u.scratch_increment_latch;
    u.next_scratch_write_data = d;
    // 2. Reads are addressed on odd cycles, writes on even ones.
    u.next_scratch_addr = (u.odd_cycle ? u.push_addr : u.pull_addr) & 0x3FF;
    // 3.
    const int a = static_cast<int>(u.scratch_addr);
    // The write enable is active low. Address, data and enable are registered together, so a write
    // set up in an even cycle reaches the array in the odd one.
    if (u.latched_scratch_we_l) {
        int status = 0;
        // read_lw is used only when the value will be latched this cycle. In other cycles the word
        // is fetched directly, and a null pointer leaves the previous read data in place.
        const bool checked = u.latch_scratch_read_data || u.latch_scratch_modify_data;
        if (checked) {
            u.scratch_read_data = u.scratch_pad->read_lw(a, &status);
        } else if (const uint32_t* w = u.scratch_pad->word_ptr(a)) {
            u.scratch_read_data = *w;
        }
    } else {
        if (!u.odd_cycle)
            sim_error("FBI scratch pad write enable is asserted in wrong cycle.\n");
        u.scratch_pad->write_lw(a, u.scratch_write_data);
    }
    // 4.
    u.scratch_increment_data = u.scratch_modify_data + 1;
}

// ---------------------------------------------------------------------------
// Clock edge: the push machine's registers (step 9), the data it returns
// (step 10) and the scratchpad's registers (step 11).

void fbi_push_updates(Fbi_unit& u)
{
    // 9.
    u.push_state = u.next_push_state;
    u.delayed_signal_when_done = u.delay_signal_when_done;
    const bool autopush = u.push_starting_rec_autopush || u.push_starting_xmit_autopush;
    // The command register changes only on a start. Later states take the target, tag and command
    // code from it until the transfer ends.
    if (u.push_starting_rfifo_csr || u.push_starting_hash || u.push_starting_test_return ||
        u.push_starting_amba || autopush)
        u.current_push_command = u.next_push_command;
    if (u.load_push_xfer_addr)
        u.push_xfer_addr = u.next_push_xfer_addr;
    if (u.load_push_count)
        u.push_ref_count = u.next_push_ref_count;
    if (u.load_push_addr)
        u.push_addr = u.next_push_addr;
    if (u.load_autopush_count)
        u.autopush_count = u.next_autopush_count;
    if (u.push_free_hash_result)
        u.hash_result_p1_valid = 0;
    // Clearing comes before setting, here and for the transmit side, so that a new edge arriving
    // in the cycle that starts or drops the previous request is kept.
    if (u.push_starting_rec_autopush || u.push_clear_rec_autopush)
        u.rec_autopush_good_to_go = 0;
    if (u.receive_autopush_valid_1shot)
        u.rec_autopush_good_to_go = 1;
    if (u.push_starting_xmit_autopush || u.push_clear_xmit_autopush)
        u.xmit_autopush_good_to_go = 0;
    if (u.xmit_autopush_valid_1shot)
        u.xmit_autopush_good_to_go = 1;
    if (autopush)
        u.autopush_in_progress = 1;
    if (u.push_clear_autopush)
        u.autopush_in_progress = 0;
    u.receive_autopush_valid_p1 = u.receive_autopush_valid;
    u.xmit_autopush_valid_p1 = u.xmit_autopush_valid;
    if (u.clear_atu_read)
        u.atu_read = 0;
    if (u.set_atu_read)
        u.atu_read = 1;
    // 10.
    if (u.push_starting_hash) {
        const uint64_t h = data_quad(u.hash_result_p1);
        u.fbox_outgoing_data_msw = static_cast<uint32_t>(h >> 32);
        u.fbox_outgoing_data_lsw = static_cast<uint32_t>(h);
    }
    // The cycle counter's high word is captured on the same edge as the CSR word. It is sent two
    // cycles later, and the counter running on in between does not change it.
    if (u.latch_csr_read_data) {
        u.fbox_outgoing_data_lsw = u.csr_read_data;
        u.fbox_outgoing_data_msw = u.cycle_count_msw;
    }
    if (u.latch_scratch_read_data)
        u.fbox_outgoing_data_lsw = u.scratch_read_data;
    // What goes back is the value read before the modification, which is what a test-and-set
    // caller needs.
    if (u.push_starting_test_return)
        u.fbox_outgoing_data_lsw = u.scratch_modify_data;
    if (u.latch_rfifo_to_fbox_data) {
        u.fbox_outgoing_data_msw = u.rfifo_read_data.raw_words()[1];
        u.fbox_outgoing_data_lsw = u.rfifo_read_data.raw_words()[0];
    }
    // 11.
    u.scratch_addr = u.next_scratch_addr;
    u.scratch_write_data = u.next_scratch_write_data;
    u.latched_scratch_we_l = u.scratch_pad_write_en_l;
    // The command is saved along with the old value because the pull machine may move on before
    // this machine is free to send the return.
    if (u.latch_scratch_modify_data) {
        u.scratch_modify_data = u.scratch_read_data;
        u.scratch_test_and_set_command = u.current_pull_command;
    }
    u.scratch_increment_latch = u.scratch_increment_data;
}
