#include "kernel/state/delay.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

Delay* Delay::delay_list_fbox_clk = nullptr;
Delay* Delay::delay_list_fbus_clk = nullptr;
Delay* Delay::delay_list_pci_clk = nullptr;

Delay::Delay(const char* name, int width, int delay, int clk_type, int mode_)
    : mode(mode_), name_(name ? name : ""), width_(width)
{
    if (delay < MIN_DELAY || delay > MAX_DELAY) {
        sim_error("Specified cycle delay for %s delay element is out of bounds.\n", name_.c_str());
        return;
    }
    if (width < 1 || width > 32) {
        sim_error("Bit width of %d for %s delay element is out of bounds.\n", width, name_.c_str());
        return;
    }
    stage_count = delay + 2;
    reset();
    switch (clk_type) {
    case CLK_FBOX:
        next = delay_list_fbox_clk;
        delay_list_fbox_clk = this;
        break;
    case CLK_FBUS:
        next = delay_list_fbus_clk;
        delay_list_fbus_clk = this;
        break;
    case CLK_PCI:
        next = delay_list_pci_clk;
        delay_list_pci_clk = this;
        break;
    default: sim_error("Unexpected clk type in Delay::Delay()\n"); break;
    }
    if (name)
        state_ = new State(name, DELAY_ELEMENT, width, static_cast<State_object*>(this));
}

Delay::~Delay()
{
    if (list_)
        list_->forget(this);
    unlink_collecting();
    delete state_;
}

void Delay::unlink_collecting()
{
    for (Delay** head : {&delay_list_fbox_clk, &delay_list_fbus_clk, &delay_list_pci_clk})
        for (Delay** p = head; *p; p = &(*p)->next)
            if (*p == this) {
                *p = next;
                next = nullptr;
                return;
            }
}

void Delay::reset()
{
    if (!stage_count)
        return;
    rejoin();
    step_open_ = false;
    for (uint32_t& s : stages)
        s = 0;
    read_pos = 0;
    write_pos = stage_count - 1;
    // Slots 1 .. stage_count - 1 hold valid initial zeros.
    marks = ((1u << stage_count) - 1) & ~1u;
}

void Delay::report_drive(int explicit_drive, uint32_t seen_marks) const
{
    const uint32_t marks = seen_marks;
    const uint32_t xbit = 1u << write_pos;
    const uint32_t dbit = xbit << 16;
    const char* n = state_ ? state_->name() : name_.c_str();
    if (marks & xbit)
        sim_error("Delay object, %s, detected data driven multiple times during same cycle.\n", n);
    if (explicit_drive)
        return;
    if (marks & dbit)
        sim_error("Delay object, %s, detected default data driven multiple times during same "
                  "cycle.\n",
                  n);
    if (marks & xbit)
        sim_error("Delay object, %s, detected default data driven after it was explicitly driven "
                  "during same cycle.\n",
                  n);
}

void Delay::set_default(uint32_t value, Default_kind kind)
{
    wake_up();
    default_value_ = value;
    default_kind_ = suspended_kind_ = kind;
}

void Delay::set_default_enabled(bool enabled)
{
    wake_up();
    default_kind_ = enabled ? suspended_kind_ : DEFAULT_NONE;
}

// Inline: a line that propagates every step would pay as much for the
// calls as for the work.
inline void Delay::settled_write_slot(uint32_t* stage, uint32_t* slot_marks) const
{
    const uint32_t xbit = 1u << write_pos;
    const uint32_t dbit = xbit << 16;
    *stage = stages[write_pos];
    *slot_marks = marks & (xbit | dbit);
    if (!step_open_)
        return;
    if (default_kind_ == DEFAULT_FIRST) {
        if (!(marks & xbit))
            *stage = default_value_;
        *slot_marks |= dbit;
    } else if (!(marks & (xbit | dbit))) {
        *stage = default_value_;
        *slot_marks |= default_kind_ == DEFAULT_HELD ? xbit : dbit;
    }
}

inline void Delay::apply_default()
{
    const uint32_t wbits = (1u << write_pos) | (1u << (16 + write_pos));
    uint32_t stage, slot_marks;
    settled_write_slot(&stage, &slot_marks);
    stages[write_pos] = stage;
    marks = (marks & ~wbits) | slot_marks;
}

uint32_t Delay::next_stage() const
{
    if (!stage_count)
        return 0;
    if (quiet_)
        return default_value_;
    if (rest_ == REST_STEADY)
        return stages[0];
    // Not driven yet in the step: the write stage still holds what was
    // driven three steps back, of the other phase.
    if (rest_ == REST_ALTERNATING)
        return alt_value(drive_step_ == *list_steps_ ? *list_steps_ : *list_steps_ + 1);
    const int32_t p = (read_pos + 2) % stage_count;
    // An end-of-step default is not there yet while the step runs.
    if (p != write_pos || default_kind_ != DEFAULT_FIRST)
        return stages[p];
    uint32_t stage, slot_marks;
    settled_write_slot(&stage, &slot_marks);
    return stage;
}

// Right after a step in which only the default was driven, for as long as
// the ring is: every stage the default, every slot but the output-to-come
// and the write slot marked as default-driven.
inline uint32_t Delay::steady_marks() const
{
    const uint32_t slots = ((1u << stage_count) - 1) & ~(1u << read_pos) & ~(1u << write_pos);
    return default_kind_ == DEFAULT_HELD || rest_ == REST_STEADY ? slots : slots << 16;
}

// Right after a step in which the owner drove the value every stage holds,
// for as long as the ring is (the drives marked explicit).
bool Delay::steady_driven() const
{
    for (int i = 1; i < stage_count; ++i)
        if (stages[i] != stages[0])
            return false;
    if (write_pos != (read_pos + stage_count - 1) % stage_count)
        return false;
    const uint32_t slots = ((1u << stage_count) - 1) & ~(1u << read_pos) & ~(1u << write_pos);
    return marks == slots;
}

inline bool Delay::steady() const
{
    // The stage written last is the likeliest to differ.
    const int32_t last = write_pos == 0 ? stage_count - 1 : write_pos - 1;
    if (stages[last] != default_value_)
        return false;
    for (int i = 0; i < stage_count; ++i)
        if (stages[i] != default_value_)
            return false;
    if (write_pos != (read_pos + stage_count - 1) % stage_count)
        return false;
    return marks == steady_marks();
}

// The marks a step of an alternating line leaves on its slot.
static inline uint32_t settled_marks(int64_t expect, Delay::Default_kind kind, int slot)
{
    return expect >= 0 || kind == Delay::DEFAULT_HELD ? 1u << slot : 1u << (16 + slot);
}

void Delay::catch_up()
{
    const uint64_t now = list_->steps_;
    const int32_t k = static_cast<int32_t>((now - quiet_since_) % stage_count);
    read_pos = (read_pos + k) % stage_count;
    write_pos = (write_pos + k) % stage_count;
    quiet_since_ = now;
    const bool driven = rest_ != REST_NONE && drive_step_ == now;
    if (rest_ == REST_ALTERNATING) {
        // Three stages: the output holds the last step's value, the read
        // slot the one before, the write slot this step's drive or what it
        // held three steps back.
        const int32_t out = alt_out_ = (read_pos + 1) % stage_count;
        stages[out] = alt_value(now + 1);
        stages[read_pos] = alt_value(now);
        stages[write_pos] = alt_value(driven ? now : now + 1);
        marks = settled_marks(alt_expect_[(now + 1) & 1], default_kind_, out);
    } else {
        marks = steady_marks();
    }
    // A resting line driven in this step already.
    if (driven)
        marks |= 1u << write_pos;
}

void Delay::wake()
{
    catch_up();
    rejoin();
}

void Delay::rejoin()
{
    if (!quiet_ && !rest_)
        return;
    if (rest_ == REST_ALTERNATING) {
        // A short rest doubles the wait before the next try; a long one
        // clears it.
        const uint64_t now = list_->steps_;
        if (now - quiet_since_ < 64) {
            alt_backoff_ = alt_backoff_ ? std::min<uint32_t>(alt_backoff_ * 2, 1024) : 16;
            alt_retry_at_ = now + alt_backoff_;
        } else {
            alt_backoff_ = 0;
        }
    }
    if (rest_)
        list_->unrest(this);
    // A quiet line's wake and a resting line's are counted apart: units
    // that vouch for lines seen quiet are not sent out of their rests by a
    // line its owner wakes and lays to rest by turns while it works.
    if (quiet_)
        ++list_->wakes_;
    else
        ++list_->rest_wakes_;
    quiet_ = false;
    rest_ = REST_NONE;
    list_->activate(this);
}

// Right after a step of a one-cycle line: the output slot holds the last
// step's value, the read slot the one before (another value; a line
// driven steadily is left to the other rests), and the write slot the
// last one's again (driven three steps back). A phase whose value is the
// default is left to the default; a drive of it then wakes the line. The
// last step's marks must be those the rest gives it.
bool Delay::start_alternating()
{
    if (stage_count != 3 || default_kind_ == DEFAULT_FIRST)
        return false;
    const int32_t out = read_pos + 1 == 3 ? 0 : read_pos + 1;
    const uint32_t last = stages[out], before = stages[read_pos];
    if (write_pos != (out + 1) % 3 || last == before || stages[write_pos] != last) {
        // A line whose value moves is looked at again a few steps on.
        alt_retry_at_ = list_->steps_ + 8;
        return false;
    }
    // The step before left no marks: it must not be one the default may
    // have settled (an owner that drives the default itself would make
    // the line rest and wake by turns).
    const bool has_default = default_kind_ != DEFAULT_NONE;
    if (has_default && before == default_value_)
        return false;
    const int64_t expect_last = has_default && last == default_value_ ? -1 : int64_t{last};
    if (marks != settled_marks(expect_last, default_kind_, out))
        return false;
    // The last step was step steps_ - 1.
    const uint64_t p = (list_->steps_ + 1) & 1;
    alt_value_[p] = last;
    alt_value_[p ^ 1] = before;
    alt_expect_[p] = expect_last;
    alt_expect_[p ^ 1] = before;
    alt_out_ = out;
    return true;
}

// One step of a line that is on its list's active lines.
__attribute__((always_inline)) inline void Delay::step_active()
{
    if (default_kind_ != DEFAULT_NONE)
        apply_default();
    const uint32_t wbits = (1u << write_pos) | (1u << (16 + write_pos));
    if (!(marks & wbits)) {
        if (mode == MODE_HOLD) {
            stages[write_pos] = stages[(write_pos + stage_count - 1) % stage_count];
            marks |= 1u << write_pos;
        } else if (mode < 0 || mode > 2) {
            sim_error("Should not get here in Delay::propagate()\n");
        }
    }
    step_open_ = true;
    read_pos = read_pos + 1 == stage_count ? 0 : read_pos + 1;
    write_pos = write_pos + 1 == stage_count ? 0 : write_pos + 1;
    // The slot that was the output of the step just ended.
    const uint32_t rbits = (1u << read_pos) | (1u << (16 + read_pos));
    if (marks & rbits) {
        marks &= ~rbits;
    } else if (!(sched && sched->v_model_present && sched->bi_modal_sim == 0)) {
        sim_error("Receive state, \"%s\" was not actively driven.\n", name_.c_str());
    }
}

// step_active and steady() at once for the commonest line: one cycle of
// delay, checked, with a default, in a step that has begun. The default
// fills the write slot unless the step's own drive did; the line is steady
// when all three stages hold the default and the marks are those the
// default alone leaves.
__attribute__((always_inline)) inline bool Delay::step_default_one_cycle()
{
    const uint32_t xbit = 1u << write_pos;
    const uint32_t dbit = xbit << 16;
    if (default_kind_ == DEFAULT_FIRST) {
        if (!(marks & xbit))
            stages[write_pos] = default_value_;
        marks |= dbit;
    } else if (!(marks & (xbit | dbit))) {
        stages[write_pos] = default_value_;
        marks |= default_kind_ == DEFAULT_HELD ? xbit : dbit;
    }
    read_pos = read_pos == 2 ? 0 : read_pos + 1;
    write_pos = write_pos == 2 ? 0 : write_pos + 1;
    const uint32_t rbits = (1u << read_pos) | (1u << (16 + read_pos));
    if (marks & rbits) [[likely]]
        marks &= ~rbits;
    else if (!(sched && sched->v_model_present && sched->bi_modal_sim == 0))
        sim_error("Receive state, \"%s\" was not actively driven.\n", name_.c_str());
    const uint32_t v = default_value_;
    if (stages[0] != v || stages[1] != v || stages[2] != v)
        return false;
    if (write_pos != (read_pos == 0 ? 2 : read_pos - 1))
        return false;
    return marks == steady_marks();
}

void Delay::propagate()
{
    if (rest_)
        wake();
    if (!stage_count || quiet_)
        return;
    step_active();
}

int propagate_delay_list(Delay* first)
{
    for (Delay* d = first; d; d = d->next)
        d->propagate();
    return 1;
}

void Delay_list::take(Delay*& head)
{
    release();
    head_ = head;
    head = nullptr;
    int32_t order = 0;
    for (Delay* d = head_; d; d = d->next) {
        d->list_ = this;
        d->list_steps_ = &steps_;
        d->list_rest_drives_ = &rest_drives_;
        d->order_ = order++;
        d->quiet_ = false;
        d->rest_ = Delay::REST_NONE;
        by_order_.push_back(d);
    }
    active_bits_.assign((by_order_.size() + 63) / 64, 0);
    for (Delay* d : by_order_)
        activate(d);
}

void Delay_list::release()
{
    for (Delay* d = head_; d; d = d->next) {
        d->sync();
        d->quiet_ = false;
        d->rest_ = Delay::REST_NONE;
        d->list_ = nullptr;
        d->list_steps_ = nullptr;
        d->list_rest_drives_ = nullptr;
    }
    head_ = nullptr;
    by_order_.clear();
    active_bits_.clear();
    active_count_ = 0;
    resting_.clear();
    alternating_.clear();
    rest_drives_ = 0;
    alt_due_[0] = alt_due_[1] = 0;
}

// A resting line that was not driven in the step now ending, or was
// driven otherwise, is propagated the ordinary way from this step on.
void Delay_list::wake_undriven()
{
    for (std::size_t i = resting_.size(); i-- > 0;)
        if (resting_[i]->drive_step_ != steps_)
            resting_[i]->wake();
    for (std::size_t i = alternating_.size(); i-- > 0;) {
        Delay* d = alternating_[i];
        if (d->alt_expect_[steps_ & 1] >= 0 && d->drive_step_ != steps_)
            d->wake();
    }
}

inline void Delay_list::deactivate(Delay* d)
{
    uint64_t& w = active_bits_[static_cast<std::size_t>(d->order_) >> 6];
    const uint64_t bit = uint64_t{1} << (d->order_ & 63);
    if (w & bit) {
        w &= ~bit;
        --active_count_;
    }
}

// A line laid to its two-phase rest after its step.
void Delay_list::rest_alternating(Delay* d)
{
    d->rest_ = Delay::REST_ALTERNATING;
    d->quiet_since_ = steps_;
    d->drive_step_ = ~uint64_t{0};
    for (int p = 0; p < 2; ++p)
        alt_due_[p] += d->alt_expect_[p] >= 0 ? 1 : 0;
    alternating_.push_back(d);
    deactivate(d);
}

void Delay_list::propagate_lines()
{
    // Each resting line counts its first drive in a step: when all that
    // are due drove, none is left to wake.
    if (rest_drives_ != resting_.size() + alt_due_[steps_ & 1])
        wake_undriven();
    rest_drives_ = 0;
    const uint64_t ended = steps_++;
    for (Delay* d : alternating_)
        d->stages[d->alt_out_] = d->alt_value(ended);
    // (A line taken off the active lines in its step clears its bit in the
    // word being walked; the walk goes on from its copy.)
    for (std::size_t w = 0; w < active_bits_.size(); ++w) {
        for (uint64_t bits = active_bits_[w]; bits; bits &= bits - 1) {
            const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            Delay* d = by_order_[i];
            if (d->stage_count == 3 && d->mode == Delay::MODE_CHECKED && d->step_open_ &&
                d->default_kind_ != Delay::DEFAULT_NONE) {
                if (d->step_default_one_cycle()) {
                    d->quiet_ = true;
                    d->quiet_since_ = steps_;
                    deactivate(d);
                } else if (d->default_kind_ != Delay::DEFAULT_FIRST && delay_rest_alternating &&
                           d->alt_retry_at_ <= steps_ && d->start_alternating()) {
                    rest_alternating(d);
                }
                continue;
            }
            d->step_active();
            if (d->default_kind_ != Delay::DEFAULT_NONE) {
                if (d->steady()) {
                    d->quiet_ = true;
                    d->quiet_since_ = steps_;
                    deactivate(d);
                }
            } else if (d->mode == Delay::MODE_UNCHECKED && delay_rest_driven && d->steady_driven()) {
                d->rest_ = Delay::REST_STEADY;
                d->quiet_since_ = steps_;
                d->drive_step_ = ~uint64_t{0};
                resting_.push_back(d);
                deactivate(d);
                continue;
            }
            if (!d->quiet_ && d->stage_count == 3 && d->default_kind_ != Delay::DEFAULT_FIRST &&
                delay_rest_alternating && d->alt_retry_at_ <= steps_ && d->start_alternating())
                rest_alternating(d);
        }
    }
}

void Delay_list::unrest(Delay* d)
{
    // Its drive in this step no longer counts.
    if (d->drive_step_ == steps_)
        --rest_drives_;
    std::vector<Delay*>& v = d->rest_ == Delay::REST_STEADY ? resting_ : alternating_;
    if (d->rest_ == Delay::REST_ALTERNATING)
        for (int p = 0; p < 2; ++p)
            alt_due_[p] -= d->alt_expect_[p] >= 0 ? 1 : 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] == d) {
            v[i] = v.back();
            v.pop_back();
            return;
        }
}

void Delay_list::activate(Delay* d)
{
    uint64_t& w = active_bits_[static_cast<std::size_t>(d->order_) >> 6];
    const uint64_t bit = uint64_t{1} << (d->order_ & 63);
    if (!(w & bit)) {
        w |= bit;
        ++active_count_;
    }
}

void Delay_list::forget(Delay* d)
{
    deactivate(d);
    by_order_[static_cast<std::size_t>(d->order_)] = nullptr;
    if (d->rest_)
        unrest(d);
    for (Delay** p = &head_; *p; p = &(*p)->next)
        if (*p == d) {
            *p = d->next;
            d->next = nullptr;
            break;
        }
    d->list_ = nullptr;
    d->list_steps_ = nullptr;
    d->list_rest_drives_ = nullptr;
    d->quiet_ = false;
    d->rest_ = Delay::REST_NONE;
}

// The record is that of the line once the step's drives are over: a quiet
// line's positions are brought up to date and a pending default applied.
int Delay::save_state(FILE* f) const
{
    const_cast<Delay*>(this)->sync();
    uint32_t m = marks;
    uint32_t w = stage_count ? stages[write_pos] : 0;
    if (stage_count && default_kind_ != DEFAULT_NONE) {
        uint32_t slot_marks;
        settled_write_slot(&w, &slot_marks);
        m = (m & ~((1u << write_pos) | (1u << (16 + write_pos)))) | slot_marks;
    }
    int ok = fwrite_str(name_.c_str(), f);
    for (int32_t v : {mode, static_cast<int32_t>(m), stage_count, read_pos, write_pos})
        ok &= put_word(f, v);
    for (int i = stage_count - 1; i >= 0; --i)
        ok &= put_word(f, static_cast<int32_t>(i == write_pos ? w : stages[i]));
    return ok;
}

int Delay::rest_state(FILE* f)
{
    char* text = nullptr;
    int32_t v[5];
    bool ok = fread_str_alloc(&text, f);
    for (int32_t& x : v)
        ok = ok && get_word(f, &x);
    if (!ok) {
        std::free(text);
        return 0;
    }
    // The ring is part of the build: another length, or positions outside
    // it, cannot be this element's record.
    if (v[2] != stage_count || v[3] < 0 || v[3] >= stage_count || v[4] < 0 || v[4] >= stage_count) {
        std::free(text);
        sim_error("Restore file incompatible with current build configuration.\n");
        return 0;
    }
    name_ = text ? text : "";
    std::free(text);
    rejoin();
    step_open_ = false;
    mode = v[0];
    marks = static_cast<uint32_t>(v[1]);
    read_pos = v[3];
    write_pos = v[4];
    for (int i = stage_count - 1; i >= 0; --i) {
        int32_t s = 0;
        if (!get_word(f, &s))
            return 0;
        stages[i] = static_cast<uint32_t>(s);
    }
    return 1;
}

int Delay::read_value(uint32_t* words, bool* valid)
{
    words[0] = output();
    *valid = true;
    return 1;
}

int Delay::assign_value(uint32_t* words)
{
    sync();
    words[0] = stages[read_pos];
    return 1;
}

int Delay::write_value(int32_t value)
{
    if (!stage_count)
        return 0;
    wake_up();
    const int out = (read_pos + 1) % stage_count;
    stages[read_pos] = static_cast<uint32_t>(value);
    stages[out] = static_cast<uint32_t>(value);
    marks |= 1u << out;
    return 1;
}
