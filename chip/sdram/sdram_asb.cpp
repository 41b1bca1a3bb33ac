// The SDRAM controller's slave on the core's bus (device select 6): the
// bus-side and command-side machines, the 16-word data fifo, the
// quadword references it hands the arbiter and the register path.
//
// Registers change in sdram_asb_state_update, signals in the two second-
// half steps; each step reads what the steps before it left, so the order
// of the statements is the hardware's.
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "core/core_signals.h"
#include "kernel/messages.h"

namespace {

// Bit 29 of a byte address: the controller's registers.
inline uint32_t csr_region(uint32_t address)
{
    return (address >> 29) & 1;
}

inline uint32_t bit(uint32_t word, int n)
{
    return (word >> n) & 1;
}

// Packs the quadword at _R_ref_address into the arbiter's packet. Step 3 of sdram_asb_state_update
// calls it when the request is granted, before step 11 moves the chain count and step 13 the
// address; a later call would describe the following reference.
void build_request(Sdram_asb_if& a)
{
    Data& p = *a._R_asb_reqpkt;
    ref_clear(p);
    const uint32_t addr = a._R_ref_address;
    if (csr_region(addr)) {
        sim_error("CSR read is trying to go to SDRAM arbiter.\n");
    } else if (a._W_cmd_state_req_write) {
        // Writes set CMD; a read leaves the field as ref_clear left it.
        ref_set(p, ref::CMD, 1);
    } else if (!a._W_cmd_state_req_read) {
        sim_error("non read/write trying to go to SDRAM arbiter.\n");
    }
    // Step 11 counts the chain upwards modulo 256, so a count of 0xFD goes through 0xFE and 0xFF
    // with the flag set, and the flag drops when the count comes round to 0.
    ref_set(p, ref::CHAIN_REF, a._R_asb_chain_cnt != 0);
    ref_set(p, ref::SIG_DONE, a._W_arb_done);
    ref_set(p, ref::ADDR_HIGH, (addr >> 26) & 3);
    // Bits 3 to 25 give the quadword number, bits 26 and 27 the high part. Address 0x04000048
    // gives ADDR_HIGH 1 and ADDR_LOW 9.
    ref_set(p, ref::ADDR_LOW, (addr >> 3) & 0x7FFFFF);
    ref_set(p, ref::BYTE_MASK, a._W_byten);
    ref_set(p, ref::AMBA_REF, 1);
}

// The bus side: which command to take and what the core sees.
void sdram_asb_next_state(Sdram_asb_if& a)
{
    a._W_request_new_cmd = a._W_asb_write_fifo = a._W_asb_read_fifo = 0;
    a._W_asb_reset_fifo = a._W_asb_rd_req = a._W_asb_wr_req = 0;
    a._W_speculative_go = 1;
    if (a._R_asb_reset) {
        a._W_asb_next_state = 0;
        return;
    }
    a._W_asb_next_state = a._R_asb_state;
    const uint32_t v = a._R_asb_cmd_valid & a._R_asb_b_dsel6 & 1;
    const uint32_t w = a._R_asb_b_write & 1;
    const uint32_t h = a._W_cache_hit & 1;
    const uint32_t p = a._R_reads_pending_bc & 1;
    const uint32_t lt8 = a._R_fifo_lt8_bc & 1;
    switch (a._R_asb_state) {
    case 0:
        a._W_request_new_cmd = 1;
        // A valid command that is not a read hit makes the words left over from an earlier read
        // useless, so the fifo is emptied. A read hit keeps them, because it is served from those
        // words.
        a._W_asb_reset_fifo = a._R_last_cmd_was_read && v && !(h && !w);
        a._W_asb_wr_req = v && w && lt8 && !p;
        a._W_speculative_go = lt8 && a._R_asb_cmd_valid && !p;
        // A read miss waits until the earlier reads are over and the fifo shows empty; otherwise
        // old words would be delivered as the new data. A hit skips the request and goes straight
        // to state 2.
        if (v && !w && !h && !p && a._R_fifo_empty_bc)
            a._W_asb_next_state = 4;
        else if (v && !w && h)
            a._W_asb_next_state = 2;
        else if (v && w && lt8 && !a._R_arb_writes_pending_bc && !p)
            a._W_asb_next_state = 1;
        break;
    case 1:
        a._W_asb_write_fifo = 1;
        // The counter was loaded with the burst field in state 0 and steps down once per even
        // cycle here, so a field of 3 gives four fifo writes. On the last one the speculative go
        // is withdrawn, which makes a following write wait.
        if (a._R_asb_burst_cnt == 0)
            a._W_speculative_go = 0;
        if (a._W_asb_burst_end)
            a._W_asb_next_state = 3;
        break;
    case 2:
        a._W_asb_read_fifo = 1;
        // In this state the counter moves only when _R_rdata_valid is set, so it counts delivered
        // words, and an empty fifo stretches the burst instead of shortening it.
        if (a._R_rdata_valid && a._W_asb_burst_end)
            a._W_asb_next_state = 0;
        break;
    case 3:
        a._W_speculative_go = 0;
        // The bus side stays here until the write's last reference has gone through the arbiter,
        // so no new command overtakes it.
        if (!a._R_arb_writes_pending_bc)
            a._W_asb_next_state = 0;
        break;
    case 4:
        a._W_asb_rd_req = 1;
        // The request is held until the command side reports that it has taken it, since that side
        // accepts nothing while reads are pending.
        if (a._R_asb_cmd_accepted)
            a._W_asb_next_state = 2;
        break;
    default: sim_error("sdram_asb state machine in invalid state.\n"); break;
    }
}

// The command side's requests in its present state.
void sdram_asb_cmd_outputs(Sdram_ctl& u)
{
    Sdram_asb_if& a = u.amba;
    a._W_reg_wr_req = a._W_reg_rd_req = a._W_cmd_accepted = 0;
    a._W_cmd_state_req_read = a._W_cmd_state_req_write = a._W_asb_req = 0;
    const uint32_t c = csr_region(a._R_ref_address);
    switch (a._R_cmd_state) {
    case 0: a._W_cmd_accepted = !a._R_reads_pending; break;
    case 1:
        a._W_cmd_state_req_write = 1;
        // Register requests are raised in odd cycles alone, so an access is made once per pair of
        // half-rate cycles. SDRAM requests stand in both, until the arbiter grants them.
        a._W_reg_wr_req = u.odd_cycle && c;
        a._W_asb_req = !c;
        break;
    case 2:
        a._W_cmd_state_req_read = 1;
        a._W_reg_rd_req = u.odd_cycle && c;
        a._W_asb_req = !c;
        break;
    default: sim_error("sdram_asb cmd state machine in invalid state.\n"); break;
    }
}

// Runs as the last step of sdram_asb_data_cycle because it needs that cycle's _W_arb_done and
// _W_fifo_lt8.
void sdram_asb_cmd_next_state(Sdram_ctl& u)
{
    Sdram_asb_if& a = u.amba;
    a._W_ld_new_ref = 0;
    if (a._R_reset) {
        a._W_cmd_next_state = 0;
        return;
    }
    a._W_cmd_next_state = a._R_cmd_state;
    switch (a._R_cmd_state) {
    case 0:
        // A prefetch that continues by itself loads no new reference: it enters state 2 with the
        // address and burst count where the previous burst left them. Pending writes are tested
        // first and so go before reads.
        a._W_ld_new_ref = u.odd_cycle && (a._R_asb_read_req || a._R_arb_writes_pending);
        if (a._R_arb_writes_pending)
            a._W_cmd_next_state = 1;
        else if (u.odd_cycle && !a._R_reads_pending &&
                 (a._R_asb_read_req || (a._R_prefetch_address && a._W_fifo_lt8)))
            a._W_cmd_next_state = 2;
        break;
    case 1:
        if (a._W_arb_done)
            a._W_cmd_next_state = 0;
        break;
    case 2:
        // _R_read_arb_done is 0 after a prefetching read is accepted, and the first _W_arb_done
        // sets it. Such a read therefore stays here for two bursts, an ordinary one for a single
        // burst.
        if (a._R_read_arb_done && a._W_arb_done)
            a._W_cmd_next_state = 0;
        break;
    default: sim_error("sdram_asb cmd state machine in invalid state.\n"); break;
    }
}

// Byte lanes of the quadword the next reference touches.
uint32_t byte_enables(const Sdram_asb_if& a)
{
    const uint32_t addr = a._R_ref_address;
    switch (a._R_word_size & 3) {
    case 0: return 1u << (addr & 7);
    // A halfword at offset 6 gives 3 << 6 = 0xC0; an odd address selects no lane.
    case 1: return bit(addr, 0) ? 0 : 3u << (addr & 6);
    case 2:
        if (bit(addr, 2))
            return 0xF0;
        // A word in the low half takes the whole quadword when more words follow, and the low four
        // lanes when it is the last. This has to agree with the step of 8 or 4 in
        // _W_ref_address_inc_val.
        return a._R_burst_cnt ? 0xFF : 0x0F;
    default: return 0;
    }
}

}  // namespace

// The signals read here are those the second-half steps left in the cycle before. Registers are
// overwritten in place, so a step placed above another's assignment sees the old value and one
// placed below sees the new value.
void sdram_asb_state_update(Sdram_ctl& u)
{
    Sdram_asb_if& a = u.amba;
    const Core_signals& core = *u.wires.core_bus;
    const uint32_t odd = u.odd_cycle & 1;
    const bool even = !odd;
    const uint32_t r = a._R_reset & 1;
    // 1.
    a._R_dsel6 = bit(core.D_SEL, 6);
    if (!a._R_asb_initialized && a._R_dsel6)
        sim_error("Attempt to use SDRAM ASB interface before it is initialized.\n");
    if (r)
        a._R_asb_initialized = 1;
    // 2.
    if (even) {
        a._R_asb_data_en_h = a._R_asbrd && !a._R_wo_b;
        a._R_asb_data_data_h = a._R_dout;
    }
    // 3.
    if (a._W_asb_req && !u.arb._W_asb_gnt_l)
        build_request(a);
    // 4.
    const uint32_t cmd_addr = a._R_asb_address;
    // cmd_addr has kept the value from before this shift. Step 13 loads it together with _R_asb_sz
    // and _R_asb_bs, which are also still a cycle old there, so address, size and length belong to
    // one command.
    a._R_asb_address = a._R_asb_addr;
    // 5.
    if (even) {
        if (r)
            a._R_cache_valid = 0;
        else if (a._R_cache_valid) {
            // The prefetched run stays valid until a write request or a read outside the cacheable
            // region; a cacheable read request starts a new one.
            if (a._R_asb_cmd_valid && (a._W_asb_wr_req || (a._W_asb_rd_req && !a._W_cacheable_address)))
                a._R_cache_valid = 0;
        } else if (a._R_asb_cmd_valid && a._W_asb_rd_req && a._W_cacheable_address) {
            a._R_cache_valid = 1;
        }
        // The bus side's copies are taken on even cycles and before step 6 changes the originals,
        // so it sees the pending flags one update late.
        a._R_reads_pending_bc = a._R_reads_pending;
        a._R_asb_cmd_accepted = a._W_cmd_accepted;
        a._R_arb_writes_pending_bc = a._R_arb_writes_pending;
        a._R_fifo_lt8_bc_d1 = a._R_fifo_lt8_bc;
        a._R_fifo_lt8_bc = a._W_fifo_lt8;
        a._R_fifo_empty_bc = a._W_fifo_empty;
        if (a._W_asb_rd_req || a._R_asb_reset)
            a._R_last_cmd_was_read = 1;
        else if (a._W_asb_wr_req)
            a._R_last_cmd_was_read = 0;
        a._R_asb_cmd_valid = a._W_request_new_cmd;
        if (a._W_asb_burst_cnt_en)
            a._R_asb_burst_cnt = a._W_ld_asb_burst_cnt ? a._R_asb_b_bs : (a._R_asb_burst_cnt - 1) & 7;
    }
    // 6.
    const uint32_t accepted = a._W_cmd_accepted & 1;
    // _R_asb_write_req is renewed below this line, so the pending flag rises one update after the
    // request. A new request wins over a done signal in the same cycle.
    a._R_arb_writes_pending = (a._R_asb_write_req || (a._R_arb_writes_pending && !a._W_arb_done)) && !r;
    a._R_asb_write_req = a._W_asb_wr_req && !odd;
    a._R_reads_pending =
        ((((a._R_asb_read_req || (a._W_fifo_lt8 && a._R_prefetch_address)) && !odd && accepted) ||
          (a._R_reads_pending && !(a._R_signal_done_d1 && !a._R_two_reads_pending))) &&
         !r);
    // Has to follow _R_reads_pending. With two reads outstanding, the first done signal clears
    // this flag and the second clears _R_reads_pending; in the opposite order the first would
    // clear both.
    a._R_two_reads_pending = ((a._R_asb_prefetch_req && !odd && accepted && a._R_asb_read_req) ||
                              (a._R_two_reads_pending && !a._R_signal_done_d1)) &&
                             !r;
    // 7.
    if (even)
        a._R_asb_state = a._W_asb_next_state;
    a._R_cmd_state = a._W_cmd_next_state;
    a._R_asb_reset_fifo_cc = a._W_asb_reset_fifo;
    a._R_asb_wr_fifo = a._W_asb_write_fifo && !odd;
    // Nothing is popped from an empty fifo, nor once the burst's last word is on its way to the
    // core; an extra pop would lose a prefetched word.
    a._R_asb_rd_fifo =
        a._W_asb_read_fifo && !(odd || a._W_fifo_empty || (a._W_asb_burst_end && a._R_rdata_valid));
    a._R_wr_reg = a._W_reg_wr_req;
    a._R_reg_wr_asb_ff = a._W_rd_reg;
    // 8.
    if (even) {
        // The address moves on by 4 per delivered word and so ends at the one that would continue
        // the run. Four words read from 0x10000000 leave 0x10000010, and a read there can hit.
        if (a._W_asb_rd_req)
            a._R_cmd_address = a._R_asb_b_add;
        else if (a._R_rdata_valid)
            a._R_cmd_address = (a._R_cmd_address + 4) & 0x3FFFFFFF;
        a._R_rdata_valid =
            a._W_asb_read_fifo && !a._W_fifo_empty && !(a._W_asb_burst_end && a._R_rdata_valid);
    }
    // 9.
    a._R_sdram_rd_asb_ff_d4 = a._R_sdram_rd_asb_ff_d3;
    // The stages are shifted from the far end; starting with d1 would carry a strobe through the
    // whole line in one cycle. An SDRAM write access pops the fifo from d4, a read access pushes
    // from d2.
    a._R_sdram_rd_asb_ff_d3 = a._R_sdram_rd_asb_ff_d2;
    a._R_sdram_rd_asb_ff_d2 = a._R_sdram_rd_asb_ff_d1;
    a._R_sdram_rd_asb_ff_d1 = u._W_asb_wr_access;
    a._R_sdram_wr_asb_ff_d2 = a._R_sdram_wr_asb_ff_d1;
    a._R_sdram_wr_asb_ff_d1 = u._W_asb_rd_access;
    a._R_asb_rd_sdone_d1 = u._W_asb_rd_sdone;
    a._R_signal_done_d1 = a._R_signal_done;
    if (r)
        a._R_signal_done = 0;
    else
        a._R_signal_done = csr_region(a._R_ref_address) ? a._W_arb_done : a._W_sdram_signal_done;
    // 10.
    if (a._W_reset_add_counters) {
        a._R_ff_wr_addr = a._R_ff_rd_addr = 0;
    } else {
        if (a._W_ff_wren)
            a._R_ff_wr_addr = (a._R_ff_wr_addr + 1) & 15;
        if (a._W_ff_rden)
            a._R_ff_rd_addr = (a._R_ff_rd_addr + 1) & 15;
    }
    // 11.
    if (a._W_asb_chain_load)
        a._R_asb_chain_cnt = a._W_asb_chain & 0xFF;
    else if (a._W_next_ref)
        a._R_asb_chain_cnt = (a._R_asb_chain_cnt + 1) & 0xFF;
    // 12.
    if (r)
        a._R_prefetch_address = 0;
    else if (a._R_asb_prefetch_req && a._R_asb_read_req)
        a._R_prefetch_address = 1;
    else if (a._W_reset_add_counters)
        a._R_prefetch_address = 0;
    // 13.
    if (a._W_ld_new_ref) {
        a._R_ref_address = cmd_addr;
        a._R_quad_word_aligned = !bit(cmd_addr, 2);
        // A prefetching read ignores the size and length the core asked for and fetches eight full
        // words.
        if (a._R_asb_prefetch_req && a._R_asb_read_req) {
            a._R_burst_cnt = 7;
            a._R_word_size = 2;
        } else {
            a._R_burst_cnt = a._R_asb_bs;
            a._R_word_size = a._R_asb_sz;
        }
    } else if (a._W_next_ref) {
        // Masking with 7 also prepares the next prefetch burst: an aligned run goes 7, 5, 3, 1 and
        // then wraps to 7. Register references move one word at a time.
        if (csr_region(a._R_ref_address))
            a._R_burst_cnt = (a._R_burst_cnt - 1) & 7;
        else if (a._W_quad_word_ref && a._R_burst_cnt)
            a._R_burst_cnt = (a._R_burst_cnt - 2) & 7;
        else
            a._R_burst_cnt = (a._R_burst_cnt - 1) & 7;
        a._R_ref_address = a._W_next_ref_address;
    }
    // 14.
    if (r)
        a._R_read_arb_done = 1;
    else if (a._R_read_arb_done) {
        if (a._R_asb_prefetch_req && !odd && accepted && a._R_asb_read_req)
            a._R_read_arb_done = 0;
    } else if (a._W_arb_done) {
        a._R_read_arb_done = 1;
    }
    // 15.
    a._R_asb_prefetch_req = a._W_asb_pre_req;
    // Steps 6, 12, 13 and 14 test the read and prefetch requests of the cycle before, so both are
    // renewed after them.
    a._R_asb_read_req = a._W_asb_rd_req;
    a._R_asb_sz = a._R_asb_size;
    a._R_asb_bs = a._R_asb_burst;
    a._R_ff_wr_data = a._W_cs2_rd_data;
    a._R_asb_wr_data_in = a._W_ff_rd_data;
    // 16.
    const uint32_t reset_line = u.reset ? u.reset->output() & 1 : 0;
    // Odd cycles sample the core's bus; even cycles pass the sample on to the command registers
    // while the bus side is asking for a command.
    if (odd) {
        a._R_asb_b_add = core.B_A & 0x3FFFFFFF;
        a._R_asb_b_datain = *u.wires.b_d;
        a._R_asb_b_dsel6 = a._R_dsel6;
        a._R_asb_b_write = core.B_WRITE & 1;
        a._R_asb_b_bs = core.B_BS & 7;
        a._R_asb_b_size = core.B_SIZE & 3;
        a._R_dout = a._W_asb_b_dataout;
        a._R_asbrd = a._R_dsel6 && !core.B_WRITE;
        // Reads wait until a word is valid. A write passes without a wait state when the bus side
        // has given its speculative go.
        a._W_wout = a._W_asb_waitout && !(a._W_speculative_go && core.B_WRITE);
        a._R_wo_b = a._W_wout;
        a._R_asb_wait_pre = a._W_wout && a._R_dsel6;
    } else {
        if (a._R_asb_reset) {
            a._R_asb_dsel6 = a._R_asb_write = a._R_asb_size = a._R_asb_burst = 0;
        } else if (a._W_request_new_cmd) {
            a._R_asb_dsel6 = a._R_asb_b_dsel6;
            a._R_asb_write = a._R_asb_b_write;
            a._R_asb_size = a._R_asb_b_size;
            a._R_asb_burst = a._R_asb_b_bs;
        }
        if (a._W_request_new_cmd)
            a._R_asb_addr = a._R_asb_b_add;
        // Set after the test above, which therefore still acts on the previous value.
        a._R_asb_reset = reset_line;
    }
    // 17.
    a._R_reset = reset_line;
}

// Must run before sdram_asb_data_cycle, which uses the requests raised here. The address
// comparison comes first because the bus-side machine branches on the hit.
void sdram_asb_cycle(Sdram_ctl& u)
{
    Sdram_asb_if& a = u.amba;
    // 1.
    a._W_asb_waitout = !a._R_rdata_valid;
    a._W_asb_burst_end = a._R_asb_burst_cnt == 0;
    // 2.
    const uint32_t b = a._R_asb_b_add;
    a._W_asb_address_diff = (b - a._R_cmd_address) & 0x3FFFFFFF;
    // Cacheable means bit 28 set and bit 29 clear, the same test that decides on prefetching in
    // sdram_asb_data_cycle.
    a._W_cacheable_address = bit(b, 28) && !bit(b, 29);
    a._W_address_match = b == a._R_cmd_address;
    a._W_cache_hit = a._R_cache_valid && a._W_address_match && a._W_cacheable_address;
    // 3.
    sdram_asb_next_state(a);
    sdram_asb_cmd_outputs(u);
}

void sdram_asb_data_cycle(Sdram_ctl& u)
{
    Sdram_asb_if& a = u.amba;
    const uint32_t addr = a._R_ref_address;
    const uint32_t c = csr_region(addr);
    // 1.
    a._W_asb_pre_req = bit(a._R_asb_addr, 28) && !bit(a._R_asb_addr, 29);
    // 2.
    a._W_reg_request = a._W_reg_rd_req || a._R_wr_reg;
    // The grant is active low. A reference moves on with a register access or with a granted
    // request, and step 13 of the update then advances address and count.
    a._W_next_ref = a._W_reg_request || (a._W_asb_req && !u.arb._W_asb_gnt_l);
    a._W_quad_word_ref = !bit(addr, 2);
    // 3.
    if (c)
        a._W_burst_done = a._R_burst_cnt == 0;
    else
        a._W_burst_done =
            (a._W_quad_word_ref && a._R_burst_cnt <= 1) || (!a._W_quad_word_ref && a._R_burst_cnt == 0);
    // A burst ends with its last reference, not merely when the count is low. An aligned address
    // with a count of 1 covers both words at once and is done in one reference.
    a._W_arb_done = a._W_burst_done && (c ? a._W_reg_request : a._W_next_ref);
    // 4.
    if (a._R_asb_data_en_h) {
        *u.wires.b_d = a._R_asb_data_data_h;
        *u.wires.b_d_drive = 1;
    }
    // 5.
    a.B_WAIT = a._R_asb_wait_pre && !a._R_reset;
    a._W_signal_done_c = a._R_signal_done || a._R_signal_done_d1;
    // 6.
    a._W_asb_burst_cnt_en = a._R_rdata_valid || a._W_asb_write_fifo || a._W_request_new_cmd;
    a._W_ld_asb_burst_cnt = a._W_request_new_cmd;
    // 7.
    a._W_ff_dir = a._R_reads_pending;
    // Only one direction is outstanding at a time as seen here: pending reads select the read done
    // signal, otherwise the write one counts.
    a._W_sdram_signal_done = a._R_reads_pending ? a._R_asb_rd_sdone_d1 : u._W_asb_wr_sdone;
    // 8.
    a._W_reg_address = addr & 0x1FF;
    a._W_wr_reg_hi = a._R_wr_reg && bit(addr, 2) && !bit(addr, 9);
    a._W_wr_reg_low = a._R_wr_reg && !bit(addr, 2) && !bit(addr, 9);
    a._W_rd_reg = a._W_reg_rd_req && !bit(addr, 9);
    // 9.
    a._W_ff_wren = (c ? a._R_reg_wr_asb_ff : a._R_sdram_wr_asb_ff_d2) || a._R_asb_wr_fifo;
    a._W_ff_rden = (c ? a._W_reg_wr_req : a._R_sdram_rd_asb_ff_d4) || a._R_asb_rd_fifo;
    a._W_reset_add_counters = a._R_asb_reset_fifo_cc;
    // 10.
    a._W_ref_address_inc_val = (a._W_quad_word_ref && a._R_burst_cnt) ? 8 : 4;
    // From address 4 with a count of 7 the references fall at 4, 8, 16, 24 and 32, with counts 7,
    // 6, 4, 2 and 0: eight words in five references.
    a._W_next_ref_address = (addr + a._W_ref_address_inc_val) & 0x3FFFFFFF;
    // 11.
    a._W_asb_chain_load = a._R_asb_chain_cnt == 0 || a._W_load_asb_chain_cnt || a._R_reset;
    // 12.
    a._W_fifo_empty = a._R_ff_wr_addr == a._R_ff_rd_addr;
    // Modulo 16, so a write address of 2 and a read address of 14 give 4 words. Equal addresses
    // mean empty, hence at most 15 words may wait.
    a._W_fifo_diff = (a._R_ff_wr_addr - a._R_ff_rd_addr) & 15;
    a._W_fifo_lt8 = !bit(a._W_fifo_diff, 3);
    // 13.
    a._W_byten = byte_enables(a);
    // 14. The read sees the word before this cycle's write.
    a._W_ff_rd_data = a._W_ram_data_words[a._R_ff_rd_addr & 15];
    if (a._W_ff_wren)
        a._W_ram_data_words[a._R_ff_wr_addr & 15] = a._R_ff_wr_data;
    // 15.
    a._W_asb_b_dataout = a._R_asb_wr_data_in;
    a._W_cs_rd_data = a._W_rd_reg ? a._W_csr_rd_data : u._W_sdram_rd_data_out;
    // The fifo serves both directions: while reads are pending it takes register or SDRAM data,
    // otherwise the core's write data.
    a._W_cs2_rd_data = a._W_ff_dir ? a._W_cs_rd_data : a._R_asb_b_datain;
    // 16.
    sdram_asb_cmd_next_state(u);
}
