// Delay elements: a value driven during step k is the output during step
// k + d (d = 1 to 14). The kernel propagates every element once per step of
// its clock domain and reports outputs nobody drove and inputs driven twice.
// The ring has d + 2 slots; marks bit i says slot i was driven explicitly,
// bit 16 + i that it was driven with the default value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/state.h"

class Delay : public State_object {
public:
    enum { CLK_FBOX = 0, CLK_FBUS = 1, CLK_PCI = 2 };
    enum { MODE_CHECKED = 0, MODE_UNCHECKED = 1, MODE_HOLD = 2 };
    static constexpr int MIN_DELAY = 1;
    static constexpr int MAX_DELAY = 14;  // the marks hold 16 slots per kind

    // A delay outside 1 to 14, or a width outside 1 to 32, is reported and
    // the element is left unusable (valid() false: no state, on no list,
    // drives and propagation do nothing).
    Delay(const char* name, int width, int delay, int clk_type, int mode);
    ~Delay() override;
    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;

    bool valid() const { return stage_count != 0; }

    // Every stage 0; the outputs of the first stage_count - 2 steps are
    // valid zeros.
    void reset();
    void reset(bool) override { reset(); }

    // Drives the input of the current step; explicit 0 is a default drive.
    void drive(uint32_t value, int explicit_drive = 1)
    {
        if (!stage_count)
            return;
        const uint32_t xbit = 1u << write_pos;
        const uint32_t dbit = xbit << 16;
        if (mode == MODE_CHECKED && (marks & (explicit_drive ? xbit : (xbit | dbit))))
            report_drive(explicit_drive);
        marks |= explicit_drive ? xbit : dbit;
        stages[write_pos] = value;
    }

    // Advances by one step.
    void propagate();

    // The output of this step.
    uint32_t output() const { return stages[stage_count ? (read_pos + 1) % stage_count : 0]; }
    const uint32_t* output_ptr() const
    {
        return &stages[stage_count ? (read_pos + 1) % stage_count : 0];
    }

    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    const char* name() const { return name_.c_str(); }
    int width() const { return width_; }
    int delay() const { return stage_count ? stage_count - 2 : 0; }
    State* state() const { return state_; }

    // State_object
    int size() const override { return stage_count; }
    int read_value(uint32_t* words, bool* valid) override;
    int assign_value(uint32_t* words) override;
    int write_value(int32_t value) override;

    Delay* next = nullptr;

    int32_t stage_count = 0;
    uint32_t stages[16] = {};
    int32_t read_pos = 0;
    int32_t write_pos = 0;
    uint32_t marks = 0;
    int32_t mode = 0;

    // Collecting heads, one per clock type (as for buses).
    static Delay* delay_list_fbox_clk;
    static Delay* delay_list_fbus_clk;
    static Delay* delay_list_pci_clk;

private:
    void report_drive(int explicit_drive) const;
    void unlink_collecting();

    std::string name_;
    int width_ = 0;
    State* state_ = nullptr;
};

// Propagates every element of a list, in list order. 1.
int propagate_delay_list(Delay* first);
