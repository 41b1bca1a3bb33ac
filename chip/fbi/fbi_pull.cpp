// The FBI's pull machine: it fetches transfer registers from the
// microengines (and data from the core) for CSR writes, T-FIFO writes,
// scratchpad writes and atomics and the hash unit's operands, and
// composes the completion signal of both machines.
#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "chip/refs/meta_tag.h"
#include "kernel/messages.h"

using namespace fbi_detail;

namespace {

// The values group the states by path. Hash operands run through 1 to 7 and repeat 4 to 7 for each
// further operand; CSR and scratchpad writes share 8 to 11 and part at PULL_CSR_SCRATCH_WR_4;
// T-FIFO writes run through 16 to 24 and repeat from PULL_TFIFO4. No state has the value 28, so it
// would end in the default case of the switch.
enum Pull_state : uint32_t {
    PULL_IDLE = 0,
    PULL_FETCH_HASH = 1,
    PULL_HASH_2,
    PULL_HASH_3,
    PULL_HASH_4,
    PULL_HASH_5,
    PULL_HASH_6,
    PULL_HASH_7,
    PULL_FETCH_CSR_SCRATCH = 8,
    PULL_CSR_SCRATCH_WR_2,
    PULL_CSR_SCRATCH_WR_3,
    PULL_CSR_SCRATCH_WR_4,
    PULL_CSR_WR = 12,
    PULL_SCRATCH_WR = 13,
    PULL_SCRATCH_WR_2 = 14,
    PULL_SCRATCH_BIT_WR = 15,
    PULL_FETCH_TFIFO = 16,
    PULL_TFIFO2,
    PULL_TFIFO3,
    PULL_TFIFO4,
    PULL_TFIFO5,
    PULL_TFIFO6 = 21,
    PULL_TFIFO7,
    PULL_TFIFO8,
    PULL_TFIFO9,
    PULL_FBOX_TO_AMBA1 = 25,
    PULL_SCRATCH_INCR = 26,
    PULL_SCRATCH_INCR2 = 27,
    PULL_SCRATCH_INCR3 = 29,
};

// How the pull request of this cycle is formed.
enum Pull_source { SRC_NONE, SRC_AMBA, SRC_HASH_CMD, SRC_HASH_FIFO, SRC_PULL_FIFO, SRC_WORD };

// A CSR write that must wait: the ZE Rav send queue is full, or a ZE Rav
// CSR write is still pending, or (from release 2) both receive requests
// are taken.
bool csr_write_waits(const Fbi_unit& u, uint32_t csr, bool receive_too)
{
    if (u.putq_full && csr == 102)
        return true;
    // CSRs 96 to 111 wait here. The caller then leaves the command where it is, in its register or
    // at the fifo's head, and asks again at its next chance to start.
    if (u.fbus_csr_write && (csr >> 4) == 6)
        return true;
    // Only commands from the pull fifo pass receive_too; the core's write to CSR 7 does not wait
    // for the receive requests.
    return receive_too && u.art.release_version > 1 && u.rec_req->entry_valid(0) &&
           u.rec_req->entry_valid(1) && csr == 7;
}

void tag_done(Fbi_unit& u, const Data& command, uint32_t address)
{
    const int32_t index = ref_tag_index(command);
    if (!meta_tag_index_valid(index, u.chip))
        return;
    if (Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip))
        t->record_reference_done(static_cast<int32_t>(address));
}

}  // namespace

// Q_COUNT holds the number of words minus one. For two words it is 1: PULL_CSR_SCRATCH_WR_4 takes
// the first, the first PULL_SCRATCH_WR_2 still sees pull_ref_count 1 and takes the second, and the
// last one sees 0 and takes none.
bool fbi_atu_word_due(const Fbi_unit& u)
{
    // The core's words come one per SRAM cycle from the write's start: the
    // first in PULL_CSR_SCRATCH_WR_4, each further one in a
    // PULL_SCRATCH_WR_2 that has another word to write.
    return u.atu_write && (u.pull_state == PULL_CSR_SCRATCH_WR_4 ||
                           (u.pull_state == PULL_SCRATCH_WR_2 && u.pull_ref_count != 0));
}

// Decides one cycle from the registers: it picks the next state, raises the control signals and
// prepares the next_ values. fbi_pull_updates applies them at the clock edge, and takes only those
// next_ counters whose load signal is set. That is why a state raises advance together with the
// load signals of just the counters it wants to move.
void fbi_pull_machine(Fbi_unit& u)
{
    const Fbi_wires& l = u.wires;
    // All signals start at 0 (the scratchpad's write enable, active low,
    // at 1).
    u.load_pull_xfer_addr = u.load_pull_count = u.load_pull_read_count = u.load_pull_addr = 0;
    u.pop_fifo_pull = u.pop_fifo_hash = 0;
    u.pull_starting_tfifo_csr = u.pull_starting_amba = u.pull_starting_hash = 0;
    u.pull_continuing_hash = u.pull_starting_scratch_inc = 0;
    u.load_hash_command = u.clear_hash_command = u.load_hash_msw = u.load_hash_input = 0;
    u.defer_hash_swd = u.latch_fbox_tfifo_lsw = u.latch_fbox_tfifo_msw = 0;
    u.csr_write_enable = u.pull_check_signal_when_done = 0;
    u.set_atu_write = u.clear_atu_write = 0;
    u.scratch_pad_write_en_l = 1;
    u.latch_scratch_modify_data = u.scratch_set_bits = u.scratch_clear_bits = 0;
    u.scratch_increment = u.set_scratch_test_and_set_valid = 0;
    u.save_hash_pull_control = 0;

    bool pull_word = false, atu_data = false, latch_atu = false, advance = false;
    bool amba_code5 = false;
    Pull_source src = SRC_NONE;
    uint32_t next = u.pull_state;
    const Data& cur = u.current_pull_command;
    // What the pull fifo's head holds (when it has one).
    int status = 0;
    const Data* head = u.pull_fifo->empty() ? nullptr : u.pull_fifo->elem_ptr(0, &status);
    const Data* hash_head = u.hash_fifo->empty() ? nullptr : u.hash_fifo->elem_ptr(0, &status);
    bool start_from_pull_fifo = false, zero_read_count = false;

    switch (u.pull_state) {
    case PULL_IDLE: {
        // Commands start on odd cycles only, because the pull request at the end is driven only
        // then, and a start on an even cycle would lose its first word. The states that ask for
        // more words lie an even number of cycles after the start, so they fall on odd cycles too.
        if (!u.odd_cycle)
            break;
        const Data& a = u.amba_command;
        // Order of service: the core's command, the rest of a split hash command, the hash fifo,
        // the pull fifo. A core command that has to wait also holds back the others, since the
        // break leaves the state idle.
        if (u.amba_command_valid && u.amba_pull_command) {
            const uint32_t code = ref_get(a, ref::Q_CMD);
            const bool scratch = ref_get(a, ref::Q_SCRATCH) != 0;
            if (u.inter_thread_sig_valid ||
                (!scratch && code == 4 && csr_write_waits(u, ref_get(a, ref::Q_ADDR), false)))
                break;  // the command waits in its register
            u.pull_starting_amba = 1;
            src = SRC_AMBA;
            // A write asks the core for its first word as it starts, as a
            // microengine's pull does: the read count covers only the rest,
            // so a one-word write would never ask at all. Once asked, the
            // slave sends the burst's words one per SRAM cycle.
            if (scratch) {
                if (code == 1) {
                    u.set_atu_write = 1;
                    atu_data = true;
                    next = PULL_FETCH_CSR_SCRATCH;
                } else {
                    // pull_starting_amba stays set, so the command is cleared from its register at
                    // the clock edge; only the request and the change of state are left out.
                    src = SRC_NONE;  // dropped
                    sim_error("Expecting scratch_read command in fbi_pull machine.\n");
                }
            } else if (code == 4) {
                u.set_atu_write = 1;
                atu_data = true;
                next = PULL_FETCH_CSR_SCRATCH;
            } else if (code == 1) {
                next = PULL_FBOX_TO_AMBA1;
            } else if (code == 5) {
                next = PULL_FBOX_TO_AMBA1;
                amba_code5 = true;
            } else {
                src = SRC_NONE;  // dropped
                sim_error("Unexpected enconding on amba_cmd in fbi_pull machine.\n");
            }
            break;
        }
        // A rest saved by PULL_HASH_4 goes before the hash fifo, so a command's operands are
        // finished before another hash command begins.
        if (u.hash_command_valid && u.hash_unit_available) {
            u.pull_continuing_hash = 1;
            src = SRC_HASH_CMD;
            next = PULL_FETCH_HASH;
            break;
        }
        if (hash_head && u.hash_unit_available) {
            u.pop_fifo_hash = 1;
            u.pull_starting_hash = 1;
            src = SRC_HASH_FIFO;
            next = PULL_FETCH_HASH;
            break;
        }
        if (!head)
            break;
        const uint32_t code = ref_get(*head, ref::Q_CMD);
        if (!ref_get(*head, ref::Q_SCRATCH)) {
            if (code == 7) {
                next = PULL_FETCH_TFIFO;
                start_from_pull_fifo = true;
            } else if (code == 4) {
                if (csr_write_waits(u, ref_get(*head, ref::Q_ADDR), true))
                    break;
                next = PULL_FETCH_CSR_SCRATCH;
                start_from_pull_fifo = true;
            } else {
                u.pop_fifo_pull = 1;
                sim_error("Unexpected command encoding found in FBI pull_fifo.\n");
            }
        } else if (code == 1) {
            next = PULL_FETCH_CSR_SCRATCH;
            start_from_pull_fifo = true;
        } else if (code == 5 || code == 6) {
            // One read-modify-write at a time: a test-and-set's old word
            // must go back before the next one reads.
            if (u.scratch_test_and_set_valid)
                break;
            start_from_pull_fifo = true;
            // For code 6 the count field carries flags, not a number of words, and its single word
            // is asked for at the start. A read count of 0 keeps PULL_CSR_SCRATCH_WR_2 from asking
            // for more.
            zero_read_count = true;
            if (code == 5) {
                u.pull_starting_scratch_inc = 1;
                // An increment needs no word from the microengine: it gets no pull source and
                // skips the two states that fetch.
                next = PULL_CSR_SCRATCH_WR_3;
            } else {
                next = PULL_FETCH_CSR_SCRATCH;
            }
        } else {
            // Removed, or it would hold the queue for good.
            u.pop_fifo_pull = 1;
            sim_error("Unexpected command encoding found in FBI pull_fifo.\n");
        }
        if (start_from_pull_fifo) {
            u.pop_fifo_pull = 1;
            u.pull_starting_tfifo_csr = 1;
            if (!u.pull_starting_scratch_inc)
                src = SRC_PULL_FIFO;
        }
        break;
    }
    case PULL_FETCH_HASH:
        u.load_pull_xfer_addr = 1;
        advance = true;
        next = PULL_HASH_2;
        break;
    case PULL_HASH_2:
        // Trace for two operands in registers x to x+3, Q_COUNT 3: the start asks for x, this
        // state for x+1, PULL_HASH_4 for x+2 and PULL_HASH_6 for x+3. Each word is taken five
        // cycles after its request, so the first is used in PULL_HASH_5 and the second in
        // PULL_HASH_7.
        pull_word = true;
        u.load_pull_count = u.load_pull_read_count = 1;
        advance = true;
        next = PULL_HASH_3;
        break;
    case PULL_HASH_3:
        u.load_pull_xfer_addr = u.load_pull_count = u.load_pull_read_count = 1;
        advance = true;
        next = PULL_HASH_4;
        break;
    case PULL_HASH_4:
        // The hash path lets the counters run past 0 to 15, which means that nothing is left. A
        // single operand starts with 1, so two steps bring it to 15 by this state.
        if (u.pull_read_count != 15) {
            pull_word = true;
            u.load_pull_read_count = 1;
            advance = true;
        }
        if (u.pull_ref_count != 15) {
            // Saves the operands still to come as a command of their own. With Q_COUNT 3 at the
            // start the count is now 1 and the transfer address x+2, which describe exactly the
            // second operand.
            u.load_hash_command = 1;
            u.next_hash_command = cur;
            ref_set(u.next_hash_command, ref::Q_COUNT, u.pull_ref_count);
            ref_set(u.next_hash_command, ref::Q_XFER, u.pull_xfer_addr);
        }
        next = PULL_HASH_5;
        break;
    case PULL_HASH_5:
        u.load_hash_msw = 1;
        // The signal and the last mark are held back until the final operand, or the thread would
        // be signalled once per operand.
        u.defer_hash_swd = u.pull_ref_count != 15;
        u.load_pull_xfer_addr = u.load_pull_count = 1;
        advance = true;
        next = PULL_HASH_6;
        break;
    case PULL_HASH_6:
        if (u.pull_read_count != 15) {
            pull_word = true;
            u.load_pull_read_count = 1;
            advance = true;
        }
        next = PULL_HASH_7;
        break;
    case PULL_HASH_7:
        u.load_hash_input = 1;
        u.load_pull_xfer_addr = u.load_pull_count = 1;
        advance = true;
        // If the unit can take another operand, the loop goes on with the words already asked for.
        // Otherwise the machine returns to idle, and the saved command starts afresh from there
        // and asks for its words again.
        if (!u.hash_command_valid || u.hash_input_valid) {
            next = PULL_IDLE;
        } else {
            u.clear_hash_command = 1;
            next = PULL_HASH_4;
        }
        break;
    case PULL_FETCH_CSR_SCRATCH:
    case PULL_CSR_SCRATCH_WR_3:
    case PULL_FETCH_TFIFO:
    case PULL_TFIFO7:
        u.load_pull_xfer_addr = 1;
        advance = true;
        next = u.pull_state == PULL_FETCH_CSR_SCRATCH  ? PULL_CSR_SCRATCH_WR_2
               : u.pull_state == PULL_CSR_SCRATCH_WR_3 ? PULL_CSR_SCRATCH_WR_4
               : u.pull_state == PULL_FETCH_TFIFO      ? PULL_TFIFO2
                                                       : PULL_TFIFO8;
        break;
    case PULL_CSR_SCRATCH_WR_2:
        if (u.pull_read_count != 0) {
            if (u.atu_write)
                atu_data = true;
            else
                pull_word = true;
            u.load_pull_read_count = 1;
            advance = true;
        }
        next = PULL_CSR_SCRATCH_WR_3;
        break;
    case PULL_CSR_SCRATCH_WR_4:
        if (!ref_get(cur, ref::Q_SCRATCH)) {
            next = PULL_CSR_WR;
            break;
        }
        switch (ref_get(cur, ref::Q_CMD)) {
        case 1:
            // pull_read_count runs ahead of pull_ref_count: one counts the words still to ask for,
            // the other the words still to write.
            if (u.pull_read_count != 0) {
                if (u.atu_write)
                    atu_data = true;
                else
                    pull_word = true;
                u.load_pull_read_count = 1;
                advance = true;
            }
            next = PULL_SCRATCH_WR;
            break;
        case 5:
            u.latch_scratch_modify_data = 1;
            next = PULL_SCRATCH_INCR;
            break;
        case 6:
            u.latch_scratch_modify_data = 1;
            next = PULL_SCRATCH_BIT_WR;
            break;
        default:
            sim_error("Unexpected encoding on scratch command in FBI PULL statemachine.\n");
            next = PULL_IDLE;
            break;
        }
        break;
    case PULL_CSR_WR:
        u.csr_write_enable = 1;
        u.pull_check_signal_when_done = 1;
        u.clear_atu_write = 1;
        // atu_write still has its old value here, since the clear takes effect at the clock edge.
        // Writes by the core record nothing on a tag.
        if (!u.atu_write)
            tag_done(u, cur, u.pull_addr);
        next = PULL_IDLE;
        break;
    case PULL_SCRATCH_WR:
        // The enable is low for this one cycle per word; the address moves on only in
        // PULL_SCRATCH_WR_2, after the write.
        u.scratch_pad_write_en_l = 0;
        u.load_pull_xfer_addr = 1;
        advance = true;
        next = PULL_SCRATCH_WR_2;
        break;
    case PULL_SCRATCH_WR_2:
        u.load_pull_addr = u.load_pull_count = 1;
        advance = true;
        if (u.pull_read_count != 0) {
            if (u.atu_write)
                atu_data = true;
            else
                pull_word = true;
            u.load_pull_read_count = 1;
        }
        if (u.pull_ref_count != 0) {
            next = PULL_SCRATCH_WR;
        } else {
            u.pull_check_signal_when_done = 1;
            u.clear_atu_write = 1;
            if (!u.atu_write)
                tag_done(u, cur, u.pull_addr);
            next = PULL_IDLE;
        }
        break;
    case PULL_SCRATCH_BIT_WR:
        // No state on this path steps pull_ref_count, so it still holds the command's count field:
        // bit 0 chooses set or clear, bit 1 asks for the old word. A value of 3 sets bits and
        // returns the old word; 0 clears bits without returning it.
        if (u.pull_ref_count & 1)
            u.scratch_set_bits = 1;
        else
            u.scratch_clear_bits = 1;
        u.set_scratch_test_and_set_valid = (u.pull_ref_count >> 1) & 1;
        u.scratch_pad_write_en_l = 0;
        // A test-and-set completes when the push machine returns the old word.
        if (!u.set_scratch_test_and_set_valid) {
            u.pull_check_signal_when_done = 1;
            tag_done(u, cur, u.pull_addr);
        }
        next = PULL_IDLE;
        break;
    case PULL_TFIFO2:
        // T-FIFO entries take two words, and the counters count entries: Q_COUNT 1 moves four
        // words into two entries. So this request for the second word of the first entry leaves
        // the read count alone.
        pull_word = true;
        next = PULL_TFIFO3;
        break;
    case PULL_TFIFO3:
        u.load_pull_xfer_addr = 1;
        advance = true;
        next = PULL_TFIFO4;
        break;
    case PULL_TFIFO4: next = PULL_TFIFO5; break;
    case PULL_TFIFO5: next = PULL_TFIFO6; break;
    case PULL_TFIFO6:
        // The first word of a pair is the low half here, while for the hash unit it is the high
        // half. Each word is taken six cycles after its request.
        u.latch_fbox_tfifo_lsw = 1;
        // Asks for the next entry's low word. The read count is stepped only with the high word in
        // PULL_TFIFO8, so both requests see the same value.
        if (u.pull_read_count != 0)
            pull_word = true;
        next = PULL_TFIFO7;
        break;
    case PULL_TFIFO8:
        u.latch_fbox_tfifo_msw = 1;
        if (u.pull_read_count != 0) {
            pull_word = true;
            u.load_pull_read_count = 1;
            advance = true;
        }
        if (u.pull_ref_count == 0) {
            u.pull_check_signal_when_done = 1;
            tag_done(u, cur, u.pull_addr);
            next = PULL_IDLE;
        } else {
            u.load_pull_count = 1;
            advance = true;
            next = PULL_TFIFO9;
        }
        break;
    case PULL_TFIFO9:
        // The address moves on at the same edge at which fbi_pull_updates writes the entry; that
        // write comes first and still uses the old address.
        u.load_pull_xfer_addr = u.load_pull_addr = 1;
        advance = true;
        next = PULL_TFIFO4;
        break;
    case PULL_FBOX_TO_AMBA1:
        latch_atu = true;
        next = PULL_IDLE;
        break;
    case PULL_SCRATCH_INCR: next = PULL_SCRATCH_INCR2; break;
    case PULL_SCRATCH_INCR2: next = PULL_SCRATCH_INCR3; break;
    case PULL_SCRATCH_INCR3:
        u.scratch_increment = 1;
        u.scratch_pad_write_en_l = 0;
        u.pull_check_signal_when_done = 1;
        tag_done(u, cur, u.pull_addr);
        next = PULL_IDLE;
        break;
    default:
        sim_error("Illegal error in FBI PULL State machine.\n");
        next = PULL_IDLE;
        break;
    }
    u.next_pull_state = next;

    // 1. The core's handshakes.
    if (latch_atu)
        l.atu_latch_sbus_pull_data->drive(1);
    if (atu_data)
        l.atu_send_cbus_data->drive(1);

    // 3. The command being started and the counters' next values.
    if (u.pull_starting_amba)
        u.next_pull_command = u.amba_command;
    else if (u.pull_continuing_hash || u.clear_hash_command)
        u.next_pull_command = u.hash_command;
    else if (start_from_pull_fifo)
        u.next_pull_command = *head;
    else if (hash_head)
        u.next_pull_command = *hash_head;
    // clear_hash_command is not among these: it replaces the command, but the words of the next
    // operand are already on their way, so the counters must run on instead of being loaded anew.
    const bool starting =
        u.pull_starting_amba || u.pull_continuing_hash || u.pull_starting_hash || u.pull_starting_tfifo_csr;
    if (starting) {
        const Data& n = u.next_pull_command;
        u.load_pull_xfer_addr = u.load_pull_count = u.load_pull_read_count = 1;
        u.load_pull_addr = 1;
        u.next_pull_xfer_addr = ref_get(n, ref::Q_XFER);
        u.next_pull_ref_count = ref_get(n, ref::Q_COUNT);
        u.next_pull_addr = ref_get(n, ref::Q_ADDR);
        u.next_pull_read_count = zero_read_count ? 0 : ref_get(n, ref::Q_COUNT);
    } else if (advance) {
        // The masks give the counter widths: 5 bits for the transfer address, 4 for the counts, 10
        // for the address. A count of 0 steps to 15, which the hash states test for.
        u.next_pull_xfer_addr = (u.pull_xfer_addr + 1) & 31;
        u.next_pull_ref_count = (u.pull_ref_count - 1) & 15;
        u.next_pull_addr = (u.pull_addr + 1) & 0x3FF;
        u.next_pull_read_count = (u.pull_read_count - 1) & 15;
    }

    // 2. The pull request: a command asks for its first word in the cycle
    //    it starts.
    uint32_t r = 0, id = 15;
    switch (src) {
    case SRC_AMBA:
        r = ref_get(u.amba_command, ref::Q_XFER);
        id = ref_get(u.amba_command, ref::Q_FBOX) | (amba_code5 ? 8 : 0);
        break;
    case SRC_HASH_CMD:
    case SRC_HASH_FIFO:
    case SRC_PULL_FIFO:
        r = ref_get(u.next_pull_command, ref::Q_XFER);
        id = ref_get(u.next_pull_command, ref::Q_FBOX);
        break;
    default:
        if (pull_word) {
            r = u.pull_xfer_addr;
            id = ref_get(cur, ref::Q_FBOX);
        }
        break;
    }
    if (u.odd_cycle) {
        drive_unless_default(*l.sbus_pull_addr, r);
        drive_unless_default(*l.sbus_pull_id, id);
    }

    // 4. The completion signal of both machines: the push machine's goes
    //    first; a pull signal of the same cycle waits one cycle.
    const uint32_t P = u.push_check_signal_when_done && ref_get(u.current_push_command, ref::Q_SIG_DONE);
    // If both machines signal in one cycle, P goes out and delay_signal_when_done is set; the pull
    // signal then goes out as D in a later cycle without P.
    const uint32_t Q = u.pull_check_signal_when_done && ref_get(cur, ref::Q_SIG_DONE);
    const uint32_t D = u.delayed_signal_when_done;
    if ((Q && D) || (P && D))
        sim_error("New signal when done when delayed_signal_when_done_asserted.\n");
    // A pull signal that cannot go out now waits; one already waiting that
    // cannot go out either (the push machine signals again) stays waiting
    // rather than being lost.
    u.delay_signal_when_done = P && (Q || D);
    const int32_t now = meta_now();
    if (P) {
        const Data& pc = u.current_push_command;
        drive_unless_default(*u.fbi_sdone_fbox, ref_get(pc, ref::Q_FBOX));
        drive_unless_default(*u.fbi_sdone_ctx, ref_get(pc, ref::Q_CTX));
        drive_unless_default(*u.fbi_sdone_type, u.autopush_in_progress);
        if (!u.autopush_in_progress)
            Meta_tag::stamp_tag_index(ref_tag_index(pc), u.chip, META_EVENT_SIGNALLED, now);
    } else if (Q || D) {
        // A waiting signal stores no thread of its own. It reads current_pull_command when it goes
        // out, so it relies on that command still being in place.
        drive_unless_default(*u.fbi_sdone_fbox, ref_get(cur, ref::Q_FBOX));
        drive_unless_default(*u.fbi_sdone_ctx, ref_get(cur, ref::Q_CTX));
        Meta_tag::stamp_tag_index(ref_tag_index(cur), u.chip, META_EVENT_SIGNALLED, now);
    }
}

// ---------------------------------------------------------------------------
// Clock edge: the microengine's T-FIFO writes (step 14) and the pull
// machine's registers (step 15).

void fbi_pull_updates(Fbi_unit& u)
{
    // 14.
    if (u.latch_fbox_tfifo_lsw)
        u.fbox_tfifo_write_data.raw_words()[0] = u.xfer_reg_pull_data;
    if (u.latch_fbox_tfifo_msw)
        u.fbox_tfifo_write_data.raw_words()[1] = u.xfer_reg_pull_data;
    // Tests the enable set at the previous edge, so an entry is written one edge after its high
    // word was latched, when both halves are in place.
    if (u.fbox_tfifo_write_enable) {
        if (u.pull_addr > 159) {
            sim_warning("Microcode attempted write to invalid TFIFO Address 0x%x. Max address is "
                        "0x%x.\n",
                        u.pull_addr, 159u);
        } else {
            if (u.odd_cycle)
                sim_error("Error - Tfifo Fbox write in wrong cycle.\n");
            u.tfifo->write(static_cast<int>(u.pull_addr), u.fbox_tfifo_write_data);
        }
    }
    u.fbox_tfifo_write_enable = u.latch_fbox_tfifo_msw;
    // 15.
    u.pull_state = u.next_pull_state;
    if (u.pull_starting_tfifo_csr || u.pull_starting_hash || u.pull_continuing_hash || u.clear_hash_command ||
        u.pull_starting_amba)
        u.current_pull_command = u.next_pull_command;
    if (u.load_pull_xfer_addr)
        u.pull_xfer_addr = u.next_pull_xfer_addr;
    if (u.load_pull_count)
        u.pull_ref_count = u.next_pull_ref_count;
    if (u.load_pull_read_count)
        u.pull_read_count = u.next_pull_read_count;
    if (u.load_pull_addr)
        u.pull_addr = u.next_pull_addr;
    // The command register serves both machines, so a start by either frees it.
    if (u.pull_starting_amba || u.push_starting_amba)
        u.amba_command_valid = 0;
    if (u.load_hash_command) {
        u.hash_command = u.next_hash_command;
        u.hash_command_valid = 1;
    }
    if (u.pull_continuing_hash || u.clear_hash_command)
        u.hash_command_valid = 0;
    if (u.clear_scratch_test_and_set_valid)
        u.scratch_test_and_set_valid = 0;
    // Comes after the clear, so if both arrive in one cycle the new test-and-set stays marked.
    if (u.set_scratch_test_and_set_valid)
        u.scratch_test_and_set_valid = 1;
    if (u.clear_atu_write)
        u.atu_write = 0;
    if (u.set_atu_write)
        u.atu_write = 1;
}
