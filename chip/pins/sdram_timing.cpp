/*
 * Holds SDRAM pin cycles to the programmed spacings and carries the data they schedule between bus
 * and memory. even_cycle hands the pins to sdram_dira, which takes a short path for idle NOPs or
 * else goes through full_cycle: decode, check_rules, then move_data. These stages share a ring of
 * HISTORY records around head_: reads are scheduled T_cl records ahead, and the rules look back at
 * earlier commands. Set-up has to follow a reset, as the spacings are -1 until then. Long idle
 * runs freeze the ring into an image, laid out again before other cycles.
 */
#include "chip/pins/sdram_timing.h"

#include <cstring>

#include "chip/refs/meta_tag.h"
#include "kernel/messages.h"
#include "kernel/sim/save_restore.h"
#include "kernel/state/data.h"
#include "kernel/state/kinds_io.h"
#include "kernel/state/memory.h"

using kinds_io::get_word;
using kinds_io::put_word;

// Reached from count_nop once more than HISTORY like NOPs have run. The image is kept relative to
// the head, so later NOPs can move head_ alone while ring_at still finds the same records around
// it.
void Sdram_Timing::enter_ring_rest()
{
    for (int k = 0; k < HISTORY; ++k)
        rest_image_[k] = history_[slot(k)];
    ring_rest_ = true;
}

// Puts the image back around the head's present place. If the rest began with head_ at 4 and five
// NOPs followed, head_ is 9: rest_image_[0] goes to history_[9] and rest_image_[14] wraps to
// history_[8].
void Sdram_Timing::lay_out_ring()
{
    ring_rest_ = false;
    for (int k = 0; k < HISTORY; ++k)
        history_[slot(k)] = rest_image_[k];
}

// A null pointer gives wires that are all null, which is why the flag pointer is tested before it
// is written. The struct is copied, so the signals it points to must outlive the checker, not the
// struct.
Sdram_Timing::Sdram_Timing(const Sdram_pin_wires* wires) : wires_(wires ? *wires : Sdram_pin_wires{})
{
    reset();
}

void Sdram_Timing::reset()
{
    // The chip's cycle sets the timing up again as it finds the flag below
    // cleared (no count of pin set-up changes is needed).
    ring_rest_ = false;
    rest_run_ = 0;
    stand_stretch_ = 0;
    // With -1, offsets such as T_cl + 1 and -T_rcd still fall within one turn of the ring, so a
    // cycle that runs before set-up indexes it validly.
    T_rp = T_rcd = T_cl = T_dqm = T_rrd = T_rmin = T_rmax = -1;
    burst_length_ = 0;
    bank_mask_ = row_mask_ = col_mask_ = 0;
    min_rp = min_rcd = min_rrd = min_rmin = 0;
    bank_shift_ = row_shift_ = 0;
    for (int32_t& r : open_row_)
        r = -1;
    burst_remaining_ = burst_start_len_ = burst_bank_ = burst_col_ = burst_write_ = 0;
    // A controller held in reset resets the checker every cycle: the empty
    // history is copied in one piece.
    static const Empty_history empty;
    // An empty Cycle is not all zero bytes (cmd is NOP, which is 1, and tag is -1), so a zero fill
    // would not give this history.
    std::memcpy(history_, empty.cycles, sizeof history_);
    head_ = 0;
    setup_failed_ = false;
    if (wires_.timing_initialized)
        *wires_.timing_initialized = 0;
}

// Stores the values first and tests them afterwards, so a return of 0 does not mean that the old
// timing is kept. The flag is raised only after the last test has passed.
int Sdram_Timing::set_sdram_timing_params(uint32_t t_rp, uint32_t t_rcd, uint32_t t_cl, uint32_t t_rrd,
                                          uint32_t t_rmin, uint32_t t_rmax, uint32_t t_dqm,
                                          uint32_t burst_length, uint32_t row_width, uint32_t col_width)
{
    // The rest's image holds for this timing only.
    stand_stretch_ = 0;
    leave_ring_rest();
    // The run is counted afresh because NOPs under another T_cl or T_dqm touch other records of
    // the ring.
    rest_run_ = 0;
    // The casts turn a value of 2^31 or more negative, so the <= 0 tests below refuse it along
    // with zero.
    T_rp = static_cast<int32_t>(t_rp);
    T_rcd = static_cast<int32_t>(t_rcd);
    T_cl = static_cast<int32_t>(t_cl);
    T_rrd = static_cast<int32_t>(t_rrd);
    T_rmin = static_cast<int32_t>(t_rmin);
    T_rmax = static_cast<int32_t>(t_rmax);
    T_dqm = static_cast<int32_t>(t_dqm);
    burst_length_ = static_cast<int32_t>(burst_length);
    // The mask is the length less one and picks a column's offset within its burst: length 4 and
    // column 6 give offset 2.
    switch (burst_length) {
    case 1: burst_mask_ = 0; break;
    case 2: burst_mask_ = 1; break;
    case 4: burst_mask_ = 3; break;
    case 8: burst_mask_ = 7; break;
    default: sim_error("Invalid burst length specified to sdram pin checker.\n"); break;
    }
    row_width_ = static_cast<int32_t>(row_width);
    col_width_ = static_cast<int32_t>(col_width);
    if (row_width < col_width) {
        sim_error("Column address width cannot be greater than row address width.\n");
        return 0;
    }
    // Widths come from 4-bit register fields: at most 15 + 15 bits.
    bank_mask_ = static_cast<int32_t>(3u << (row_width + col_width));
    col_mask_ = static_cast<int32_t>((1u << col_width) - 1);
    row_mask_ = static_cast<int32_t>(((1u << row_width) - 1) << col_width);
    for (int32_t& r : open_row_)
        r = -1;
    burst_remaining_ = 0;
    bank_shift_ = static_cast<int32_t>(row_width + col_width);
    row_shift_ = static_cast<int32_t>(col_width);
    // Only the first failing test is reported. With HISTORY at 15, the last one admits T_cl up to
    // 12 and T_dqm up to 14.
    const char* bad = nullptr;
    if (burst_length != 2 && burst_length != 4 && burst_length != 8)
        bad = "Invalid maximum burst length specified in set_sdram_timing_params().\n";
    else if (T_rp <= 0)
        bad = "Invalid T_rp specification in set_sdram_timing_params().\n";
    else if (T_rcd <= 0)
        bad = "Invalid T_rcd specification in set_sdram_timing_params().\n";
    else if (T_cl <= 0)
        bad = "Invalid T_cl specification in set_sdram_timing_params().\n";
    else if (T_dqm <= 0)
        bad = "Invalid T_dqm specification in set_sdram_timing_params().\n";
    else if (T_rrd <= 0)
        bad = "Invalid T_rrd specification in set_sdram_timing_params().\n";
    else if (T_rmin <= 0)
        bad = "Invalid T_rmin specification in set_sdram_timing_params().\n";
    else if (T_rmax <= 0)
        bad = "Invalid T_rmax specification in set_sdram_timing_params().\n";
    // The history reaches T_cl + 1 ahead and T_dqm ahead: both must fit.
    else if (T_cl + 2 >= HISTORY || T_dqm >= HISTORY)
        bad = "Invalid T_cl specification in set_sdram_timing_params().\n";
    if (bad) {
        sim_error("%s", bad);
        return 0;
    }
    if (wires_.timing_initialized)
        *wires_.timing_initialized = 1;
    return 1;
}

// The present cycle is 0 and a negative bank matches any bank. An empty range finds nothing, as
// with 1 to T_rp - 1 when T_rp is 1.
bool Sdram_Timing::any_in(int from, int to, int32_t cmd, int32_t bank) const
{
    for (int k = from; k <= to; ++k) {
        const Cycle& c = record(-k);
        if (c.cmd == cmd && (bank < 0 || c.bank == bank))
            return true;
    }
    return false;
}

// Adds the beats already done to the starting column. Length 8 at column 5 gives a
// burst_start_len_ of 3, hence columns 5, 6 and 7: the burst stops at its aligned end and does not
// wrap. The row is looked up for each beat, so the bank must still be open.
int32_t Sdram_Timing::burst_address() const
{
    return (burst_col_ + burst_start_len_ - burst_remaining_) | (open_row_[burst_bank_ & 3] << row_shift_) |
           (burst_bank_ << bank_shift_);
}

void Sdram_Timing::continue_burst(bool cas_cycle, uint32_t dqm, int32_t tag)
{
    // The CAS cycle is itself the first beat and must not count down. Length 4 at column 0
    // schedules column 0 with 4 remaining, then 1, 2 and 3 on the next cycles; the cycle after
    // that reaches 0 and schedules nothing.
    if (!cas_cycle && burst_remaining_ != 0)
        --burst_remaining_;
    if (burst_remaining_ == 0)
        return;
    if (!burst_write_) {
        // Only these three fields are set, so a mask already placed on the record by an asserted
        // dqm survives and hides the read.
        Cycle& c = at(T_cl);
        c.read = 1;
        c.tag = tag;
        c.address = burst_address();
    } else if (!dqm) {
        // Write data belongs to the present cycle. A beat with dqm asserted is dropped, but the
        // countdown above has already stepped past its column.
        Cycle& c = at(0);
        c.write = 1;
        c.tag = tag;
        c.address = burst_address();
    }
}

// Called by begin_cycle when a refresh lies exactly T_rcd back, so the whole window is judged at
// its end. With T_rcd = 3, records -2, -1 and 0 must be NOPs. It only reports; the cycle's result
// does not change.
void Sdram_Timing::check_after_refresh()
{
    for (int k = 1 - T_rcd; k <= 0; ++k)
        if (record(k).cmd != NOP) {
            sim_error("A non-NOP sdram cmd occurred within T_rcd = %d cycles after a "
                      "refresh op.\n",
                      T_rcd);
            break;
        }
}

int Sdram_Timing::check_rules(int32_t cmd, int32_t write, uint32_t dqm, int32_t bank, int32_t row,
                              int32_t column, int32_t* address, int32_t tag)
{
    // Must come first: it moves the head, so that record(0) is this command and record(-1) the
    // cycle before.
    begin_cycle(cmd, bank, dqm);
    bool failed = false;
    // A broken rule does not stop the cycle: further rules are still tested, and the open rows and
    // burst state still follow the command.
    auto fail = [&](const std::string& text) {
        sim_error("%s", text.c_str());
        failed = true;
    };
    const int32_t b = bank & 3;
    switch (cmd) {
    case NOP: continue_burst(false, dqm, tag); break;
    case RAS:
        if (open_row_[b] != -1)
            fail(sim_format("RAS to bank %d occurred while bank was already open.\n", bank));
        // With T_rp = 3, a precharge of this bank 1 or 2 cycles back fails, while one exactly 3
        // back counts in min_rp. The RAS-to-CAS and RAS-to-precharge tests work the same way.
        if (any_in(1, T_rp - 1, PRECHARGE, bank))
            fail(sim_format("Precharge to RAS latency of %d cycles for bank:  %d not satisfied.\n", T_rp,
                            bank));
        else if (record(-T_rp).cmd == PRECHARGE && record(-T_rp).bank == bank)
            ++min_rp;
        // This range includes T_rrd itself and covers all banks: with T_rrd = 2, a RAS 1 or 2
        // cycles back fails and one 3 back is the closest allowed.
        if (any_in(1, T_rrd, RAS, -1))
            fail(sim_format("RAS to RAS spacing of %d cycles not satisfied.\n", T_rrd));
        else if (record(-(T_rrd + 1)).cmd == RAS)
            ++min_rrd;
        continue_burst(false, dqm, tag);
        open_row_[b] = row;
        break;
    case CAS:
        if (open_row_[b] == -1)
            fail(sim_format("CAS issued to bank:  %d, col: 0x%X without bank being open.\n", bank,
                            static_cast<unsigned>(column)));
        if (any_in(1, T_rcd - 1, RAS, bank))
            fail(sim_format("RAS-to-CAS latency of %d cycles for bank:  %d not satisfied.\n", T_rcd, bank));
        else if (record(-T_rcd).cmd == RAS && record(-T_rcd).bank == bank)
            ++min_rcd;
        burst_col_ = column;
        // Replaces a burst still running. Length 8 at column 5 leaves 8 - 5 = 3 beats.
        burst_remaining_ = burst_start_len_ = burst_length_ - (column & burst_mask_);
        burst_bank_ = b;
        if (write) {
            if (record(-1).read && !record(-1).masked)
                fail("No dead cycle detected between read and write data.\n");
            burst_write_ = 1;
            // A write cuts off reads still to come. The latest of them was scheduled T_cl ahead in
            // an earlier cycle, so by now it is at most T_cl - 1 ahead.
            for (int k = 1; k <= T_cl - 1; ++k) {
                at(k).read = 0;
                at(k).tag = -1;
            }
            if (!dqm) {
                at(0).write = 1;
                at(0).tag = tag;
                at(0).address = burst_address();
            }
        } else {
            burst_write_ = 0;
            Cycle& c = at(T_cl);
            c.read = 1;
            c.tag = tag;
            c.address = burst_address();
        }
        continue_burst(true, dqm, tag);
        break;
    case PRECHARGE:
        if (any_in(1, T_rmin - 1, RAS, bank))
            fail(sim_format("RAS to precharge latency of %d cycles for bank:  %d not satisfied.\n", T_rmin,
                            bank));
        else if (record(-T_rmin).cmd == RAS && record(-T_rmin).bank == bank)
            ++min_rmin;
        // Must precede the closing of the row, as burst_address needs it open. The count still
        // stands at 1 in the cycle after the last beat, so a precharge right behind a write burst
        // needs dqm too. Reads already in the history keep their addresses and still come out.
        if (burst_remaining_ != 0 && burst_bank_ == b) {
            if (burst_write_ && !dqm)
                fail("DQM must be asserted with terminating precharge to terminate write "
                     "burst.\n");
            burst_remaining_ = 0;
        }
        open_row_[b] = -1;
        continue_burst(false, dqm, tag);
        break;
    case REFRESH: {
        int open = -1;
        for (int k = 0; k < 4 && open < 0; ++k)
            if (open_row_[k] != -1)
                open = k;
        if (open >= 0) {
            sim_error("Refresh performed while bank %d was open.\n", open);
            fail("Refresh op violated timing constraint.\n");
        }
        // Any command but a NOP counts here, not just a precharge, and one report is enough.
        for (int k = 1; k <= T_rp - 1; ++k)
            if (record(-k).cmd != NOP) {
                fail("Refresh op violated timing constraint.\n");
                break;
            }
        continue_burst(false, dqm, tag);
        break;
    }
    default: sim_error("Invalid cmd bus type received by sdram_pin_check()\n"); return TIMING_ERROR;
    }
    if (failed)
        return TIMING_ERROR;
    // Read last, because a write beat of this very cycle has only just been entered in the head's
    // record.
    return data_cycle(address);
}

int Sdram_Timing::full_cycle(uint32_t a, uint32_t ras_l, uint32_t cas_l, uint32_t we_l, uint32_t dqm,
                             Data& data_bus, int32_t tag)
{
    // The command pins are active when low. RAS and PRECHARGE differ only in we_l, as do CAS reads
    // and writes; NOP and REFRESH ignore it.
    int32_t cmd = NOP;
    int32_t write = 0;
    if (cas_l && ras_l)
        cmd = NOP;
    else if (cas_l)
        cmd = we_l ? RAS : PRECHARGE;
    else if (ras_l) {
        cmd = CAS;
        write = we_l ? 0 : 1;
    } else
        cmd = REFRESH;
    // The bank pins sit just above the row pins. With a row width of 12 and a column width of 8,
    // pins 0x2345 give bank 2, row 0x345 and column 0x45; the command decides which of the last
    // two is used.
    const int32_t bank = static_cast<int32_t>((a >> (row_width_ & 31)) & 3);
    const int32_t row = static_cast<int32_t>(a) & (row_mask_ >> row_shift_);
    const int32_t col = static_cast<int32_t>(a) & col_mask_;
    int32_t address = 0;
    const int r = check_rules(cmd, write, dqm, bank, row, col, &address, tag);
    // TIMING_ERROR goes to move_data as well, which reports it and moves nothing.
    if (r != NO_DATA)
        move_data(r, address, data_bus);
    return r;
}

void Sdram_Timing::move_data(int r, int32_t address, Data& data_bus)
{
    const Sdram_pin_wires& w = wires_;
    // mem and enable are followed before r is looked at, so both must be wired for any call.
    Memory* mem = w.mem->get();
    const bool model = *w.enable != 0;
    if (r == READ || r == WRITE) {
        if (!mem) {
            sim_error("The SDRAM memory was not instantiated (mem_init sdram): the data cycle "
                      "is lost.\n");
            return;
        }
        if (r == READ) {
            const bool quiet = model && *w.amba_ref && *w.rd && *w.rmw;
            int status = 0;
            data_bus = mem->read_untransposed(address, &status, quiet ? 1 : 0);
        } else {
            mem->write_untransposed(address, data_bus);
            // The data write takes the address as it is, whereas the written bit is set at the
            // transposed one.
            mem->model_written_bit(mem->transpose_address(address), 1, 1);
        }
        // The tag comes from the record, not from the present pins: a read's tag was stored T_cl
        // cycles earlier, and another burst may be at the pins by now.
        if (model && record(0).tag != -1) {
            Meta_tag* t = Meta_tag::get_meta_tag(record(0).tag, w.chip);
            // For a read-modify-write the read beats are left out, so only its writes are recorded
            // as done.
            if (t && !(r == READ && t->rmw))
                t->record_reference_done(address);
        }
    } else if (r != NO_DATA) {
        sim_error("Unexpected data cycle type in Sdram_Timing::sdram_dira()\n");
    }
}

// Writes 31 words and then 8 for each ring record. rest_state picks them up by index, so the order
// here and the indices there must change together.
int Sdram_Timing::save_state(FILE* f) const
{
    const int32_t head[] = {wires_.timing_initialized ? static_cast<int32_t>(*wires_.timing_initialized) : 0,
                            T_rp,
                            T_rcd,
                            T_cl,
                            T_dqm,
                            T_rrd,
                            T_rmin,
                            T_rmax,
                            burst_length_,
                            bank_mask_,
                            row_width_,
                            row_mask_,
                            col_width_,
                            col_mask_,
                            min_rp,
                            min_rcd,
                            min_rrd,
                            min_rmin,
                            bank_shift_,
                            row_shift_,
                            open_row_[0],
                            open_row_[1],
                            open_row_[2],
                            open_row_[3],
                            burst_remaining_,
                            burst_start_len_,
                            burst_bank_,
                            burst_col_,
                            burst_write_,
                            head_,
                            HISTORY};
    int ok = 1;
    for (int32_t v : head)
        ok &= put_word(f, v);
    for (int i = 0; i < HISTORY; ++i) {
        // ring_at makes a resting ring look laid out, so a save need not end the rest and the
        // image itself is not stored.
        const Cycle& c = ring_at(i);
        const int32_t w[] = {c.read, c.write, c.masked, c.cmd, c.bank, 0, c.address, c.tag};
        for (int32_t v : w)
            ok &= put_word(f, v);
    }
    return ok;
}

int Sdram_Timing::rest_state(FILE* f)
{
    int32_t w[31 + HISTORY * 8];
    for (int32_t& v : w)
        if (!get_word(f, &v))
            return save_file_damaged("SDRAM pin checker record");
    // Values that index the history or shift must lie in range.
    const int32_t t_cl = w[3], t_dqm = w[4], head = w[29];
    // Words 18, 19 and 10 are the bank shift, row shift and row width. A spacing of -1 passes the
    // next test, since a checker saved after reset holds it.
    const bool shifts_ok = w[18] >= 0 && w[18] < 32 && w[19] >= 0 && w[19] < 32 && w[10] >= 0 && w[10] < 32;
    if (w[0] < 0 || w[0] > 1 || head < 0 || head >= HISTORY || t_cl < -1 || t_cl + 2 >= HISTORY ||
        t_dqm < -1 || t_dqm >= HISTORY || !shifts_ok)
        return save_file_damaged("SDRAM pin checker record");
    T_rp = w[1];
    T_rcd = w[2];
    T_cl = w[3];
    T_dqm = w[4];
    T_rrd = w[5];
    T_rmin = w[6];
    T_rmax = w[7];
    burst_length_ = w[8];
    // The mask is not in the record, so it is derived again from the length; a length of 0, as
    // after reset, gives 0.
    burst_mask_ = burst_length_ == 8 ? 7 : burst_length_ == 4 ? 3 : burst_length_ == 2 ? 1 : 0;
    bank_mask_ = w[9];
    row_width_ = w[10];
    row_mask_ = w[11];
    col_width_ = w[12];
    col_mask_ = w[13];
    min_rp = w[14];
    min_rcd = w[15];
    min_rrd = w[16];
    min_rmin = w[17];
    bank_shift_ = w[18];
    row_shift_ = w[19];
    for (int i = 0; i < 4; ++i)
        open_row_[i] = w[20 + i];
    burst_remaining_ = w[24];
    burst_start_len_ = w[25];
    burst_bank_ = w[26] & 3;
    burst_col_ = w[27];
    burst_write_ = w[28];
    // The words loaded below are a ring already laid out. Were the rest flag left set, record()
    // would go on answering from the old image.
    ring_rest_ = false;
    rest_run_ = 0;
    stand_stretch_ = 0;
    head_ = head;
    for (int i = 0; i < HISTORY; ++i) {
        const int32_t* c = &w[31 + i * 8];
        // Word 5 of each record is a constant 0 in the save and is skipped here.
        history_[i] = Cycle{c[0], c[1], c[2], c[3], c[4], c[6], c[7]};
    }
    if (wires_.timing_initialized)
        *wires_.timing_initialized = static_cast<uint32_t>(w[0]);
    setup_failed_ = false;
    return 1;
}

namespace {

// Runs the pins through the checker, then compares the outcome with the controller's own account
// of the cycle. The result is kept in last_result, which odd and standing cycles hand back.
template <bool Stretch>
int even_cycle(Sdram_Timing& t, uint32_t stretch)
{
    const Sdram_pin_wires& w = t.wires();
    const bool model = *w.enable != 0;
    // With the model off the tag is -1, which move_data takes as no reference to record.
    const int32_t tag = model ? static_cast<int32_t>(*w.burst_tag_index) : -1;
    const int r = t.sdram_dira(*w.address, *w.ras_l, *w.cas_l, *w.we_l, *w.dqm, *w.data_bus, tag);
    t.last_result = r;
    bool reported = false;
    if (model && !*w.disable_pin_check) {
        // The numbers are those of Result: 2 WRITE, 1 READ, 3 NO_DATA. A TIMING_ERROR is 0 and
        // matches none of them, so it is reported here too.
        const int expected = *w.valid_data && *w.wr ? 2 : *w.valid_data && *w.rd ? 1 : 3;
        if (r != expected) {
            reported = true;
            if (expected == 2)
                sim_error("Sdram pin checker did not indicate a write op when a write op was "
                          "done.\n");
            else if (expected == 1)
                sim_error("Sdram pin checker did not indicate a read op when a read op was "
                          "done.\n");
            else
                sim_error("Sdram pin checker did not indicate a NOP op on data bus when a NOP "
                          "was done.\n");
        }
    }
    // A NOP that reports nothing, on pins that stand for the rest of the
    // controller's stretch: the next ones are only counted.
    if constexpr (Stretch) {
        // A standing cycle skips the comparison above, so a mismatch must not be held or its
        // repeated reports would be lost. stand_in itself tests that the ring is at rest and the
        // pins match it.
        if (r == Sdram_Timing::NO_DATA && !reported)
            t.stand_in(stretch, *w.address, *w.ras_l, *w.cas_l, *w.dqm);
    }
    return r;
}

}  // namespace

int sdram_pin_check_even_cycle(Sdram_Timing& t)
{
    return even_cycle<false>(t, 0);
}

// stretch must not be 0, the value by which stand_stretch_ says that nothing is held.
int sdram_pin_check_stretch_cycle(Sdram_Timing& t, uint32_t stretch)
{
    return even_cycle<true>(t, stretch);
}
