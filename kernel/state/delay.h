// Delay elements: a value driven during step k is the output during step
// k + d (d = 1 to 14). The kernel propagates every element once per step of
// its clock domain and reports outputs nobody drove and inputs driven twice.
// The ring has d + 2 slots; marks bit i says slot i was driven explicitly,
// bit 16 + i that it was driven with the default value.
//
// A line may carry its owner's default drive (set_default): the kernel
// applies it when the step is propagated, so an idle owner makes no call
// per cycle. A line on a Delay_list whose stages all hold its default and
// that nobody drives goes quiet: the list skips it, and its ring positions
// and marks, which only rotate while quiet, are worked out from the list's
// step count when something reads or drives it (sync, drive, save).
//
// An unchecked line without a default that its owner drives in every step
// with the value all its stages hold rests likewise: such a drive only
// notes the step, and the list wakes the line in the first step that
// brings no drive or another value.
//
// A one-cycle line whose steps alternate between two settled values (its
// owner drives one in odd steps and the other, or nothing over a default,
// in even ones) rests in two phases: the list only writes the output
// stage each step, and a drive as expected only notes the step. Anything
// else (no drive where one is due, another value, a second drive, a
// default drive) wakes the line first, so that checks and messages are
// those of a line propagated every step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/sim/shortcuts.h"
#include "kernel/state/state.h"

class Delay_list;

class Delay : public State_object {
public:
    enum { CLK_FBOX = 0, CLK_FBUS = 1, CLK_PCI = 2 };
    enum { MODE_CHECKED = 0, MODE_UNCHECKED = 1, MODE_HOLD = 2 };
    // When the owner's default drive falls in the step: DEFAULT_FIRST at
    // its start (explicit drives of the step override it), DEFAULT_LAST at
    // its end, only when nobody drove the line; DEFAULT_HELD as LAST, but
    // marked as an explicit drive (a level that wiring holds on the line).
    enum Default_kind { DEFAULT_NONE = 0, DEFAULT_FIRST = 1, DEFAULT_LAST = 2, DEFAULT_HELD = 3 };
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

    // Something drove the input of the current step (a start-of-step
    // default counts).
    bool driven_this_step() const
    {
        if (rest_)
            return drive_step_ == *list_steps_;
        const uint32_t xbit = 1u << write_pos;
        return ((marks | (default_kind_ == DEFAULT_FIRST ? xbit << 16 : 0)) & (xbit | xbit << 16)) != 0;
    }

    // Drives the input of the current step; explicit 0 is a default drive.
    void drive(uint32_t value, int explicit_drive = 1)
    {
        // A resting line's drive of the value it holds first: its owner
        // repeats it every step. Only a valid line sleeps. Each resting
        // line's first drive in a step is counted, so that the list need
        // not look for one that was not driven.
        if (rest_) {
            const uint64_t step = *list_steps_;
            if (explicit_drive &&
                (rest_ == REST_STEADY
                     ? value == stages[0]
                     : drive_step_ != step && static_cast<int64_t>(value) == alt_expect_[step & 1])) {
                if (drive_step_ != step) {
                    drive_step_ = step;
                    ++*list_rest_drives_;
                }
                return;
            }
            wake();
        } else if (quiet_) {
            wake();
        } else if (!stage_count) {
            return;
        }
        const uint32_t xbit = 1u << write_pos;
        const uint32_t dbit = xbit << 16;
        // A start-of-step default counts as already driven.
        const uint32_t m = marks | (default_kind_ == DEFAULT_FIRST ? dbit : 0);
        if (mode == MODE_CHECKED && (m & (explicit_drive ? xbit : (xbit | dbit))))
            report_drive(explicit_drive, m);
        marks |= explicit_drive ? xbit : dbit;
        stages[write_pos] = value;
    }

    // The owner's default drive, applied by the kernel in every step (see
    // Default_kind). enabled false suspends it while the owner is switched
    // off (the line then needs real drives again).
    void set_default(uint32_t value, Default_kind kind);
    void set_default_enabled(bool enabled);
    uint32_t default_value() const { return default_value_; }
    Default_kind default_kind() const { return default_kind_; }
    bool has_default() const { return suspended_kind_ != DEFAULT_NONE; }
    Delay_list* list() const { return list_; }

    // Advances by one step.
    void propagate();

    // Brings the ring positions and marks of a quiet line up to date (they
    // are read as plain fields by checks and tests).
    void sync()
    {
        if (quiet_ || rest_)
            catch_up();
    }
    bool quiet() const { return quiet_; }
    // Before the ring is changed other than by drive: a quiet line rejoins
    // its list.
    void wake_up()
    {
        if (quiet_ || rest_)
            wake();
    }
    // Skipped by its list while driven steadily (see the file comment).
    bool resting() const { return rest_ == REST_STEADY; }
    // Rests in two phases (see the file comment).
    bool alternating() const { return rest_ == REST_ALTERNATING; }

    // The stage after the output: what the line gives next step, as far as
    // it has been driven in this step (a start-of-step default counts).
    uint32_t next_stage() const;

    // The output of this step.
    uint32_t output() const { return stages[stage_count ? (read_pos + 1) % stage_count : 0]; }
    // The same for a line with stages, without the division: the per-cycle
    // reads of other units' lines.
    uint32_t staged_output() const
    {
        const int32_t p = read_pos + 1;
        return stages[p == stage_count ? 0 : p];
    }
    const uint32_t* output_ptr() const { return &stages[stage_count ? (read_pos + 1) % stage_count : 0]; }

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
    friend class Delay_list;
    void report_drive(int explicit_drive, uint32_t seen_marks) const;
    void unlink_collecting();
    // The write slot's stage and marks once the step's default is applied.
    void settled_write_slot(uint32_t* stage, uint32_t* slot_marks) const;
    void apply_default();
    void step_active();
    bool steady() const;
    bool step_default_one_cycle();
    bool steady_driven() const;
    // After a step: the line alternates as a two-phase rest needs; sets
    // the phases' values and drives.
    bool start_alternating();
    // The value settled in a step of the list (an alternating line).
    uint32_t alt_value(uint64_t step) const { return alt_value_[step & 1]; }
    // Back on its list's active lines without catching up (the ring is
    // about to be replaced).
    void rejoin();
    // The marks of a line that only its default drives, right after a step.
    uint32_t steady_marks() const;
    void catch_up();
    void wake();

    std::string name_;
    int width_ = 0;
    State* state_ = nullptr;

    uint32_t default_value_ = 0;
    Default_kind default_kind_ = DEFAULT_NONE;
    Default_kind suspended_kind_ = DEFAULT_NONE;
    Delay_list* list_ = nullptr;
    int32_t order_ = 0;  // position on the list
    bool quiet_ = false;
    uint64_t quiet_since_ = 0;  // the list's step count when it went quiet
    enum Rest : uint8_t { REST_NONE = 0, REST_STEADY = 1, REST_ALTERNATING = 2 };
    Rest rest_ = REST_NONE;
    uint64_t drive_step_ = 0;  // the list's step count at the last drive while resting
    // An alternating line, by the parity of the list's step: the value the
    // step settles, the drive it expects (-1: none, its default settles
    // it), and the output stage the list writes.
    uint32_t alt_value_[2] = {};
    int64_t alt_expect_[2] = {-1, -1};
    int32_t alt_out_ = 0;
    // The list's step from which the line may be tried for the two-phase
    // rest again, and the wait after a short rest: a line that works by
    // turns with its owner is not tried, laid to rest and woken every step.
    uint64_t alt_retry_at_ = 0;
    uint32_t alt_backoff_ = 0;
    const uint64_t* list_steps_ = nullptr;
    std::size_t* list_rest_drives_ = nullptr;  // the list's count of resting drives
    // A step has begun since the last reset or restore: its default is due
    // when it ends (nothing was driven before the first step).
    bool step_open_ = false;
};

// Propagates every element of a list, in list order. 1.
int propagate_delay_list(Delay* first);

// The delay lines of one clock domain of one owner (a chip, the board), in
// the order of the collecting list they were taken from. Only lines that
// are not quiet are propagated.
class Delay_list {
public:
    Delay_list() = default;
    ~Delay_list() { release(); }
    Delay_list(const Delay_list&) = delete;
    Delay_list& operator=(const Delay_list&) = delete;

    // Takes over the collecting list (head is cleared). Lines taken before
    // are let go.
    void take(Delay*& head);
    void release();

    // One step of the domain.
    void propagate()
    {
        if (!active_count_ && resting_.empty()) {
            // A list whose lines all sleep (most steps of most lists).
            if (alternating_.empty()) {
                ++steps_;
                return;
            }
            // Only lines that alternate, each driven as due: their output
            // stages are all the step writes (propagate_lines' work then,
            // without the call).
            if (rest_drives_ == alt_due_[steps_ & 1]) {
                rest_drives_ = 0;
                const uint64_t ended = steps_++;
                for (Delay* d : alternating_)
                    d->stages[d->alt_out_] = d->alt_value(ended);
                return;
            }
        }
        propagate_lines();
    }

    Delay* first() const { return head_; }
    uint64_t steps() const { return steps_; }
    std::size_t active_count() const { return active_count_; }
    // Counts the lines that left the quiet state: while it stands still, a
    // line seen quiet is still quiet.
    uint64_t wake_count() const { return wakes_; }
    // The same, with the lines that left a rest: while it stands still, a
    // line seen resting is still resting.
    uint64_t rest_wake_count() const { return wakes_ + rest_wakes_; }

private:
    friend class Delay;
    void propagate_lines();
    void activate(Delay* d);
    void deactivate(Delay* d);
    void rest_alternating(Delay* d);
    void forget(Delay* d);
    void unrest(Delay* d);
    void wake_undriven();

    Delay* head_ = nullptr;
    // The lines by their place on the list (a line let go leaves a hole),
    // and a bit per place for the lines stepped every step: a line joins
    // and leaves in one bit, and the steps take them in list order.
    std::vector<Delay*> by_order_;
    std::vector<uint64_t> active_bits_;
    std::size_t active_count_ = 0;
    std::vector<Delay*> resting_;
    std::vector<Delay*> alternating_;
    // Resting lines (of both kinds) driven in this step, each counted once;
    // alternating lines that expect a drive in steps of each parity.
    std::size_t rest_drives_ = 0;
    std::size_t alt_due_[2] = {0, 0};
    uint64_t steps_ = 0;
    uint64_t wakes_ = 0;
    uint64_t rest_wakes_ = 0;
};
