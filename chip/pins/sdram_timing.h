// The SDRAM devices behind a chip's controller pins (the memory
// transactor): once per SDRAM cycle it decodes the pin command, holds it to
// the SDRAM timing rules, keeps a short history of commands and scheduled
// data cycles, and moves the data of the cycle between the data bus and the
// chip's SDRAM memory. A cycle that breaks a rule moves no data, as real
// parts would misbehave then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "kernel/sim/shortcuts.h"

class Chip;
class Data;
class Memory;

// What the checker reads and writes of its neighbours, bound once when the
// chip is built, grouped by the unit that drives each; in brackets when
// it reads it (each even cycle, while the controller is evaluated). The
// chip itself only names the reference tags' owner.
struct Sdram_pin_wires {
    Chip* chip = nullptr;
    // Driven by the SDRAM controller (named reads of its pins and words):
    // its clock phase and model switches [each cycle], its pins, its data
    // bus, which the checker also drives on a read, and the burst at its
    // pin stage: whether it moves data, which way, an ASB read-modify-
    // write, its tag [each even cycle; the data moves].
    const uint32_t* odd_cycle = nullptr;
    const uint32_t* enable = nullptr;
    const uint32_t* disable_pin_check = nullptr;
    const uint32_t* address = nullptr;
    const uint32_t* ras_l = nullptr;
    const uint32_t* cas_l = nullptr;
    const uint32_t* we_l = nullptr;
    const uint32_t* dqm = nullptr;
    Data* data_bus = nullptr;
    const uint32_t* valid_data = nullptr;
    const uint32_t* rd = nullptr;
    const uint32_t* wr = nullptr;
    const uint32_t* rmw = nullptr;
    const uint32_t* amba_ref = nullptr;
    const uint32_t* burst_tag_index = nullptr;
    // The chip's SDRAM memory, null until defined [the data moves], and
    // the chip's flag that the timing took effect, which the checker sets
    // [when the timing is programmed].
    const std::unique_ptr<Memory>* mem = nullptr;
    uint32_t* timing_initialized = nullptr;
};

class Sdram_Timing {
public:
    static constexpr int HISTORY = 15;
    enum Cmd : int32_t { NOP = 1, RAS = 2, CAS = 3, PRECHARGE = 4, REFRESH = 5 };
    // Data-cycle results.
    enum Result : int { TIMING_ERROR = 0, READ = 1, WRITE = 2, NO_DATA = 3 };

    struct Cycle {
        int32_t read = 0, write = 0, masked = 0;
        int32_t cmd = NOP;
        int32_t bank = 0;
        int32_t address = 0;
        int32_t tag = -1;
    };

    // Without wires (a check of the rules alone) the checker keeps no
    // flag and must not be given a data cycle.
    explicit Sdram_Timing(const Sdram_pin_wires* wires);

    // Forgets the timing and the history; the chip re-programs the checker
    // in its next cycle.
    void reset();
    // 1 when taken, 0 after a report.
    int set_sdram_timing_params(uint32_t t_rp, uint32_t t_rcd, uint32_t t_cl, uint32_t t_rrd, uint32_t t_rmin,
                                uint32_t t_rmax, uint32_t t_dqm, uint32_t burst_length, uint32_t row_width,
                                uint32_t col_width);
    // A failed set-up is reported once; the next reset allows another try.
    bool setup_failed() const { return setup_failed_; }
    void mark_setup_failed() { setup_failed_ = true; }

    // The pins of one SDRAM cycle; moves the data of the cycle. (Inline in
    // the chip cycle's calls, which run it every other cycle.)
    [[gnu::always_inline]] int sdram_dira(uint32_t address_pins, uint32_t ras_l, uint32_t cas_l,
                                          uint32_t we_l, uint32_t dqm, Data& data_bus, int32_t tag)
    {
        if (sdram_pin_rest && cas_l && ras_l && burst_remaining_ == 0) {
            // A NOP with no burst running breaks no rule and schedules
            // nothing: the history moves on and the cycle's data, if any,
            // is moved.
            const int32_t bank = bank_of(address_pins);
            if (ring_rest_) {
                if (bank == rest_bank_ && dqm == rest_dqm_) {
                    head_ = head_ + 1 == HISTORY ? 0 : head_ + 1;
                    return NO_DATA;
                }
                leave_ring_rest();
            }
            begin_cycle(NOP, bank, dqm);
            int32_t address = 0;
            const int r = data_cycle(&address);
            // A data cycle falls within a turn of the full cycle that set
            // it up, which started the run again.
            if (r != NO_DATA)
                move_data(r, address, data_bus);
            else
                count_nop(bank, dqm);
            return r;
        }
        leave_ring_rest();
        rest_run_ = 0;
        return full_cycle(address_pins, ras_l, cas_l, we_l, dqm, data_bus, tag);
    }
    // The rules for one decoded command; *address is the data cycle's.
    int sdram_pin_check(int32_t cmd, int32_t write, uint32_t dqm, int32_t bank, int32_t row, int32_t column,
                        int32_t* address, int32_t tag)
    {
        stand_stretch_ = 0;
        return check_rules(cmd, write, dqm, bank, row, column, address, tag);
    }

    int save_state(FILE* f) const;
    // Reads the whole record before changing anything; a damaged record
    // (head or count out of range) is refused.
    int rest_state(FILE* f);

    // The result of the latest even cycle's check (the chip cycle's value).
    int last_result = 0;
    // The commands issued at exactly the minimum spacing.
    int32_t min_rp = 0, min_rcd = 0, min_rrd = 0, min_rmin = 0;

    const Cycle& record(int k) const { return ring_at(slot(k)); }
    // The ring stands still around the head (see count_nop).
    bool ring_resting() const { return ring_rest_; }
    int32_t t_cl() const { return T_cl; }
    int32_t t_rmax() const { return T_rmax; }
    int32_t row_width() const { return row_width_; }
    const Sdram_pin_wires& wires() const { return wires_; }

    // While the SDRAM controller rests uncalled its pins stand. A cycle on
    // pins that a next cycle would take as a like NOP of the ring rest
    // (the head moves on, nothing else) holds for the rest of the
    // controller's stretch (its count, never 0): the chip's cycle, the
    // checker's only caller meanwhile, then only moves the head
    // (sdram_pin_stand).
    void stand_in(uint32_t stretch, uint32_t address_pins, uint32_t ras_l, uint32_t cas_l, uint32_t dqm)
    {
        if (sdram_pin_stand && ring_rest_ && sdram_pin_rest && cas_l && ras_l && burst_remaining_ == 0 &&
            bank_of(address_pins) == rest_bank_ && dqm == rest_dqm_)
            stand_stretch_ = stretch;
    }
    bool stands_in(uint32_t stretch) const { return stand_stretch_ == stretch; }
    void count_standing() { head_ = head_ + 1 == HISTORY ? 0 : head_ + 1; }

private:
    int32_t bank_of(uint32_t address_pins) const
    {
        return static_cast<int32_t>((address_pins >> (row_width_ & 31)) & 3);
    }

    // The history's index k records after the head; the offsets of the
    // rules lie within one turn of the ring, so they need no division.
    int slot(int k) const
    {
        const int i = head_ + k;
        if (i >= 0 && i < HISTORY)
            return i;
        if (i >= HISTORY && i < 2 * HISTORY)
            return i - HISTORY;
        if (i < 0 && i >= -HISTORY)
            return i + HISTORY;
        return (i % HISTORY + HISTORY) % HISTORY;
    }
    Cycle& at(int k) { return history_[slot(k)]; }
    // Record i of the ring as the every-cycle model holds it.
    const Cycle& ring_at(int i) const
    {
        return ring_rest_ ? rest_image_[i >= head_ ? i - head_ : i - head_ + HISTORY] : history_[i];
    }
    // After a NOP that moved no data. Each NOP clears the record T_cl + 1
    // ahead, writes the head's command and bank and may mask the record
    // T_dqm ahead: after a whole turn of the ring of like NOPs (same bank
    // pins, same mask) the records around the head stand as they are, and
    // the next like NOPs only move the head (the ring is laid out again
    // from its image when anything else happens).
    void count_nop(int32_t bank, uint32_t dqm)
    {
        if (bank != rest_bank_ || dqm != rest_dqm_) {
            rest_bank_ = bank;
            rest_dqm_ = dqm;
            rest_run_ = 0;
        }
        if (++rest_run_ > HISTORY && sdram_pin_ring_rest)
            enter_ring_rest();
    }
    void enter_ring_rest();
    void leave_ring_rest()
    {
        if (ring_rest_)
            lay_out_ring();
    }
    void lay_out_ring();
    // The head moves on, the cycle's command is recorded and a refresh
    // T_rcd behind is checked: the start of every cycle.
    void begin_cycle(int32_t cmd, int32_t bank, uint32_t dqm)
    {
        dqm_ = dqm;
        head_ = head_ + 1 == HISTORY ? 0 : head_ + 1;
        at(T_cl + 1) = Cycle{};
        Cycle& now = history_[head_];
        now.cmd = cmd;
        now.bank = bank;
        if (dqm)
            at(T_dqm).masked = 1;
        if (record(-T_rcd).cmd == REFRESH)
            check_after_refresh();
    }
    void check_after_refresh();
    // The data cycle the history schedules now.
    int data_cycle(int32_t* address) const
    {
        const Cycle& now = history_[head_];
        *address = now.address;
        if (now.read && !now.masked)
            return READ;
        return now.write ? WRITE : NO_DATA;
    }
    int check_rules(int32_t cmd, int32_t write, uint32_t dqm, int32_t bank, int32_t row, int32_t column,
                    int32_t* address, int32_t tag);
    int full_cycle(uint32_t a, uint32_t ras_l, uint32_t cas_l, uint32_t we_l, uint32_t dqm, Data& data_bus,
                   int32_t tag);
    void move_data(int r, int32_t address, Data& data_bus);
    bool any_in(int from, int to, int32_t cmd, int32_t bank) const;  // records -from .. -to
    void continue_burst(bool cas_cycle, uint32_t dqm, int32_t tag);
    int32_t burst_address() const;

    Sdram_pin_wires wires_;
    int32_t T_rp = -1, T_rcd = -1, T_cl = -1, T_dqm = -1, T_rrd = -1, T_rmin = -1, T_rmax = -1;
    int32_t burst_length_ = 0, burst_mask_ = 0;
    int32_t bank_mask_ = 0, row_width_ = 0, row_mask_ = 0, col_width_ = 0, col_mask_ = 0;
    int32_t bank_shift_ = 0, row_shift_ = 0;
    int32_t open_row_[4] = {-1, -1, -1, -1};
    int32_t burst_remaining_ = 0, burst_start_len_ = 0, burst_bank_ = 0, burst_col_ = 0, burst_write_ = 0;
    uint32_t dqm_ = 0;
    Cycle history_[HISTORY];
    struct Empty_history {
        Cycle cycles[HISTORY];
    };
    int32_t head_ = 0;
    uint32_t stand_stretch_ = 0;  // 0: holds for no stretch
    bool setup_failed_ = false;
    // The run of like NOPs and, at rest, the records around the head
    // (rest_image_[k] is record k after the head).
    int32_t rest_run_ = 0, rest_bank_ = -1;
    uint32_t rest_dqm_ = 0;
    bool ring_rest_ = false;
    Cycle rest_image_[HISTORY];
};

// The chip cycle's call: on even SDRAM cycles the controller's pins go
// through the checker, and its result is compared with what the
// controller's pin stage says. Returns the latest result.
int sdram_pin_check_even_cycle(Sdram_Timing& t);
// The same in a stretch of the uncalled controller (stretch, not 0): pins
// found standing are held so for the stretch.
int sdram_pin_check_stretch_cycle(Sdram_Timing& t, uint32_t stretch);
// An odd cycle only hands back the even one's result, and so does an even
// one whose pins stand: inline, so that they cost the chip's cycle no call
// and no register saves.
inline int sdram_pin_check_cycle(Sdram_Timing& t, uint32_t stretch = 0)
{
    if (*t.wires().odd_cycle)
        return t.last_result;
    if (stretch) {
        if (t.stands_in(stretch)) {
            t.count_standing();
            return t.last_result;
        }
        return sdram_pin_check_stretch_cycle(t, stretch);
    }
    return sdram_pin_check_even_cycle(t);
}
