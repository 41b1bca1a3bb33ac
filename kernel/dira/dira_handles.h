// The interface's state handles: a table of entries (one per state and
// element a host asked for) and of handle numbers that point at them with a
// reference count. Handle numbers are issued in increasing order and never
// reused, so a host that keeps a released handle gets a clear "stale"
// report instead of somebody else's state.
//
// The entries that carry a state-transition callback are linked in one
// list in descending priority; the event loop samples them after every
// time slot and calls the callbacks of those whose state changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/dira/dira.h"
#include "kernel/node_list.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

// Element codes of an entry beside the element indexes 0 and up.
constexpr int DIRA_ELEM_WHOLE = -1;       // a scalar state
constexpr int DIRA_ELEM_NO_ELEMENT = -2;  // a whole array or FIFO
constexpr int DIRA_ELEM_FIFO_FIRST = -3;  // -3 - n: the n-th FIFO entry from the oldest

struct Handle_entry {
    State* state = nullptr;
    std::vector<uint32_t> sample;  // last sampled value, zeroed at creation
    bool sample_valid = false;
    DIRA_CB_STATE_TRANSITION callback = nullptr;
    void* user_data = nullptr;
    int priority = 0;
    DIRA_CB_STATE_TRANSITION cancel = nullptr;
    DIRA_HANDLE handle = -1;
    int element = DIRA_ELEM_WHOLE;
    Node_list<Handle_entry>::Node* node = nullptr;  // on the transition list
};

class Handle_table {
public:
    static constexpr int GROWTH = 500;

    Handle_table();
    ~Handle_table();
    Handle_table(const Handle_table&) = delete;
    Handle_table& operator=(const Handle_table&) = delete;

    // The handle of the state and element (the FIFO form takes a position
    // from the oldest entry); -1 when the name is unknown or the element
    // does not fit the state.
    DIRA_HANDLE get_handle(const char* name, int index, bool fifo_form);
    // The entry of a live handle; reports an invalid or stale one (stale
    // ones silently in GUI mode) and gives null.
    Handle_entry* check_handle(DIRA_HANDLE h);
    // The same without any report.
    Handle_entry* lookup(DIRA_HANDLE h) const;
    bool issued(DIRA_HANDLE h) const { return h >= 0 && h < issued_; }
    // Drops one reference; the last one frees the entry and makes the
    // handle stale. 1, or 0 for an invalid handle.
    int release_handle(DIRA_HANDLE h);
    // The handle of the first entry standing for the state, or -1.
    DIRA_HANDLE find_handle(const State* s) const;
    // The state is going away: every entry for it has its transition
    // callback cancelled and is freed, whatever its reference count.
    void forget_state(const State* s);

    // ---- state-transition callbacks ----
    int define_cancel(DIRA_HANDLE h, DIRA_CB_STATE_TRANSITION cancel);
    int define_transition(DIRA_HANDLE h, int priority, DIRA_CB_STATE_TRANSITION callback, void* user_data);
    // -1 when the handle has no callback, 0 for a bad handle, else 1.
    int cancel_transition(DIRA_HANDLE h);
    // fire 0: every listed entry takes a new sample; otherwise the
    // callbacks of the changed ones run in list order. 0 when any callback
    // returned 0.
    int run_state_change_callbacks(int fire);

    // ---- figures (tests, diagnostics) ----
    int handles_issued() const { return issued_; }
    int entries_in_use() const { return in_use_; }
    int entry_holes() const { return holes_; }
    int entry_capacity() const { return static_cast<int>(entries_.size()); }
    int handle_capacity() const { return static_cast<int>(slots_.size()); }
    // Reference count of a live handle, 0 otherwise.
    int reference_count(DIRA_HANDLE h) const;
    int transition_count() const { return transitions_.count(); }

private:
    struct Slot {
        int32_t entry;  // -1: released (stale)
        int32_t refs;
    };

    int add_entry(Handle_entry* e);
    void free_entry(int slot);
    void unlink_transition(Handle_entry* e);
    // True when the sample changed.
    bool take_sample(Handle_entry* e);
    void update_hook();

    std::vector<Handle_entry*> entries_;  // grown by GROWTH slots at a time
    int in_use_ = 0;
    int holes_ = 0;
    std::vector<Slot> slots_;  // grown by GROWTH at a time
    int issued_ = 0;
    // (state, element) -> entry slot
    std::map<std::pair<const State*, int>, int> index_;
    Node_list<Handle_entry> transitions_;
    std::vector<uint32_t> scratch_;
    std::vector<DIRA_HANDLE> firing_;
    int firing_depth_ = 0;
};

// Holds the interface lock for a scope when a top object exists; false
// (and nothing held) when none does.
class Dira_lock {
public:
    Dira_lock() : s_(sched)
    {
        if (s_)
            s_->lock.lock();
    }
    ~Dira_lock()
    {
        if (s_)
            s_->lock.unlock();
    }
    Dira_lock(const Dira_lock&) = delete;
    Dira_lock& operator=(const Dira_lock&) = delete;
    explicit operator bool() const { return s_ != nullptr; }

private:
    Schedule* s_;
};

// The handle table of the top object (created with it); null without one.
Handle_table* dira_handles();

// ---- value helpers shared by the interface entries ----

// Bits of one value (element) of the state, taken from its object where
// the state's own width field cannot hold it.
int dira_value_width(const State* s);
// Words of one value (element) of the state: one per started 32 bits.
int dira_value_words(const State* s);
// Reads the value an entry stands for: 1, -1 for data that is not valid,
// 0 on failure (element -2 is a failure). words holds dira_value_words.
int dira_read_element(const State* s, int element, uint32_t* words);
// Copies text into a caller's buffer of size bytes, always terminated.
// False when it had to be cut (or there is no buffer).
bool dira_copy_text(char* buffer, int size, const char* text);
