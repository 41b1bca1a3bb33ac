// The pin checkers of a chip's memory devices: SDRAM (sdram_timing.h), SRAM
// and the two slow-port devices (flash and MAC). The chip's cycle programs
// their timing until it has taken effect and runs one check per core
// cycle. Each checker writes and reads its own record of the chip's save
// record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "chip/base/unit.h"
#include "chip/pins/sdram_timing.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/bus.h"

class Bus;
class Bus_client;
class Chip;
class Data;
class Memory;

// What the SRAM and slow-port checkers read and drive of their neighbours,
// bound once when the chip is built, grouped by the unit that drives
// each; in brackets when they read it (the SRAM checker each cycle the
// controller's pins select the SRAM, the slow-port checkers each cycle
// they select a slow device). The chip itself only names the reference
// tags' owner.
struct Sram_pin_wires {
    Chip* chip = nullptr;
    // Driven by the SRAM controller (named reads of its pins and words):
    // its clock phase and model switch [each cycle], the flash width
    // [slow port], its pins [each check], its data bus, which the SRAM
    // checker also drives on a read [data cycles], and the reference in
    // its command pipe [the tags of the checks].
    const uint32_t* odd_cycle = nullptr;
    const uint32_t* enable = nullptr;
    const uint32_t* flash_16 = nullptr;
    const uint32_t* address = nullptr;
    const uint32_t* slow_en_l = nullptr;
    const uint32_t* hi_en_l = nullptr;
    const uint32_t* lo_en_l = nullptr;
    const uint32_t* we_l = nullptr;
    const uint32_t* ce_l = nullptr;
    const uint32_t* soe_l = nullptr;
    const uint32_t* slow_rd_l = nullptr;
    const uint32_t* slow_we_l = nullptr;
    const uint32_t* mce_l = nullptr;
    Data* data_bus = nullptr;
    const Data* cmd_pipe_ref = nullptr;
    // The chip's SRAM, flash and MAC memories, each null until defined
    // [data cycles], and the slow-port data bus with the chip's client on
    // it, which the slow-port checkers drive [slow-port cycles].
    const std::unique_ptr<Memory>* sram_mem = nullptr;
    const std::unique_ptr<Memory>* flash_mem = nullptr;
    const std::unique_ptr<Memory>* mac_mem = nullptr;
    const std::unique_ptr<Bus>* slow_bus = nullptr;
    const std::unique_ptr<Bus_client>* slow_bus_client = nullptr;
};

// The SRAM devices on the SRAM controller's pins: decodes the enables once
// per SRAM cycle, schedules the data cycle after the read latency and
// performs it on the chip's SRAM memory through the controller's data bus.
class Sram_Timing {
public:
    explicit Sram_Timing(const Sram_pin_wires& wires) : wires_(wires) { reset(); }

    // Read latency in SRAM cycles (1 flow-through, 2 pipelined), the
    // high/low enable address bit and the no-bank-select flag. Refused (0,
    // reported) once the first access locked the timing, or for a latency
    // of 0.
    int set_sram_timing_params(uint32_t t_cl, uint32_t hi_lo_en_addr_bit, uint32_t no_bank_select);
    bool locked() const { return locked_; }
    // The set-up would take exactly these values again (and succeed).
    bool holds(uint32_t t_cl, uint32_t hi_lo_en_addr_bit, uint32_t no_bank_select) const
    {
        return t_cl_ == t_cl && t_cl > 0 && t_cl < HISTORY - 1 && h_ == hi_lo_en_addr_bit &&
               no_bank_select_ == (no_bank_select ? 1u : 0u);
    }
    uint32_t t_cl() const { return t_cl_; }
    void reset();

    // 1 read data cycle, 2 write data cycle, 3 no data.
    int pin_check(uint32_t address, uint32_t slow_en_l, uint32_t hi_en_l, uint32_t lo_en_l, uint32_t we_l,
                  uint32_t ce_l, uint32_t soe_l, int32_t tag);

    // Pins that select no device (the slow port has them, or neither
    // enable, or no chip enable): the cycle only moves the history on.
    bool selects_nothing(uint32_t slow_en_l, uint32_t hi_en_l, uint32_t lo_en_l, uint32_t ce_l) const
    {
        if (!sram_pin_rest)
            return false;
        if (slow_en_l != 1)
            return true;
        const bool hi = hi_en_l != 0, lo = lo_en_l != 0;
        if (!no_bank_select_ && hi == lo)
            return hi;  // both low is reported by the full check
        return (ce_l & 15) == 15;
    }
    // pin_check for such pins, without the decode. Once every record has
    // been cleared since the last one was filled, only the head moves.
    int resting_check()
    {
        head_ = head_ + 1 == HISTORY ? 0 : head_ + 1;
        if (clear_steps_ >= HISTORY)
            return 3;
        ++clear_steps_;
        clear(at(static_cast<int>(t_cl_) + 1));
        return data_cycle();
    }

    // The timing and the records; the lock is no part of the record.
    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    const Sram_pin_wires& wires() const { return wires_; }

    static constexpr int HISTORY = 15;

private:
    struct Record {
        uint32_t read = 0, write = 0, cleared = 1, address = 0;
        int32_t tag = 0;
    };
    // Record k after the head (0 <= k < HISTORY).
    Record& at(int k)
    {
        const int i = head_ + k;
        return history_[i >= HISTORY ? i - HISTORY : i];
    }
    static void clear(Record& r)
    {
        r.read = r.write = 0;
        r.cleared = 1;
        r.address = 0;
    }

    // Step 3: the data cycle the history schedules now.
    int data_cycle();

    Sram_pin_wires wires_;
    uint32_t t_cl_ = 0, h_ = 0, no_bank_select_ = 0;
    Record history_[HISTORY];
    int head_ = 0;
    // Steps since a record was last filled (at most HISTORY): each step
    // clears the record t_cl + 1 ahead, so after HISTORY of them all are
    // clear.
    int clear_steps_ = 0;
    bool locked_ = false;
};

// A slow-port device's checker: the flash or a MAC device.
class Slowport_Timing {
public:
    Slowport_Timing(bool flash_device, const Sram_pin_wires& wires)
        : flash_device(flash_device), wires_(wires)
    {
        reset();
    }

    // Latency, chip-enable address bit, chip-enable and strobe times (in
    // slow-port counter values) and the mode (bit 0 the latency, bit 1 the
    // other times; 0 both). 1 when taken; 0 after a report, and the checker
    // then stays idle until a set-up with other values is taken.
    int set_flash_timing_params(uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                                uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                                uint32_t mode);
    int set_mac_timing_params(uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                              uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                              uint32_t mode, uint32_t use_rdy_pin);
    // The chip cycle sets the checker up while this is true: never set up,
    // or the last set-up failed and the values differ from the failed ones.
    bool needs_setup(const uint32_t (&values)[7]) const;
    bool has_timing() const { return mode_ != 0 && !failed_; }
    void reset();

    // 1 a read completed this cycle, 2 a write, 3 otherwise.
    int pin_check(uint32_t address, uint32_t rd_l, uint32_t we_l, uint32_t ce, int32_t tag);
    // The same cycle for pins that stand as they stood last cycle with
    // neither strobe asserted: only the history and the stable count move,
    // so the check is done here at a fraction of the cost. False, having
    // changed nothing, for any other cycle (pin_check then runs). bus is
    // the slow-port data bus.
    bool resting_check(uint32_t address, uint32_t rd_l, uint32_t we_l, uint32_t ce, uint32_t bus)
    {
        // The enables in full: a value pin_check would read otherwise than
        // its four bits takes the full check.
        const uint32_t pins = (rd_l & 1) | (we_l & 1) << 1 | ce << 2;
        if (pins != rest_pins_ || address != last_address_ || !slowport_rest_skip)
            return false;
        if (clear_steps_ < len_) {
            head_ = head_ + 1 == len_ ? 0 : head_ + 1;
            ++clear_steps_;
            clear(at(t_cycle_ + 1));
        } else {
            ++idle_steps_;  // every record clear: only the head would move
        }
        stable_ += rest_selected_;
        last_data_ = bus;
        return true;
    }

    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    uint32_t t_cl() const { return t_cl_; }
    uint32_t t_cycle() const { return t_cycle_; }
    const Sram_pin_wires& wires() const { return wires_; }

    bool flash_device;
    static constexpr int HISTORY = 500;

private:
    struct Record {
        uint32_t read = 0, write = 0, cleared = 1, address = 0;
        int32_t tag = -1;
    };
    // The head after the steps counted in idle_steps_.
    int moved_head() const
    {
        return static_cast<int>((static_cast<uint64_t>(head_) + idle_steps_) % static_cast<uint64_t>(len_));
    }
    void move_head()
    {
        if (idle_steps_) {
            head_ = moved_head();
            idle_steps_ = 0;
        }
    }
    // Record k after the head (0 <= k < the history length).
    Record& at(int k)
    {
        const int n = static_cast<int>(history_.size());
        const int i = head_ + k;
        return history_[static_cast<std::size_t>(i >= n ? i - n : i)];
    }
    static void clear(Record& r)
    {
        r.read = r.write = 0;
        r.cleared = 1;
        r.address = 0;
        r.tag = -1;
    }
    int set_params(const char* device, uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                   uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert, uint32_t mode);

    // What resting_check takes: the last pins when they assert no strobe
    // and select at most one device of a checker with its timing (else a
    // value no pins give), and whether they select one.
    void update_rest_key();

    Sram_pin_wires wires_;
    int32_t t_cl_ = 0, t_ce_setup_ = 0, t_ce_hold_ = 0, t_cycle_ = 0;
    uint32_t stable_ = 0, last_address_ = 0, last_data_ = 0, last_pins_ = 0;
    uint32_t ce_shift_ = 0, mode_ = 0, use_rdy_pin_ = 0;
    int head_ = 0;
    std::vector<Record> history_;
    int len_ = 0;  // the history's length
    // Steps since a record was last filled (at most len_): each step
    // clears the record t_cycle + 1 ahead, so after len_ of them all are
    // clear.
    int clear_steps_ = 0;
    // Resting steps taken while every record was clear, whose moves of the
    // head are made when the history is next looked at (the full check, a
    // save): a clear history reads the same from any head.
    uint64_t idle_steps_ = 0;
    uint32_t rest_pins_ = ~0u, rest_selected_ = 0;
    // The values of a refused set-up (latency, enable bit, the four times,
    // the ready pin).
    bool failed_ = false;
    uint32_t failed_values_[7] = {};
};

// One core cycle's check of each device. The SRAM check returns 1 when the
// SRAM data bus copy is to be taken; the MAC check returns its result code
// (1 and 2 say the device is ready).
// A resting cycle (pins that select nothing, or slow-port pins standing
// with no strobe) costs the chip's cycle no call: it is inline, the full
// checks are not.
int sram_pin_check_full(Sram_Timing& t);
int flash_pin_check_full(Slowport_Timing& t);
int mac_pin_check_cycle(Slowport_Timing& t);

// The slow-port data bus as it stands (0 without the bus).
inline uint32_t slow_bus_value(const Sram_pin_wires& w)
{
    return *w.slow_bus ? (*w.slow_bus)->value : 0;
}

inline int sram_pin_check_cycle(Sram_Timing& t)
{
    const Sram_pin_wires& w = t.wires();
    if (*w.odd_cycle)
        return 0;
    if (t.selects_nothing(*w.slow_en_l, *w.hi_en_l, *w.lo_en_l, *w.ce_l))
        return t.resting_check();
    return sram_pin_check_full(t);
}

inline int flash_pin_check_cycle(Slowport_Timing& t)
{
    const Sram_pin_wires& w = t.wires();
    if (t.resting_check(*w.address, *w.slow_rd_l, *w.slow_we_l, *w.ce_l, slow_bus_value(w)))
        return 0;
    return flash_pin_check_full(t);
}
