// The SRAM controller's cycle: intake and arbitration, the sequencer, the
// pipes and pins with the slow port, the data path, the bus checks and the
// statistics. The controller runs at half the core clock: its registers
// load in the first half of an even core cycle; its signals are computed
// in every second half.
#include "chip/base/sim_params.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "chip/sram/sram_ctl.h"
#include "chip/sram/sram_rest.h"
#include "core/core_signals.h"
#include "kernel/log_file.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

using namespace sram_pipe;

// A line's output this cycle.
inline uint32_t output_of(const Delay& d)
{
    if (d.quiet())
        return d.default_value();
    return d.staged_output();
}

// True when each bit of the mask is set, not just one of them: holds(word, SLOW | READ) rejects a
// fast read. The function below answers the weaker question, whether a word carries a read or a
// write.
inline bool holds(uint32_t word, uint32_t bits)
{
    return (word & bits) == bits;
}
inline bool rd_or_wr(uint32_t word)
{
    return (word & (READ | WRITE)) != 0;
}
// Bits 17 to 19 are bits 7 to 9 of the target address, because sram_pipe_and_pins places the
// target at bit 10. The context below is target bits 5 and 6, found at bits 15 and 16.
inline uint32_t pipe_fbox(uint32_t word)
{
    return (word >> 17) & 7;
}
inline uint32_t pipe_ctx(uint32_t word)
{
    return (word >> 15) & 3;
}

// An index of -1 means that the reference carries no tag, and nothing is stamped.
inline void stamp(const Data& ref, const Sram_ctl& u, Meta_event event, int32_t cycle)
{
    const int32_t index = ref_tag_index(ref);
    if (index != -1)
        Meta_tag::stamp_tag_index(index, u.chip, event, cycle);
}

inline void reference_done(const Data& ref, const Sram_ctl& u, uint32_t address)
{
    const int32_t index = ref_tag_index(ref);
    // Both tests come before the lookup, and the lookup result is tested again, so an untagged
    // reference or a stale index records nothing.
    if (index == -1 || !meta_tag_index_valid(index, u.chip))
        return;
    if (Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip))
        t->record_reference_done(static_cast<int32_t>(address));
}

// A reference that its queue had no room for: reported with the
// reference, counted as an error, and taken out of its context's signal
// bookkeeping, since it will never complete.
void refuse_reference(Sram_ctl& u, const Fifo& q, const Data& ref)
{
    // The message shows the address with bit 21 flipped back, since sram_queue_arbiter flips that
    // bit before it tries to queue a packet. A command without a name is printed as "(unknown)".
    unsigned addr, cmd, cnt, chain, sig, target, misc, amba;
    decode_sram_ref_packet(ref, addr, cmd, cnt, chain, sig, target, misc, amba);
    const char* name = sram_cmd_name(cmd);
    sim_error("Push operation on fifo, \"%s\", failed because fifo is full. The refused SRAM %s "
              "reference of %sf%u, context %u, address 0x%X, is lost.\n",
              q.name(), name ? name : "(unknown)", u.wires.chip_prefix, (target >> 7) & 7, (target >> 5) & 3,
              addr ^ 0x200000);
    const int32_t index = ref_tag_index(ref);
    if (index == -1 || !meta_tag_index_valid(index, u.chip))
        return;
    Meta_tag* t = Meta_tag::get_meta_tag(index, u.chip);
    if (!t)
        return;
    // The pending signal is dropped while the tag is still in use; retiring the tag comes last
    // because the bookkeeping call is handed the tag itself.
    if (t->sig_type != META_TAG_SIG__NONE)
        fbox_forget_pending_tag(*u.chip, *t);
    t->retire();
}

// A full queue doesn't stop the simulation: the new reference is refused and reported, and the
// queue keeps what it holds.
void push_checked(Sram_ctl& u, Fifo& q, const Data& ref)
{
    if (q.full()) {
        refuse_reference(u, q, ref);
        return;
    }
    q.push(ref);
}

// ---- register update of the sequencer (even half) ----
void sequencer_registers(Sram_ctl& u)
{
    // 1.
    if (u.ref_accepted || u.advance_sequencer) {
        // The previous state is kept because SRAM_CAM_DECISION has to know whether it was reached
        // from SRAM_RD_LK_RETRY. Without acceptance or an explicit advance the state stands still,
        // so a refused command is offered again.
        u.last_seq_state = u.seq_state;
        u.seq_state = u.next_seq_state;
    }
    // 2.
    u.rdy_asserted = u.hi_en_l == 0 ? 1 : 0;
    // 3.
    u.read_lock_retry_enable = (u.read_lock_retry_enable && !u.clr_read_lock_retry_enable) ||
                               (u.set_read_lock_retry_enable && !u.rd_lk_queue->empty());
    // The chain is written from its far end so that each stage takes the value its neighbour had
    // before this update. A set_rd_lk_enable raised by an unlock therefore reaches
    // read_lock_retry_enable on the fifth update; reversing the lines would collapse the delay.
    u.set_read_lock_retry_enable = u.set_rd_lk_enable_pipe2;
    u.set_rd_lk_enable_pipe2 = u.set_rd_lk_enable_pipe1;
    u.set_rd_lk_enable_pipe1 = u.set_rd_lk_enable_pipe0;
    u.set_rd_lk_enable_pipe0 = u.set_rd_lk_enable;
    // The requeue flag and the failed reference move through equally long chains, three updates
    // each, so rd_lk_retry_ref holds the right reference when load_rd_lk_retry_queue rises. The
    // chain reads new_ref here, before step 6 replaces it.
    u.load_rd_lk_retry_queue = u.requeue_rd_lk_pipe1;
    u.requeue_rd_lk_pipe1 = u.requeue_rd_lk_pipe0;
    u.requeue_rd_lk_pipe0 = u.load_rd_lk_retry_queue_req;
    u.rd_lk_retry_ref = u.rd_lk_retry_pipe1;
    u.rd_lk_retry_pipe1 = u.rd_lk_retry_pipe0;
    u.rd_lk_retry_pipe0 = u.new_ref;
    // 4.
    if (u.ref_accepted) {
        // These registers describe the last word the command stage took. The sequencer derives the
        // next word of a burst from them, so they may change only on acceptance; otherwise a
        // refused word would be skipped.
        u.last_ref_cnt = u.ref_cnt;
        u.last_addr = u.cur_addr;
        u.old_targ_addr = u.targ_addr;
        u.cmd_rd = u.read_cmd;
        u.cmd_wr = u.write_cmd;
        u.cmd_pop = u.pop_cmd;
        u.cmd_push = u.push_cmd;
        u.cmd_bit_wr = u.bit_wr_cmd;
        u.cmd_test_and_modify = u.test_and_modify_cmd;
        u.cmd_bit_set = u.bit_set_cmd;
        u.cmd_addr = u.cur_addr;
        u.cmd_pp_addr = u.push_pop_addr;
        u.cmd_signal_ref_done = u.signal_when_done;
        u.cmd_targ_addr = u.targ_addr;
        u.cmd_misc_qual = u.new_misc_qual;
        u.cmd_amba_ref = u.new_amba_ref;
        // Must run before step 6 loads the next reference into new_ref, or the command would be
        // tied to the wrong tag.
        u.art.cmd_ref = u.new_ref;
    }
    // 5.
    u.last_ref_was_read_dly = u.last_ref_was_read;
    // 6.
    if (u.new_cmd_req) {
        // When arbitration found nothing, new_ref still receives whatever arbed_ref holds, and
        // arbed_ref_valid at 0 is what keeps the sequencer from acting on it.
        u.arbed_ref_valid = u.arb_successful;
        u.new_ref = u.arbed_ref;
        if (u.arbed_ref_valid)
            stamp(u.new_ref, u, META_EVENT_SERVICED, meta_now());
    } else if (u.retire_ref) {
        u.arbed_ref_valid = 0;
    }
    unsigned addr, cmd, cnt, chain, sig, target, misc, amba;
    decode_sram_ref_packet(u.new_ref, addr, cmd, cnt, chain, sig, target, misc, amba);
    u.new_addr = addr;
    u.new_cmd = cmd;
    u.new_ref_cnt = cnt;
    u.new_chain_ref = chain;
    u.new_sig_done = sig;
    u.new_targ_addr = target;
    u.new_misc_qual = misc;
    u.new_amba_ref = amba;
    // 7.
    if (u.cam_cmd && !u.lock_failed)
        u.avail_cam_entries = u.new_avail_cam_entries;
}

// ---- the even-half read data ----
void read_data_registers(Sram_ctl& u)
{
    Sram_art& a = u.art;
    // 1.
    if (u.slow_access_ctr == 0)
        u.wr_data = u.wr_data_in;
    // 2.
    if (a.flow_thru && !holds(u.rd_pipe1, SLOW | READ)) {
        // In flow-through mode the word is taken while its read is in rd_pipe1 and held for one
        // update. It thus stands in sram_rd_data when the read is in rd_pipe2, the same moment as
        // on the other path. The old delayed word must be moved on before the new one overwrites
        // it.
        u.sram_rd_data = u.delayed_read_data;
        // A controller register is answered by the access function instead of the data bus.
        // Requiring FIRST keeps words whose FIRST mark was removed from reading the register and
        // recording completion again.
        if (sram_addr_is_csr(a.rd_pipe1_addr) && (u.rd_pipe1 & FIRST)) {
            u.delayed_read_data = sram_csr_access(u, a.rd_pipe1_addr, 0, 0);
            reference_done(a.rd_pipe1_ref, u, a.rd_pipe1_addr);
        } else {
            u.delayed_read_data = u.sram_data_bus.raw_words()[0];
        }
        // The old word is kept for write_data, which combines it with the mask when the write half
        // of the bit operation arrives.
        if (u.rd_pipe1 & BIT_OP)
            u.bit_wr_data = u.delayed_read_data;
        return;
    }
    // The half sampled first has moved to sram_flash16_data_dly and becomes the low part: 0x5678
    // followed by 0x1234 gives 0x12345678.
    if (u.flash_16 && sram_addr_is_flash(a.rd_pipe1_addr) && (u.rd_pipe1 & READ)) {
        // 3. Two 16-bit flash reads make one word.
        u.sram_rd_data = ((u.sram_flash16_data & 0xFFFF) << 16) | (u.sram_flash16_data_dly & 0xFFFF);
    } else if (sram_addr_is_csr(a.rd_pipe2_addr) && (u.rd_pipe2 & FIRST)) {
        // 4.
        u.sram_rd_data = sram_csr_access(u, a.rd_pipe2_addr, 0, 0);
        reference_done(a.rd_pipe2_ref, u, a.rd_pipe2_addr);
    } else {
        u.sram_rd_data = u.sram_data_bus.raw_words()[0];
    }
    // 5.
    if (u.rd_pipe2 & BIT_OP)
        u.bit_wr_data = u.sram_rd_data;
}

// The unit stands at its idle fixpoint: nothing queued, nothing in the
// sequencer, the command stage or the pipes, no slow access, no retry or
// list operation under way and no reference arriving (the words of the
// idle column at their idle values). A half cycle run in this condition
// changes nothing but the statistics.
bool at_rest(const Sram_ctl& u)
{
    // The counter must differ from the flash deassert delay because the first half samples the
    // data bus whenever the two are equal, and a unit that still samples isn't at a fixpoint. The
    // lock retry queue must be empty as well, since a lock waiting there will be tried again.
    return sram_words_idle(u) && sram_asb_quiet(u.amba) && !u.art.use_mac_rdy_pin &&
           u.slow_access_ctr != u.art.flash_rdwr_deassert_delay && u.order_queue->empty() &&
           u.read_queue->empty() && u.priority_queue->empty() && u.rd_lk_queue->empty();
}

// Full half cycles at rest after which every register chain of the unit
// holds a copy of its constant input.
constexpr int REST_HALVES = Sram_ctl::REST_HALVES;

bool resting(const Sram_ctl& u)
{
    // load_queue must already hold this cycle's value, which is why state_update latches the
    // intake before asking. A changed write generation means state was written from outside since
    // the last full half, so the fixpoint no longer holds.
    return sram_idle_skip && u.idle_halves >= REST_HALVES && !u.load_queue &&
           u.idle_writes == state_write_generation && sram_asb_quiet(u.amba);
}

// The write data: from the ASB side or the pulled data, combined for a
// push, a bit operation or the auto-pointer word.
void write_data(Sram_ctl& u)
{
    // The order of the cases matters, as the first that fits wins. For a bit operation on an old
    // word 0x0C with mask 0x03, setting gives 0x0F; clearing 0x03 from 0x0F gives 0x0C.
    u.wr_data_pipe = (u.wr_pipe2 & AMBA) ? u.amba._R_amba_wr_data_pipe : u.wr_data_latch;
    // A push stores the old list head rather than pulled data. The auto-pointer word keeps 27 data
    // bits and puts the issuer's five bits above them: pipe_fbox 2 and pipe_ctx 1 form 9, which
    // adds 0x48000000.
    if (u.wr_pipe2 & PUSH)
        u.wr_data_in = u.cmd_push_data;
    else if (u.wr_pipe2 & BIT_OP)
        u.wr_data_in =
            (u.wr_pipe2 & BIT_SET) ? (u.bit_wr_data | u.wr_data_pipe) : (u.bit_wr_data & ~u.wr_data_pipe);
    else if (u.wr_pipe2_addr == SRAM_AUTO_PTR_WORD)
        u.wr_data_in = (u.wr_data_pipe & 0x7FFFFFF) | (((u.wr_pipe2 >> 15) & 0x1F) << 27);
    else
        u.wr_data_in = u.wr_data_pipe;
}

}  // namespace

// Returns 1 if the value contains all bits of at least one mask. A zero b or c is skipped as
// unused, while a has no such test, so a = 0 matches any value. With value 6 and masks 9, 2 and 0
// the second mask matches.
unsigned mask_matches_any(unsigned value, unsigned a, unsigned b, unsigned c)
{
    if ((value & a) == a)
        return 1;
    if (b && (value & b) == b)
        return 1;
    if (c && (value & c) == c)
        return 1;
    return 0;
}

// ---- first half ----

namespace {

// The first half in full (or on the rest's long path).
[[gnu::noinline]] void state_update(Sram_ctl& u)
{
    Sram_art& a = u.art;
    const Sram_wires& l = u.wires;
    // Clearing the count of idle halves makes the unit work through full halves again before it
    // may take the rest path, because the reloaded registers can change what the pipes compute.
    if (u.reset && output_of(*u.reset)) {
        sram_reload_csrs(u);
        u.idle_halves = 0;
    }
    // Intake latch.
    const Delay* valid = l.cmd_type_valid;
    // The packet is only latched here; sram_queue_arbiter sorts it into a queue in the second
    // half. A missing valid line counts as no reference.
    u.load_queue = ref_type_for_sram(*l.cmd_type) && valid && output_of(*valid) ? 1 : 0;
    if (u.load_queue)
        u.queue_packet = *l.cmd_bus;
    const uint32_t pulled = l.sbus_pull_data ? output_of(*l.sbus_pull_data) : 0;
    const bool even = !u.odd_cycle;
    if (resting(u)) {
        if (sram_rest_first_half(u))
            return;
        // At rest only the write data path follows the pull data bus.
        if (even)
            read_data_registers(u);
        u.wr_data_latch = pulled;
        sram_asb_state_update(u);
        sram_rest_first_end(u);
        return;
    }
    sram_rest_leave(u);
    // In flow-through mode a write moves to wr_pipe1 in the odd half already, so the next even
    // half puts it in wr_pipe2. It spends one SRAM cycle on the way instead of two, which is why
    // the data pull below starts from wr_pipe0 in this mode.
    if (!even && a.flow_thru) {
        u.wr_pipe1_addr = u.wr_pipe0_addr;
        u.wr_pipe1 = u.wr_pipe0;
        a.wr_pipe1_ref = a.wr_pipe0_ref;
    }
    if (even) {
        // The address pipes shift from the far end, each stage reading its neighbour before that
        // is overwritten. wr_pipe0 also has to take cmd_addr and cmd_ref before
        // sequencer_registers loads the next command into them.
        a.rd_pipe2_addr = a.rd_pipe1_addr;
        a.rd_pipe1_addr = a.rd_pipe0_addr;
        a.rd_pipe0_addr = u.cmd_pipe_addr;
        u.wr_pipe2_addr = u.wr_pipe1_addr;
        u.wr_pipe1_addr = u.wr_pipe0_addr;
        u.wr_pipe0_addr = u.cmd_addr;
        a.wr_pipe2_ref = a.wr_pipe1_ref;
        a.wr_pipe1_ref = a.wr_pipe0_ref;
        a.wr_pipe0_ref = a.cmd_ref;
        sequencer_registers(u);
        u.rd_pipe3 = u.rd_pipe2;
        u.rd_pipe2 = u.rd_pipe1;
        u.rd_pipe1 = u.rd_pipe0;
        // The pipe words come from signals computed in the last second half, so they belong to the
        // addresses and references shifted in this same update. Moving one of the three without
        // the others would pair a word with a foreign address.
        u.rd_pipe0 = u.rd_pipe0_in;
        a.rd_pipe2_ref = a.rd_pipe1_ref;
        a.rd_pipe1_ref = a.rd_pipe0_ref;
        a.rd_pipe0_ref = a.cmd_pipe_ref;
        // While a slow access counts down, the command pipe holds its word and address; it takes
        // the next ones once the counter is at 1 or below.
        if (u.cmd_pipe_adv) {
            u.cmd_pipe = u.cmd_pipe_in;
            u.cmd_pipe_addr = u.cmd_pipe_addr_in;
            a.cmd_pipe_ref = a.cmd_pipe_ref_in;
        }
        u.wr_pipe2 = u.wr_pipe1;
        u.wr_pipe1 = u.wr_pipe0;
        u.wr_pipe0 = u.wr_pipe_in;
        u.last_cmd_pipe_adv = u.cmd_pipe_adv;
    } else {
        // The link word is captured while ppp_flag is still 0, so this test has to precede the
        // update of the flag below.
        if (u.set_ppp_flag && !u.ppp_flag)
            u.cmd_push_data = u.push_link_data;
    }
    if (u.pop_cmd)
        u.pop_addr = u.new_addr;
    if (!even) {
        // The flag reserves the list registers from the time a push or pop is accepted until its
        // new head is written back. Set wins over clear, and the update belongs to the odd half
        // because both signals are raised in even second halves.
        if (u.set_ppp_flag)
            u.ppp_flag = 1;
        else if (u.clr_ppp_flag)
            u.ppp_flag = 0;
    }
    // Both halves.
    sram_asb_load_dataout(u);
    // The comparison uses the count that stood through the previous cycle, so it must come before
    // the counter is loaded below. The earlier sample moves to the delayed register, making room
    // for the second 16-bit half.
    if (u.slow_access_ctr == a.flash_rdwr_deassert_delay) {
        u.sram_flash16_data_dly = u.sram_flash16_data;
        u.sram_flash16_data = u.sram_data_bus.raw_words()[0];
    }
    if (even)
        read_data_registers(u);
    // Loaded after read_data_registers, which holds wr_data unless the old count is 0.
    u.slow_access_ctr = u.next_slow_access_ctr;
    u.wr_data_latch = pulled;
    sram_asb_state_update(u);
}

}  // namespace

namespace {

// The first half after halves passed by, their counts made up first (out
// of line: the common entry then keeps no frame).
[[gnu::noinline]] void state_update_after_passes(Sram_ctl& u)
{
    // This call has to leave rest.skip_halves at 0, since the next line enters sram_state_update
    // again and would otherwise come straight back here.
    sram_rest_count_skips_work(u);
    sram_state_update(u);
}

}  // namespace

void sram_state_update(Sram_ctl& u)
{
    // Halves that were passed by are settled first, because a replay or a full update must start
    // from up-to-date counts. The full update runs only when the replay declines.
    if (u.rest.skip_halves)
        return state_update_after_passes(u);
    if (!sram_replay_first_half(u))
        state_update(u);
}

// ---- second half ----

void sram_pipe_and_pins(Sram_ctl& u)
{
    Sram_art& a = u.art;
    const Sram_wires& l = u.wires;
    const bool odd = u.odd_cycle != 0;
    const bool even = !odd;
    // 1.
    u.ref_accepted = u.clr_ppp_flag = u.rd_pipe_in = u.wr_pipe_in = 0;
    // The core's word for a transfer register goes out in the odd half the
    // FBI's push address does, on each of the FBI's requests, straight from
    // the post fifo (the word may have been posted this very cycle).
    if (odd && u.amba._R_drive_sbus_push_en)
        l.sbus_push_data->drive(u.amba._R_ppr_ram_data[u.amba._R_pf_rdaddr & 7]);
    // 2.
    u.cmd_pipe_adv = u.slow_access_ctr <= 1 ? 1 : 0;
    // The word a command enters its pipe with.
    const bool cmd_slow = sram_addr_is_slow(u.cmd_addr);
    // The shifts must agree with the bit constants and with the functions that unpack the word. A
    // target of 0x125 gives pipe_fbox 2, pipe_ctx 1 and a low part of 5.
    const uint32_t base = FIRST | (u.cmd_amba_ref & 1) << 21 | (u.cmd_targ_addr & 0x3FF) << 10 |
                          (u.cmd_signal_ref_done & 1) << 9 | (u.cmd_pop & 1) << 7 | (u.cmd_push & 1) << 6 |
                          (u.cmd_pp_addr & 7) << 3;
    const bool writes_busy = ((u.wr_pipe0 | u.wr_pipe1 | u.wr_pipe2) & WRITE) != 0;
    // A slow command enters only when no write is in the write pipe, the command pipe is empty and
    // no read is in the first two read stages, because it will hold the command pipe for many
    // cycles.
    const bool slow_blocked = writes_busy || rd_or_wr(u.cmd_pipe) || ((u.rd_pipe0 | u.rd_pipe1) & READ) != 0;
    // Three cases: a read, a write, or an empty command stage. The empty stage reports acceptance,
    // since sequencer_registers loads a new command only on acceptance and nothing could enter
    // otherwise.
    if (u.cmd_rd) {
        // 3.
        bool accept;
        if (cmd_slow) {
            accept = !slow_blocked && u.cmd_pipe_adv;
        } else {
            // The bound keeps the shift defined when the configured bit is 32 or more; then no two
            // addresses count as the same bank. With h = 16, 0x10000 and 0x20000 have bank values
            // 1 and 2, so with bank_switch_delay set the read waits.
            const uint32_t h = a.sram_hi_lo_en_addr_bit;
            const bool same_bank = h < 32 && ((u.cmd_addr >> h) & 7) == ((u.cmd_pipe_addr >> h) & 7);
            // A read goes straight into the command pipe, the place a write leaving wr_pipe2
            // needs, so it waits until the write pipe is empty of writes.
            accept = u.cmd_pipe_adv && !writes_busy &&
                     (!a.bank_switch_delay || !sram_addr_is_sram(u.cmd_addr) ||
                      !sram_addr_is_sram(u.cmd_pipe_addr) || same_bank);
        }
        if (accept) {
            uint32_t kind = cmd_slow ? (SLOW | READ) : READ;
            // The read half of a bit operation is marked so that its word is kept for the later
            // write. Without TEST_AND_MODIFY the word isn't returned to the issuer.
            if (u.cmd_bit_wr)
                kind |= u.cmd_test_and_modify ? (TEST_AND_MODIFY | BIT_OP) : BIT_OP;
            u.rd_pipe_in = base | kind;
            u.ref_accepted = 1;
        }
    } else if (u.cmd_wr) {
        // 4.
        bool accept;
        if (cmd_slow) {
            accept = !slow_blocked && u.cmd_pipe_adv;
        } else {
            // A fast write may follow other fast writes, as they travel the same pipe in order. It
            // waits for a slow write at any stage, because that one will stop the command pipe.
            const bool slow_write = holds(u.wr_pipe0, SLOW | WRITE) || holds(u.wr_pipe1, SLOW | WRITE) ||
                                    holds(u.wr_pipe2, SLOW | WRITE);
            accept = u.cmd_pipe_adv && !slow_write;
        }
        if (accept) {
            uint32_t kind = cmd_slow ? (SLOW | WRITE) : WRITE;
            if (u.cmd_bit_wr)
                kind |= u.cmd_bit_set ? (BIT_SET | BIT_OP) : BIT_OP;
            if (u.cmd_test_and_modify)
                kind |= TEST_AND_MODIFY;
            u.wr_pipe_in = base | kind;
            u.ref_accepted = 1;
        }
    } else {
        // 5.
        u.ref_accepted = 1;
    }
    // 6.
    if (u.cmd_rd && u.ref_accepted) {
        // Reads and writes meet here: an accepted read takes the command pipe at once, and
        // otherwise the content of wr_pipe2 moves in, which may be an idle word.
        u.cmd_pipe_in = u.rd_pipe_in;
        u.cmd_pipe_addr_in = u.cmd_addr;
        a.cmd_pipe_ref_in = a.cmd_ref;
    } else {
        u.cmd_pipe_in = u.wr_pipe2;
        u.cmd_pipe_addr_in = u.wr_pipe2_addr;
        a.cmd_pipe_ref_in = a.wr_pipe2_ref;
    }
    u.rd_pipe0_in = u.cmd_pipe;
    // 7.
    if (rd_or_wr(u.cmd_pipe_in))
        u.amba._W_mc_start = sram_addr_is_mac(u.cmd_pipe_addr_in)     ? a.mac_latency
                             : sram_addr_is_flash(u.cmd_pipe_addr_in) ? a.flash_latency
                                                                      : 1;
    else
        u.amba._W_mc_start = 1;
    // 8.
    const bool mac = sram_addr_is_mac(u.cmd_pipe_addr);
    if (mac && u.use_rdy_pin_for_mac_refs) {
        if (u.wait_for_rdy_count == 0)
            sim_error("Programmed RDY_L count delay not set before MAC ref occurred.\n");
        // The countdown halts when it reaches the programmed count and resumes once ready is seen
        // in a half of the right parity: a count of 5 resumes in an even cycle, 4 in an odd one.
        // This keeps the counter in step with the half-rate clock. Ready is tested first, so if it
        // is already asserted the halt is avoided.
        if (u.rdy_asserted && (u.wait_for_rdy_count & 1) != u.odd_cycle)
            u.freeze_countdown_until_rdy_asserts = 0;
        else if (u.slow_access_ctr == u.wait_for_rdy_count)
            u.freeze_countdown_until_rdy_asserts = 1;
    } else {
        u.freeze_countdown_until_rdy_asserts = 0;
    }
    // 9.
    if (u.slow_access_ctr == 0) {
        u.next_slow_access_ctr = 0;
        // The counter is loaded from the odd half so that it starts in the same even first half in
        // which the slow command enters cmd_pipe.
        if (odd && sram_addr_is_slow(u.cmd_pipe_addr_in) && rd_or_wr(u.cmd_pipe_in)) {
            if (sram_addr_is_mac(u.cmd_pipe_addr_in)) {
                u.next_slow_access_ctr = a.mac_latency;
                u.slow_rd_data_rdy_cnt = a.mac_rdwr_deassert_delay;
                // The read word passes down the pipe with its marks around the deassert delay plus
                // 4. A halt at or below that count would come too late to hold back the data,
                // hence the strict bound.
                if (u.use_rdy_pin_for_mac_refs && u.wait_for_rdy_count <= a.mac_rdwr_deassert_delay + 4)
                    sim_error("RDY count programming is too close to programming of rd/wr "
                              "deassert edge.\n");
            } else {
                u.next_slow_access_ctr = a.flash_latency;
                u.slow_rd_data_rdy_cnt = a.flash_rdwr_deassert_delay;
            }
        }
    } else {
        if (!u.freeze_countdown_until_rdy_asserts) {
            u.next_slow_access_ctr = u.slow_access_ctr - 1;
            // The count is loaded in an even cycle and drops by one per core cycle. A latency of 5
            // stands at 1 four cycles later, again in an even cycle, and ends properly; 6 would
            // end in an odd one.
            if (u.next_slow_access_ctr == 0 && odd)
                sim_error("sc->next_slow_access_ctr transitioned to 0 during an odd cycle; even "
                          "flash/mac latency values are illegal.\n");
        }
        const uint32_t r = u.slow_rd_data_rdy_cnt + 4;
        // FIRST and SIG must go down the read pipe once per slow access. Above r the copy is
        // stripped; below r cmd_pipe itself is stripped, but after its value was copied in step 6.
        // The full word is thus offered at counts r and r - 1, and one even update falls between
        // the two. With a delay of 2, r is 6.
        if (r < u.slow_access_ctr)
            u.rd_pipe0_in = u.cmd_pipe & ~(FIRST | SIG);
        else if (u.slow_access_ctr < r)
            u.cmd_pipe &= ~(FIRST | SIG);
    }
    // 10.
    u.ce_l = 15;
    // Enables are active low: each starts at 1, and the address cases below pull down the ones
    // that take part.
    u.soe_l = u.mce_l = u.slow_en_l = u.slow_we_l = u.slow_rd_l = u.hi_en_l = u.lo_en_l = 1;
    u.we_l = 1;
    u.adsc_l = rd_or_wr(u.cmd_pipe) ? 0 : 1;
    // 11.
    if (sram_addr_is_csr(u.cmd_pipe_addr) && holds(u.cmd_pipe, FIRST | WRITE)) {
        // The register write uses wr_data, the word registered for the command now in the pipe.
        // For the auto-pointer word the returned value replaces the address, so this step has to
        // come before cpa is read for the pins.
        const unsigned r = sram_csr_access(u, u.cmd_pipe_addr, 1, u.wr_data);
        if (u.cmd_pipe_addr == SRAM_AUTO_PTR_WORD)
            u.cmd_pipe_addr = r;
        reference_done(a.cmd_pipe_ref, u, u.cmd_pipe_addr);
    }
    // 12.
    static const uint32_t one_enable[4] = {14, 13, 11, 7};
    const uint32_t cpa = u.cmd_pipe_addr;
    const uint32_t sc = u.slow_access_ctr;
    if (sram_addr_is_sram(cpa)) {
        const uint32_t h = a.sram_hi_lo_en_addr_bit & 31;
        if (rd_or_wr(u.cmd_pipe)) {
            // One address bit picks the half: 0 pulls lo_en_l down, 1 pulls hi_en_l down.
            u.lo_en_l = (cpa >> h) & 1;
            u.hi_en_l = u.lo_en_l ^ 1;
            if (u.cmd_pipe & READ)
                u.soe_l = 0;
        }
        if (u.cmd_pipe & WRITE)
            u.we_l = 0;
        // The two bits above the half select give one of four chip enables: value 2 yields 11,
        // binary 1011, with bit 2 low.
        u.ce_l = one_enable[(cpa >> ((h + 1) & 31)) & 3];
    } else if (sram_addr_is_mac(cpa)) {
        u.lo_en_l = (u.cmd_pipe & WRITE) ? 0 : 1;
        u.hi_en_l = 1;
        // The counter runs down, so the window opens at the assert delay and closes at the
        // deassert delay, which is excluded. With delays 6 and 2 the strobe is low at counts 6, 5,
        // 4 and 3.
        if (a.mac_rdwr_deassert_delay < sc && sc <= a.mac_rdwr_assert_delay) {
            u.slow_we_l = u.lo_en_l;
            if (u.cmd_pipe & READ)
                u.slow_rd_l = 0;
        }
        if (a.mac_ce_deassert_delay < sc && sc <= a.mac_ce_assert_delay) {
            if (rd_or_wr(u.cmd_pipe))
                u.mce_l = 0;
            u.slow_en_l = 0;
        }
    } else if (sram_addr_is_flash(cpa)) {
        u.lo_en_l = (u.cmd_pipe & WRITE) ? 0 : 1;
        u.hi_en_l = 1;
        if (a.flash_rdwr_deassert_delay < sc && sc <= a.flash_rdwr_assert_delay) {
            if (u.cmd_pipe & READ)
                u.slow_rd_l = 0;
            u.slow_we_l = u.lo_en_l;
        }
        if (a.flash_ce_deassert_delay < sc && sc <= a.flash_ce_assert_delay)
            u.slow_en_l = 0;
        // Unlike the strobes, the flash chip enable isn't limited to a window of the countdown; it
        // follows the address.
        u.ce_l = one_enable[(cpa >> (a.flash_ce_addr_bit & 31)) & 3];
    }
    // 13.
    u.address = cpa & 0x7FFFF;
    // This copy holds the last address that was strobed, while address above follows the pipe even
    // when it is idle.
    if (u.adsc_l == 0)
        u.addr = cpa;
    // 14.
    a.sram_cntl_data_drv = 0;
    if (u.cmd_pipe & WRITE) {
        u.sram_data_bus.raw_words()[0] = u.wr_data;
        a.sram_cntl_data_drv = 1;
    }
    // 15. The write data is pulled one SRAM cycle before the write leaves
    // the write pipe: a microengine answers a pull three core cycles after
    // it, and the word must be on the pull bus in the odd half in which the
    // write sits in wr_pipe2 (later words of a burst follow one per SRAM
    // cycle).
    const uint32_t pulling = a.flow_thru ? u.wr_pipe0 : u.wr_pipe1;
    // A push pulls nothing, as its data is the link word captured earlier. FIRST keeps a word that
    // has lost its mark from being pulled again.
    if (even && holds(pulling, FIRST | WRITE) && !(pulling & PUSH)) {
        l.sbus_pull_addr->drive(sram_pipe_target(pulling));
        l.sbus_pull_id->drive(pipe_fbox(pulling));
    }
    // 16.
    if (even && (u.wr_pipe2 & WRITE)) {
        if (u.wr_pipe2 & SIG) {
            u.sram_sdone_fbox->drive(pipe_fbox(u.wr_pipe2));
            u.sram_sdone_ctx->drive(pipe_ctx(u.wr_pipe2));
            stamp(a.wr_pipe2_ref, u, META_EVENT_SIGNALLED, meta_now() + 1);
        }
        // The pushed entry becomes the new list head, stored without bit 21. Clearing ppp_flag
        // lets the next push or pop read the register, which is correct only from now on.
        if (u.wr_pipe2 & PUSH) {
            u.push_pop_regs->write_lw(static_cast<int>((u.wr_pipe2 >> 3) & 7), u.wr_pipe2_addr & ~0x200000u);
            u.clr_ppp_flag = 1;
        }
    }
    // 17, 18.
    write_data(u);
    // 19.
    auto returns = [](uint32_t w) {
        // Says whether a read sends its word to the issuer. A plain bit operation reads for its
        // own use; test-and-modify also returns the old word.
        return holds(w, FIRST | READ) && (!(w & BIT_OP) || (w & TEST_AND_MODIFY));
    };
    // The id goes out from rd_pipe1 in the odd half, one core cycle before the data and address go
    // out from rd_pipe2.
    if (odd && returns(u.rd_pipe1)) {
        l.sbus_push_id->drive(pipe_fbox(u.rd_pipe1));
        if ((u.rd_pipe1 & SIG) && !(u.rd_pipe1 & AMBA)) {
            u.sram_sdone_fbox->drive(pipe_fbox(u.rd_pipe1));
            stamp(a.rd_pipe1_ref, u, META_EVENT_SIGNALLED, meta_now() + 1);
        }
        u.sram_sdone_ctx->drive(pipe_ctx(u.rd_pipe1));
    }
    // 20.
    if (even && returns(u.rd_pipe2)) {
        // A pop returns the address of the entry it removed, not the word stored there. That word
        // is the link to the next entry and becomes the new list head.
        if (u.rd_pipe2 & POP) {
            l.sbus_push_data->drive(a.rd_pipe2_addr & ~0x200000u);
            u.push_pop_regs->write_lw(static_cast<int>((u.rd_pipe2 >> 3) & 7), u.sram_rd_data & 0x7FFFFF);
            u.clr_ppp_flag = 1;
        } else {
            l.sbus_push_data->drive(u.sram_rd_data);
        }
        l.sbus_push_addr->drive(sram_pipe_target(u.rd_pipe2));
    }
    // 17., 21.
    sram_asb_pipe_signals(u);
}

void sram_sequencer(Sram_ctl& u)
{
    // The signals computed in the even cycle stay up through the odd one, where the arbiter reads
    // new_cmd_req and where ppp_flag is updated.
    if (u.odd_cycle)
        return;
    // 1.
    u.bit_wr_cmd = u.new_cmd == SRAM_BIT_WR;
    // A bit write has no word count; its count field carries flags, bit 0 for set instead of clear
    // and bit 1 for test-and-modify. A push or pop uses the same field as the number of its list
    // register.
    u.bit_set_cmd = u.bit_wr_cmd && (u.new_ref_cnt & 1);
    u.test_and_modify_cmd = u.bit_wr_cmd && (u.new_ref_cnt & 2);
    u.pop_cmd = u.new_cmd == SRAM_POP;
    u.push_cmd = u.new_cmd == SRAM_PUSH;
    u.push_pop_addr = u.new_ref_cnt & 7;
    u.cam_cmd = u.new_cmd == SRAM_READ_LOCK || u.new_cmd == SRAM_WRITE_UNLOCK || u.new_cmd == SRAM_UNLOCK;
    u.cam_match = u.cam_cmd && u.cam->lookup(u.new_addr);
    // 2.
    u.adjusted_new_ref_cnt = (u.push_cmd || u.pop_cmd) ? 1 : (u.new_ref_cnt + 1) & 0xF;
    // 3.
    const uint32_t state = u.seq_state;
    // Within a burst the next word follows from the last accepted one, so a refused word is
    // computed again unchanged. A count of 4 runs 4, 3, 2, 1, and 1 marks the last word. The low
    // five target bits wrap by themselves: 0x11F goes to 0x100.
    if (state == SRAM_REF_IN_PROG || state == SRAM_RD_LK_RETRY) {
        u.ref_cnt = (u.last_ref_cnt - 1) & 0xF;
        u.cur_addr = (u.last_addr + 1) & 0x7FFFFF;
        u.targ_addr = (u.old_targ_addr & ~0x1Fu) | ((u.old_targ_addr + 1) & 0x1F);
    } else {
        // The field holds the number of words less one, so 3 means four words. A push or pop is
        // fixed at one because its field names a register.
        u.ref_cnt = u.adjusted_new_ref_cnt;
        u.cur_addr = u.new_addr;
        u.targ_addr = u.new_targ_addr;
    }
    // 4.
    u.read_lock_retry_pending = u.set_rd_lk_enable_pipe0 || u.set_rd_lk_enable_pipe1 ||
                                u.set_rd_lk_enable_pipe2 || u.set_read_lock_retry_enable ||
                                u.read_lock_retry_enable;
    // Covers the updates a failed lock spends on its way to the retry queue; an unlock that looked
    // at the queue alone would miss a lock that has just failed and start no retry.
    u.failed_read_lock_pending =
        !u.rd_lk_queue->empty() || u.requeue_rd_lk_pipe0 || u.requeue_rd_lk_pipe1 || u.load_rd_lk_retry_queue;
    // 5.
    int32_t avail = static_cast<int32_t>(u.avail_cam_entries);
    // An unlock of an address that holds no lock frees no entry: counting
    // one would let a ninth lock into the full CAM.
    if (state == SRAM_CAM_DECISION)
        avail += u.new_cmd == SRAM_READ_LOCK ? -1 : u.cam_match ? 1 : 0;
    // Kept to five bits so that a negative result shows in bit 4: one free entry less one gives 0
    // and there is room, none less one gives 0x1F and there isn't. The new number is committed in
    // sequencer_registers unless the lock failed.
    u.new_avail_cam_entries = static_cast<uint32_t>(avail) & 0x1F;
    u.enough_room_in_cam = ((~u.new_avail_cam_entries) >> 4) & 1;
    // 6.
    u.next_seq_state = state;
    u.invalidate_ref = u.new_cmd_req = u.lock_failed = u.advance_sequencer = 0;
    u.signal_when_done = u.set_rd_lk_enable = u.clr_read_lock_retry_enable = 0;
    u.read_lock_queue_rd_req = u.load_rd_lk_retry_queue_req = u.set_ppp_flag = 0;
    u.retire_ref = 0;
    // Computed in this same half by sram_pipe_and_pins, which must therefore run first.
    const uint32_t acc = u.ref_accepted;
    // Ends a reference at its last word. The new state is loaded only on acceptance, as
    // advance_sequencer isn't raised. If retries are enabled, the arbiter is asked for the head of
    // the retry queue instead of a new reference.
    auto finish = [&]() {
        if (!u.read_lock_retry_enable) {
            u.next_seq_state = SRAM_IDLE;
            u.new_cmd_req = acc && !u.read_lock_retry_pending;
        } else {
            u.read_lock_queue_rd_req = 1;
            u.next_seq_state = SRAM_RD_LK_RETRY;
            u.new_cmd_req = acc;
        }
        u.signal_when_done = u.new_sig_done;
    };
    // After a lock decision: wait for the command stage, go on with the
    // reference's words, or end it.
    auto after_cam = [&](bool unlock) {
        // The state must move on even if the command stage is busy, because the decision has
        // already changed the CAM. Deciding again would find the reference's own lock and fail it.
        // SRAM_WAIT then holds the command until it is accepted.
        u.advance_sequencer = 1;
        if (!acc) {
            u.next_seq_state = SRAM_WAIT;
            u.invalidate_ref = 1;
        } else if (u.ref_cnt != 1) {
            u.next_seq_state = SRAM_REF_IN_PROG;
        } else {
            u.signal_when_done = u.new_sig_done;
            // Taking a lock may have emptied the retry queue in this very half, so the lock side
            // also looks at the clear signal. An unlock doesn't raise that signal.
            const bool retry = unlock ? u.read_lock_retry_enable != 0
                                      : (u.read_lock_retry_enable && !u.clr_read_lock_retry_enable);
            if (retry) {
                u.read_lock_queue_rd_req = 1;
                u.next_seq_state = SRAM_RD_LK_RETRY;
                u.new_cmd_req = 1;
            } else {
                u.retire_ref = 1;
                u.next_seq_state = SRAM_IDLE;
                // After an unlock with failed locks outstanding no new reference is requested,
                // which leaves the sequencer free for the retry that set_rd_lk_enable is bringing.
                u.new_cmd_req = unlock ? !u.failed_read_lock_pending : !u.read_lock_retry_pending;
            }
        }
    };
    // 7.
    switch (state) {
    case SRAM_IDLE:
        if (!u.arbed_ref_valid) {
            u.invalidate_ref = 1;
            if (!u.read_lock_retry_enable) {
                u.new_cmd_req = acc && !u.read_lock_retry_pending;
            } else {
                u.read_lock_queue_rd_req = 1;
                u.next_seq_state = SRAM_RD_LK_RETRY;
                u.advance_sequencer = 1;
                u.new_cmd_req = acc;
            }
        } else if (u.cam_cmd) {
            u.next_seq_state = SRAM_CAM_DECISION;
            u.invalidate_ref = 1;
            u.advance_sequencer = 1;
        } else if ((u.pop_cmd || u.push_cmd) && u.ppp_flag) {
            // The reference waits in SRAM_IDLE until the push or pop ahead has written its list
            // register; reading the register earlier would give an old head.
            u.invalidate_ref = 1;
        } else if (u.pop_cmd) {
            int status = 0;
            // The entry to read is the current list head. Bit 21 is put back here, having been
            // removed when the head was stored.
            u.cur_addr =
                (u.push_pop_regs->read_lw(static_cast<int>(u.push_pop_addr), &status) | 0x200000) & 0x7FFFFF;
            u.signal_when_done = u.new_sig_done;
            u.new_cmd_req = u.set_ppp_flag = acc;
        } else if (u.push_cmd) {
            int status = 0;
            // The old head becomes the data of the new entry, which links the entry to the rest of
            // the list.
            u.push_link_data =
                u.push_pop_regs->read_lw(static_cast<int>(u.push_pop_addr), &status) & 0x7FFFFF;
            u.signal_when_done = u.new_sig_done;
            u.new_cmd_req = u.set_ppp_flag = acc;
        } else if (u.bit_wr_cmd) {
            // A bit write takes two commands to the same address: step 9 issues a read in
            // SRAM_IDLE and the write in the next state.
            u.next_seq_state = SRAM_PUSH_BIT_WR;
        } else if (u.ref_cnt == 1) {
            finish();
        } else {
            u.next_seq_state = SRAM_REF_IN_PROG;
        }
        break;
    case SRAM_REF_IN_PROG:
        if (u.ref_cnt == 1) {
            if (!u.read_lock_retry_enable)
                u.retire_ref = 1;
            finish();
        }
        break;
    case SRAM_PUSH_BIT_WR: finish(); break;
    case SRAM_CAM_DECISION:
        if (u.new_cmd == SRAM_READ_LOCK) {
            if (!u.cam_match && u.enough_room_in_cam) {
                // Lock acquired: the CAM keeps the reference with the
                // address as the issuer gave it.
                u.new_ref.raw_words()[0] ^= 0x200000;
                u.cam->write(u.new_addr, &u.new_ref);
                // Undoes the flip made for the CAM. new_ref is decoded again at each register
                // update and must give the controller's form of the address.
                u.new_ref.raw_words()[0] ^= 0x200000;
                // The arbiter only copied the head of the retry queue, so the entry is removed
                // here, once its lock has succeeded.
                if (u.last_seq_state == SRAM_RD_LK_RETRY) {
                    int status = 0;
                    u.rd_lk_queue->pop(&status);
                    if (u.rd_lk_queue->empty())
                        u.clr_read_lock_retry_enable = 1;
                }
                after_cam(false);
            } else {
                u.lock_failed = 1;
                u.invalidate_ref = 1;
                u.clr_read_lock_retry_enable = 1;
                // A lock that failed on a retry is still at the head of the queue and keeps its
                // place; queueing it again would double it. Retries are switched off until another
                // unlock starts them.
                if (u.last_seq_state != SRAM_RD_LK_RETRY)
                    u.load_rd_lk_retry_queue_req = 1;
                u.retire_ref = 1;
                u.new_cmd_req = !u.read_lock_retry_pending;
                u.next_seq_state = SRAM_IDLE;
                u.advance_sequencer = 1;
            }
        } else {
            if (u.cam_match) {
                u.cam->invalidate(u.new_addr);
                if (u.new_cmd == SRAM_UNLOCK && u.chip)
                    reference_done(u.new_ref, u, u.new_addr);
            } else {
                sim_error("Attempted an sram unlock operation to addr, %08X, which was not "
                          "locked.\n",
                          u.new_addr);
            }
            // A plain unlock touches only the CAM, so no command goes to the pipes;
            // SRAM_WRITE_UNLOCK continues with its write.
            if (u.new_cmd == SRAM_UNLOCK)
                u.invalidate_ref = 1;
            u.set_rd_lk_enable = u.failed_read_lock_pending;
            after_cam(true);
        }
        break;
    case SRAM_WAIT:
        // No advance is raised here, so the reference is offered again each SRAM cycle until the
        // command stage takes it.
        if (!acc) {
            u.invalidate_ref = 1;
        } else if (u.ref_cnt != 1) {
            u.next_seq_state = SRAM_REF_IN_PROG;
        } else {
            if (!u.read_lock_retry_enable) {
                u.retire_ref = 1;
                u.next_seq_state = SRAM_IDLE;
                u.new_cmd_req = !u.read_lock_retry_pending;
            } else {
                u.read_lock_queue_rd_req = 1;
                u.next_seq_state = SRAM_RD_LK_RETRY;
                u.new_cmd_req = 1;
            }
            u.signal_when_done = u.new_sig_done;
        }
        break;
    case SRAM_RD_LK_RETRY:
        if (!u.arbed_ref_valid) {
            u.read_lock_queue_rd_req = 1;
            u.new_cmd_req = 1;
            u.invalidate_ref = 1;
        } else {
            if (u.new_cmd != SRAM_READ_LOCK)
                sim_error("Non SRAM read lock command issued in SRAM_STATE_RD_LK_RETRY state.\n");
            // Going through this state leaves SRAM_RD_LK_RETRY in last_seq_state, by which the
            // decision recognises a retry.
            u.next_seq_state = SRAM_CAM_DECISION;
            u.advance_sequencer = 1;
            u.invalidate_ref = 1;
        }
        break;
    default: sim_error("Unrecognized sram sequencer state.\n"); break;
    }
    // 8.
    int32_t sample = static_cast<int32_t>(state);
    // The idle state is split for the histogram: 7 for a push or pop while the command stage
    // refuses, 6 for a valid reference, 0 for neither. Other states are recorded by their own
    // number.
    if (state == SRAM_IDLE)
        sample = ((u.push_cmd || u.pop_cmd) && !acc) ? 7 : u.arbed_ref_valid ? 6 : 0;
    u.state_machine_dist->add_sample(sample);
    // 9.
    u.read_cmd = u.write_cmd = 0;
    if (!u.invalidate_ref) {
        switch (u.new_cmd) {
        case SRAM_READ:
        case SRAM_POP:
        case SRAM_READ_LOCK: u.read_cmd = 1; break;
        case SRAM_WRITE:
        case SRAM_PUSH:
        case SRAM_WRITE_UNLOCK: u.write_cmd = 1; break;
        case SRAM_BIT_WR:
            // The state tells the two halves of a bit write apart: read in SRAM_IDLE, write
            // afterwards.
            if (state == SRAM_IDLE)
                u.read_cmd = 1;
            else
                u.write_cmd = 1;
            break;
        default: break;
        }
    }
    // 10.
    u.last_ref_was_read = u.write_cmd ? 0 : u.read_cmd ? 1 : u.last_ref_was_read_dly;
}

void sram_stepping_arbiter(Sram_ctl& u)
{
    // Reads wait behind the order queue unless that is empty, a streak of reads may continue, or
    // reads have been given priority.
    const bool take_read =
        !u.read_queue->empty() &&
        (u.order_queue->empty() || (u.stick_on_read && u.last_ref_was_read) || u.give_read_priority);
    if (take_read) {
        u.read_queue->pop_into(u.arbed_ref);
        ref_set(u.arbed_ref, ref::ORDER_REQ, 0);
        u.arb_successful = 1;
        // Counts consecutive grants from one queue, up to 8. With both queues kept filled and only
        // writes in the order queue, eight order grants raise give_read_priority, and eight reads
        // then clear it, so the queues alternate in runs of eight.
        u.ref_burst_cnt = u.last_arb_was_read_not_order ? u.ref_burst_cnt + 1 : 1;
        if (u.ref_burst_cnt >= 8) {
            u.ref_burst_cnt = 8;
            u.stick_on_read = u.give_read_priority = 0;
        }
        u.last_arb_was_read_not_order = 1;
    } else if (!u.order_queue->empty()) {
        u.order_queue->pop_into(u.arbed_ref);
        ref_set(u.arbed_ref, ref::ORDER_REQ, 0);
        u.arb_successful = 1;
        u.ref_burst_cnt = u.last_arb_was_read_not_order ? 1 : u.ref_burst_cnt + 1;
        if (u.ref_burst_cnt > 8)
            u.ref_burst_cnt = 8;
        if (u.ref_burst_cnt == 4)
            u.stick_on_read = 1;
        if (u.ref_burst_cnt == 8)
            u.give_read_priority = 1;
        u.last_arb_was_read_not_order = 0;
    } else {
        u.arb_successful = 0;
    }
    // Priority is dropped with an empty read queue, so a read arriving later has to earn it again.
    if (u.read_queue->empty())
        u.give_read_priority = 0;
}

void sram_queue_arbiter(Sram_ctl& u)
{
    // Intake 2.
    if (u.load_queue) {
        Data& p = u.queue_packet;
        const bool priority = ref_get(p, ref::PRIORITY_REQ) != 0;
        const bool order = ref_get(p, ref::ORDER_REQ) != 0;
        // Bit 21 of the address is flipped on intake; messages and CAM entries flip it back to
        // show the issuer's form.
        p.raw_words()[0] ^= 0x200000;
        // The priority flag outranks the order flag. A reference with neither goes to the read
        // queue, unless that queue is disabled.
        Fifo& q = priority                                        ? *u.priority_queue
                  : (order || sim_params.sram_disable_read_queue) ? *u.order_queue
                                                                  : *u.read_queue;
        if (q.full()) {
            refuse_reference(u, q, p);
        } else {
            q.push(p);
            stamp(p, u, META_EVENT_STARTED, meta_now());
        }
    }
    // Intake 3.
    if (u.load_rd_lk_retry_queue && !u.odd_cycle) {
        // The load flag stands for both halves of an SRAM cycle, so limiting the push to the even
        // half keeps the reference from being queued twice.
        push_checked(u, *u.rd_lk_queue, u.rd_lk_retry_ref);
        if (u.load_queue)
            sim_error("Simultaneous load of read-lock retry queue and another queue occurred.\n ");
    }
    // Intake 4.
    auto room = [](const Fifo& q) { return q.count() <= q.capacity() - 6; };
    // At least six places must be free in each of the three queues: with a capacity of 16, eleven
    // entries already stop intake. The margin takes references that arrive after the line has
    // dropped.
    const uint32_t accept = room(*u.read_queue) && room(*u.order_queue) && room(*u.priority_queue) &&
                            !u.load_rd_lk_retry_queue_req;
    if (accept != u.accept_new_refs->default_value())
        u.accept_new_refs->drive(accept);

    // Arbitration.
    u.amba._W_cmd_amba = 0;
    u.arb_successful = 0;
    // The sequencer asks in the even half, the choice is made in the odd half, and
    // sequencer_registers takes it in the following even one. Arbitrating in both halves would
    // remove two references for one request.
    if (!u.odd_cycle || !u.new_cmd_req)
        return;
    if (u.read_lock_queue_rd_req) {
        int status = 0;
        // The head is copied and stays queued, because the lock may fail again.
        Data* head = u.rd_lk_queue->elem_ptr(0, &status);
        if (head && status)
            u.arbed_ref = *head;
        u.arb_successful = 1;
        return;
    }
    if (u.amba._R_asb_req) {
        u.arbed_ref = u.amba._R_amba_ref;
        ref_set(u.arbed_ref, Ref_field{37, 36}, 3);
        ref_set(u.arbed_ref, ref::FBOX_ADDR, 7);
        ref_set(u.arbed_ref, ref::TAG_INDEX, 0xFFFFFFFF);
        u.amba._W_cmd_amba = 1;
        u.arb_successful = 1;
        return;
    }
    if (!u.priority_queue->empty()) {
        u.priority_queue->pop_into(u.arbed_ref);
        ref_set(u.arbed_ref, ref::ORDER_REQ, 0);
        u.arb_successful = 1;
        return;
    }
    if (sim_params.major_stepping) {
        sram_stepping_arbiter(u);
        return;
    }
    const uint32_t t = sim_params.sram_queue_arb_toggle_rate;
    Fifo* taken = nullptr;
    // A zero rate removes the limit on streaks. With a rate of 2, two reads taken here bring the
    // counter to 0 and grant the order queue two turns in the next branch.
    if (u.last_ref_was_read && !u.read_queue->empty() && (t == 0 || u.switch_to_write_queue_l)) {
        taken = u.read_queue.get();
        if (t && --u.switch_to_write_queue_l == 0)
            u.switch_to_read_queue_l = t;
    } else if (!u.order_queue->empty() && (t == 0 || u.switch_to_read_queue_l)) {
        taken = u.order_queue.get();
        if (t && --u.switch_to_read_queue_l == 0)
            u.switch_to_write_queue_l = t;
    } else if (!u.read_queue->empty()) {
        taken = u.read_queue.get();
        // A fallback grant, made when neither preferred branch applies, starts a fresh allowance
        // for the queue it picked and cancels the other's.
        u.switch_to_write_queue_l = t;
        u.switch_to_read_queue_l = 0;
    } else if (!u.order_queue->empty()) {
        taken = u.order_queue.get();
        u.switch_to_write_queue_l = 0;
        u.switch_to_read_queue_l = t;
    }
    if (taken) {
        taken->pop_into(u.arbed_ref);
        ref_set(u.arbed_ref, ref::ORDER_REQ, 0);
        u.arb_successful = 1;
    }
}

void sram_bus_checks(Sram_ctl& u)
{
    // A write drives the bus from cmd_pipe, while a read's data comes stages later, so a read in
    // rd_pipe1 collides with it. The checks report and change nothing.
    if ((u.rd_pipe1 & READ) && (u.cmd_pipe & WRITE))
        sim_error("sram data bus simultaneously driven with read and write.\n");
    else if ((u.cmd_pipe & WRITE) && ((u.art.flow_thru ? u.rd_pipe1 : u.rd_pipe2) & READ))
        sim_error("No tristate cycle exists on sram data bus when switching from read to write "
                  "cmd.\n");
    if (u.cmd_rd && u.cmd_wr)
        sim_error("sc->cmd_rd and sc->cmd_wr simultaneously asserted.\n");
}

int32_t sram_bandwidth_sample(const Sram_ctl& u)
{
    const uint32_t w = u.cmd_pipe;
    int32_t sample;
    // Results are 0 and 1 for fast and slow reads, 3 and 4 for fast and slow writes, 6 for a
    // turnaround gap, 7 for idle, and -1 for a marked word that is neither read nor write.
    if (w & FIRST) {
        sample = (w & WRITE) ? ((w & SLOW) ? 4 : 3) : (w & READ) ? ((w & SLOW) ? 1 : 0) : -1;
    } else if (w & SLOW) {
        // Slow words lose FIRST partway through their access, yet they still occupy the bus and
        // count as busy.
        sample = (w & WRITE) ? 4 : 1;
    } else {
        bool dead;
        // The command pipe is empty, but a read ahead and a write behind it show that the gap is
        // the price of turning the bus. The stage pairs differ because the pipes have different
        // lengths in the two modes.
        if (u.art.flow_thru)
            dead = ((u.rd_pipe0 & READ) && (u.wr_pipe0 & WRITE)) ||
                   ((u.rd_pipe1 & READ) && (u.wr_pipe2 & WRITE));
        else
            dead = ((u.rd_pipe1 & READ) && (u.wr_pipe0 & WRITE)) ||
                   ((u.rd_pipe2 & READ) && (u.wr_pipe1 & WRITE)) ||
                   ((u.rd_pipe3 & READ) && (u.wr_pipe2 & WRITE));
        sample = dead ? 6 : 7;
    }
    return sample;
}

void sram_sample_statistics(Sram_ctl& u)
{
    // One sample per SRAM cycle, taken in its odd half; the sequencer's own histogram is fed in
    // the even half.
    if (!u.odd_cycle)
        return;
    // 1.
    const int32_t sample = sram_bandwidth_sample(u);
    if (sample >= 0)
        u.bandwidth->add_sample(sample);
    // 2.
    u.read_queue_fullness->add_sample(u.read_queue->count());
    u.order_queue_fullness->add_sample(u.order_queue->count());
    u.priority_queue_fullness->add_sample(u.priority_queue->count());
    u.rd_lk_queue_fullness->add_sample(u.rd_lk_queue->count());
}

namespace {

// The second half in full (or on the rest's long path).
[[gnu::noinline]] void second_half(Sram_ctl& u)
{
    if (resting(u)) {
        if (!sram_rest_second_half(u)) {
            // At rest: only the write data and the samples move.
            sram_rest_second_begin(u);
            write_data(u);
            sram_asb_pipe_signals(u);
            sram_asb_cycle(u);
            // The same sample the full sequencer records when idle without a reference, so the
            // histogram doesn't depend on whether the rest path was taken.
            if (!u.odd_cycle)
                u.state_machine_dist->add_sample(0);
            sram_sample_statistics(u);
            sram_rest_second_end(u);
        }
    } else {
        sram_rest_leave(u);
        // The order carries data: the pipes decide acceptance, the sequencer acts on it and sets
        // the request and requeue signals, and the arbiter reads those. The checks and samples
        // come last to see the finished state.
        sram_pipe_and_pins(u);
        sram_sequencer(u);
        sram_asb_cycle(u);
        sram_queue_arbiter(u);
        sram_bus_checks(u);
        sram_sample_statistics(u);
        // A write from outside (a deposit, a restore) starts the count of
        // halves at rest again.
        if (u.idle_writes != state_write_generation)
            u.idle_halves = 0;
        if (at_rest(u)) {
            // The count stops at the limit, and a single half not at rest sets it back to 0, so
            // the halves must be consecutive.
            if (u.idle_halves < REST_HALVES)
                ++u.idle_halves;
        } else {
            u.idle_halves = 0;
        }
        // Remembers the generation this half was computed with, which resting compares with the
        // current one.
        u.idle_writes = state_write_generation;
    }
}

}  // namespace

void sram_cycle(Sram_ctl& u)
{
    // (No half passed by waits here: the first half made up those before
    // it, and sram_pass_second_half those of a first half passed by.)
    if (!sram_replay_second_half(u))
        second_half(u);
    if (u.art.debug && !sched->silent)
        sram_debug_dump(u);
    if (log_mask() & LOG_SRAM_PINS)
        print_sram_pins(u, LOG_SRAM_PINS);
}
