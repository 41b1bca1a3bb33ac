// How a unit model meets the delay lines and states of the units around it.
//
// The drive itself (explicit or default, with its checks) is Delay::drive of
// the kernel. A unit reaches another unit's lines through the two small
// handles below, resolved by name once when the chip's units all exist and
// read as plain loads every cycle. A line whose unit is not modelled (not
// built, or not part of this chip) reads as the unit's idle value, so that
// an absent SRAM controller's completion line reads "no microengine" (7),
// not microengine 0.
#pragma once

#include <cstdint>

#include "kernel/state/delay.h"

// A value that another unit drives: the output of its delay line, or the
// word of a register, signal or setting. Reads give the idle value while
// the state is absent.
class Line_in {
public:
    explicit Line_in(uint32_t idle = 0) : idle_(idle) {}
    // The handle points into itself while idle.
    Line_in(const Line_in&) = delete;
    Line_in& operator=(const Line_in&) = delete;

    // Binds to the state of that full name: a delay line, a word state or
    // a bit vector of at most 32 bits; anything else leaves the handle idle.
    // Returns 1 when bound.
    int connect(const char* full_name);
    void disconnect()
    {
        line_ = nullptr;
        word_ = &idle_;
    }

    uint32_t value() const
    {
        if (line_) {
            return line_->staged_output();
        }
        return *word_;
    }
    // The stage after the output (the value the line gives next cycle, as
    // far as it has been driven); the idle value for a word or an absent
    // line.
    uint32_t next_value() const;

    bool bound() const { return line_ || word_ != &idle_; }
    uint32_t idle() const { return idle_; }
    // The delay line it reads, if any.
    const Delay* line() const { return line_; }
    // The word it reads while it reads no line (its idle value when unbound).
    const uint32_t* word() const { return word_; }
    // The value is known without reading: unbound (the idle value) or a
    // quiet line (its default). Returns false when the line must be read.
    bool settled(uint32_t* value) const
    {
        if (!bound()) {
            *value = idle_;
            return true;
        }
        if (line_ && line_->quiet()) {
            *value = line_->default_value();
            return true;
        }
        return false;
    }

private:
    const Delay* line_ = nullptr;
    const uint32_t* word_ = &idle_;
    uint32_t idle_;
};

// A delay line this unit drives but another unit (or the chip) owns.
// Drives to an absent line go nowhere.
class Line_out {
public:
    int connect(const char* full_name);
    void disconnect() { line_ = nullptr; }
    void drive(uint32_t value, int explicit_drive = 1)
    {
        if (line_)
            line_->drive(value, explicit_drive);
    }
    bool bound() const { return line_ != nullptr; }
    Delay* line() const { return line_; }

private:
    Delay* line_ = nullptr;
};

// The stage after a delay element's output.
uint32_t delay_next_stage(const Delay& d);
