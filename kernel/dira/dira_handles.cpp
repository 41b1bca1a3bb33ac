/*
 * Gives the host small integers that stand for a state, or one element of it, and calls the host
 * back when the watched value changes. An entry exists once per state and element pair; one table
 * leads from handle to entry and reference count, and an index leads from the pair to the entry,
 * so all of these must change together. Entries with a transition callback also sit in a list
 * ordered by priority, and the kernel hook that walks it is installed only while the list is not
 * empty. Each walk samples the value, compares it with the last sample and calls the host on a
 * difference. A second hook drops a state's entries when the state is deleted.
 */
#include "kernel/dira/dira_handles.h"

#include <algorithm>
#include <cstring>

#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/state/array.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"

namespace {

// The kinds State::read serves; the others never change for a sample.
bool sampled_kind(STATE_TYPE t)
{
    switch (t) {
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT:
    case LONGWORD_ARRAY:
    case UCODE_REGISTER:
    case USER_DEFINED_VARIABLE:
    case WATCH:
    case DELAY_ELEMENT:
    case WIDE_SIGNAL:
    case FIFO:
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM:
    case BUS:
    case BUS_CLIENT: return true;
    default: return false;
    }
}

State_deleted_link deleted_link;

// Chained to what was installed before: the traces and the script layer
// must hear of a deleted state too.
void state_deleted_hook(State* s)
{
    if (!deleted_link.pass_on(s))
        return;
    if (Handle_table* t = dira_handles())
        t->forget_state(s);
}

int state_callbacks_hook(int fire)
{
    Handle_table* t = dira_handles();
    // Without a table the answer is 1, the same as a run in which no callback returned 0.
    return t ? t->run_state_change_callbacks(fire) : 1;
}

}  // namespace

// ---- value helpers --------------------------------------------------------------

int dira_value_width(const State* s)
{
    // Kinds backed by an object take the width from it and give 0 when it is missing. Other states
    // without a positive width count as 32 bits.
    switch (s->type()) {
    case FIFO: return s->object() ? s->object_as<Fifo>()->width() : 0;
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: return s->object() ? s->object_as<Array>()->width() : 0;
    case WIDE_SIGNAL: return s->object_ptr() ? static_cast<const Data*>(s->object_ptr())->width() : 0;
    case DELAY_ELEMENT: return s->object() ? s->object_as<Delay>()->width() : 0;
    default: return s->width() > 0 ? s->width() : 32;
    }
}

int dira_value_words(const State* s)
{
    int w = dira_value_width(s);
    // Rounds up to whole words: 32 bits give 63 / 32 = 1, and 33 bits give 64 / 32 = 2. An unknown
    // width still gives one word, so buffers sized from this are never empty.
    return w > 0 ? (w + 31) / 32 : 1;
}

// For a FIFO, 1 means read, 0 a request that cannot be served and -1 a slot with nothing valid in
// it; other kinds pass on the status of State::read. On the FIFO's 0 and -1 paths words is
// untouched. The buffer needs room for dira_value_words(s) words.
int dira_read_element(const State* s, int element, uint32_t* words)
{
    int status = 0;
    s->sync_read();
    if (s->type() == FIFO) {
        auto* f = s->object_as<Fifo>();
        if (!f || !f->valid())
            return 0;
        int slot;
        // Codes from DIRA_ELEM_FIFO_FIRST downward name a position in the queue, so FIRST - 2 is
        // position 2 and entry_slot turns it into a physical slot. Codes from 0 up name the
        // physical slot directly.
        if (element <= DIRA_ELEM_FIFO_FIRST) {
            slot = f->entry_slot(DIRA_ELEM_FIFO_FIRST - element);
            if (slot < 0)
                return -1;
        } else if (element >= 0 && element < f->capacity()) {
            slot = element;
            if (!f->is_valid_slot(slot))
                return -1;
        } else {
            return 0;
        }
        const uint32_t* w = f->element_words(slot);
        if (!w)
            return 0;
        std::memcpy(words, w, sizeof(uint32_t) * static_cast<size_t>(dira_value_words(s)));
        return 1;
    }
    if (s->is_arrayed()) {
        if (element < 0)
            return 0;
        return s->read(words, element, &status);
    }
    // A state without elements is read only as a whole; another code is refused rather than taken
    // as element 0.
    if (element != DIRA_ELEM_WHOLE)
        return 0;
    return s->read(words, 0, &status);
}

bool dira_copy_text(char* buffer, int size, const char* text)
{
    if (!buffer || size < 1)
        return false;
    size_t n = std::strlen(text ? text : "");
    // The terminator needs a byte, so the length must be strictly below size. With size 4, "abc"
    // fits, while "abcd" is stored as "abc" and returns false. A null text counts as empty.
    bool fits = n < static_cast<size_t>(size);
    if (!fits)
        n = static_cast<size_t>(size) - 1;
    std::memcpy(buffer, text ? text : "", n);
    buffer[n] = '\0';
    return fits;
}

Handle_table* dira_handles()
{
    return sched ? sched->handles : nullptr;
}

// ---- the table -------------------------------------------------------------------

Handle_table::Handle_table()
{
    // Each top object's table stands in front of what it finds.
    deleted_link.put_in_front(state_deleted_hook);
}

Handle_table::~Handle_table()
{
    // The hook is cleared only if it is still this one, so a hook installed by someone else
    // survives.
    if (kernel_hooks.run_state_callbacks == state_callbacks_hook)
        kernel_hooks.run_state_callbacks = nullptr;
    // The list refers to the entries, so it is emptied before they are deleted. Entries go
    // directly, without free_entry, so the host gets no handle_deleted calls here.
    transitions_.clear();
    for (Handle_entry* e : entries_)
        delete e;
}

// Returns -1 for an unknown name or an index that does not suit the state. An index of -1 asks for
// the array or FIFO without an element, or for a plain state as a whole. Asking twice gives the
// same handle with one more reference, so each successful call needs its own release.
DIRA_HANDLE Handle_table::get_handle(const char* name, int index, bool fifo_form)
{
    if (!name)
        return -1;
    State* s = dynamic_cast<State*>(find_name(name));
    if (!s)
        return -1;

    int element;
    if (fifo_form) {
        if (s->type() != FIFO)
            return -1;
        const auto* f = s->object_as<Fifo>();
        // A position outside the FIFO would alias the other element codes.
        if (!f || index < 0 || index >= f->capacity())
            return -1;
        // Queue positions count downward from DIRA_ELEM_FIFO_FIRST, which keeps them apart from
        // physical slots in the index: position 0 and slot 0 of one FIFO get separate handles.
        element = DIRA_ELEM_FIFO_FIRST - index;
    } else if (s->is_arrayed()) {
        if (index == -1)
            element = DIRA_ELEM_NO_ELEMENT;
        else if (index >= 0 && index < s->array_size())
            element = index;
        else
            return -1;
    } else if (s->type() == FIFO) {
        const auto* f = s->object_as<Fifo>();
        if (index == -1)
            element = DIRA_ELEM_NO_ELEMENT;
        else if (f && index >= 0 && index < f->capacity())
            element = index;
        else
            return -1;
    } else {
        if (index != -1)
            return -1;
        element = DIRA_ELEM_WHOLE;
    }

    auto found = index_.find({s, element});
    if (found != index_.end()) {
        Handle_entry* e = entries_[static_cast<size_t>(found->second)];
        ++slots_[static_cast<size_t>(e->handle)].refs;
        return e->handle;
    }

    auto* e = new Handle_entry;
    e->state = s;
    e->element = element;
    e->sample.assign(static_cast<size_t>(dira_value_words(s)), 0);
    int slot = add_entry(e);
    // Handle numbers only count up and are not given out again after release. An old handle is
    // therefore recognised as stale instead of reaching another state's entry.
    if (issued_ == static_cast<int>(slots_.size()))
        slots_.resize(slots_.size() + GROWTH, Slot{-1, 0});
    e->handle = issued_++;
    slots_[static_cast<size_t>(e->handle)] = Slot{slot, 1};
    index_[{s, element}] = slot;
    return e->handle;
}

int Handle_table::add_entry(Handle_entry* e)
{
    // Used slots plus holes give the end of the occupied range. With slots 0 to 2 filled and 1
    // freed, in_use_ is 2 and holes_ is 1, so live is 3; the search finds slot 1 and the next
    // entry goes there. The array grows only when there is no hole and no spare room.
    int live = in_use_ + holes_;
    int slot = live;
    if (holes_ > 0) {
        for (int i = 0; i < live; ++i)
            if (!entries_[static_cast<size_t>(i)]) {
                slot = i;
                break;
            }
        --holes_;
    } else if (live == static_cast<int>(entries_.size())) {
        entries_.resize(entries_.size() + GROWTH, nullptr);
    }
    entries_[static_cast<size_t>(slot)] = e;
    ++in_use_;
    return slot;
}

// The silent form of check_handle: null both for a number never issued and for one already freed.
// It suits callers that expect handles to vanish, such as the callback walk.
Handle_entry* Handle_table::lookup(DIRA_HANDLE h) const
{
    if (!issued(h))
        return nullptr;
    int32_t slot = slots_[static_cast<size_t>(h)].entry;
    return slot < 0 ? nullptr : entries_[static_cast<size_t>(slot)];
}

Handle_entry* Handle_table::check_handle(DIRA_HANDLE h)
{
    if (!issued(h)) {
        sim_error("Invalid handle value, %d, specified.\n", h);
        return nullptr;
    }
    Handle_entry* e = lookup(h);
    // A number never issued is always reported, while a freed one is passed over silently in GUI
    // mode. The result is null in both cases.
    if (!e && !(sched && sched->gui_mode))
        sim_error("Stale handle value, %d, specified.\n", h);
    return e;
}

int Handle_table::reference_count(DIRA_HANDLE h) const
{
    return lookup(h) ? slots_[static_cast<size_t>(h)].refs : 0;
}

// Takes the entry out of the list, the index and both tables before deleting it. A transition
// callback is dropped without calling the cancel function; forget_state goes through
// cancel_transition first for that.
void Handle_table::free_entry(int slot)
{
    Handle_entry* e = entries_[static_cast<size_t>(slot)];
    unlink_transition(e);
    index_.erase({e->state, e->element});
    slots_[static_cast<size_t>(e->handle)] = Slot{-1, 0};
    entries_[static_cast<size_t>(slot)] = nullptr;
    // Freeing the last occupied slot shortens the range; freeing one further in leaves a hole for
    // add_entry. Either way in_use_ + holes_ still marks the end of the range.
    if (slot == in_use_ + holes_ - 1)
        --in_use_;
    else {
        --in_use_;
        ++holes_;
    }
    // The number is saved before the delete. The host is told last, when the tables agree again,
    // because it may call back into the table.
    DIRA_HANDLE h = e->handle;
    delete e;
    if (sched && sched->callbacks.handle_deleted)
        sched->callbacks.handle_deleted(h);
}

int Handle_table::release_handle(DIRA_HANDLE h)
{
    if (!check_handle(h))
        return 0;
    Slot& s = slots_[static_cast<size_t>(h)];
    // Only the last reference frees the entry. After free_entry the slot reference must not be
    // used, since the host's callback may have made slots_ grow and move.
    if (--s.refs > 0)
        return 1;
    free_entry(s.entry);
    return 1;
}

DIRA_HANDLE Handle_table::find_handle(const State* s) const
{
    // The index is ordered by state, then element, and INT32_MIN sorts ahead of any other code, so
    // this lands on the state's first entry. No reference is added for the handle returned.
    auto it = index_.lower_bound({s, INT32_MIN});
    if (it == index_.end() || it->first.first != s)
        return -1;
    // The first entry in table order among the state's entries.
    int best = it->second;
    for (; it != index_.end() && it->first.first == s; ++it)
        best = std::min(best, it->second);
    return entries_[static_cast<size_t>(best)]->handle;
}

void Handle_table::forget_state(const State* s)
{
    // Every entry of the state goes: a host handle left on a deleted state
    // would read freed memory.
    for (;;) {
        auto it = index_.lower_bound({s, INT32_MIN});
        if (it == index_.end() || it->first.first != s)
            return;
        Handle_entry* e = entries_[static_cast<size_t>(it->second)];
        // Cancelling clears the callback field, so the next round takes the entry down the freeing
        // path and the loop ends. Reference counts are ignored, as the state is going away.
        if (e->callback) {
            // The cancel callback may release handles itself: look again.
            cancel_transition(e->handle);
            continue;
        }
        free_entry(it->second);
    }
}

// ---- state-transition callbacks ----------------------------------------------------

void Handle_table::update_hook()
{
    // A null hook spares the kernel the call while nothing is watched. Whatever changes the list
    // must call this afterwards.
    kernel_hooks.run_state_callbacks = transitions_.empty() ? nullptr : state_callbacks_hook;
}

void Handle_table::unlink_transition(Handle_entry* e)
{
    if (!e->node)
        return;
    transitions_.remove_node(e->node);
    e->node = nullptr;
    update_hook();
}

int Handle_table::define_cancel(DIRA_HANDLE h, DIRA_CB_STATE_TRANSITION cancel)
{
    Handle_entry* e = check_handle(h);
    if (!e)
        return 0;
    if (!cancel) {
        sim_error("Cancelling callback function ptr for \"%s\" state transitions was NULL.\n",
                  e->state->name());
        return 0;
    }
    e->cancel = cancel;
    return 1;
}

int Handle_table::define_transition(DIRA_HANDLE h, int priority, DIRA_CB_STATE_TRANSITION callback,
                                    void* user_data)
{
    Handle_entry* e = check_handle(h);
    if (!e)
        return 0;
    if (!callback) {
        sim_error("Callback function ptr for \"%s\" state transitions was NULL.\n", e->state->name());
        return 0;
    }
    if (e->element == DIRA_ELEM_NO_ELEMENT) {
        sim_error("Cannot specify a callback on array, \"%s\", because handle is not associated to "
                  "a specific array element.\n",
                  e->state->name());
        return 0;
    }
    if (!e->cancel) {
        sim_error("The callback function to cancel callbacks for \"%s\" must be defined before the "
                  "state transition callback is defined.\n",
                  e->state->name());
        return 0;
    }
    // Removes an earlier registration first, so an entry is in the list at most once and a second
    // definition replaces the first, priority included.
    unlink_transition(e);
    e->callback = callback;
    e->user_data = user_data;
    e->priority = priority;
    // After every entry of equal or higher priority.
    auto* pos = transitions_.head();
    // With priorities 9, 5, 5, 1 a new 5 stops at the 1 and goes in before it, so equal priorities
    // run in order of definition. If nothing is lower, pos ends as null.
    while (pos && pos->elem->priority >= priority)
        pos = pos->next;
    e->node = transitions_.insert_before(pos, e);
    update_hook();
    return 1;
}

int Handle_table::cancel_transition(DIRA_HANDLE h)
{
    Handle_entry* e = check_handle(h);
    if (!e)
        return 0;
    if (!e->callback)
        return -1;
    void* user = e->user_data;
    // The entry is fully cleared before the host is called, because the cancel function may
    // release the handle and delete the entry. That is also why the user pointer is saved first
    // and e is not touched afterwards.
    unlink_transition(e);
    e->callback = nullptr;
    e->user_data = nullptr;
    e->priority = 0;
    if (e->cancel)
        e->cancel(h, user);
    return 1;
}

bool Handle_table::take_sample(Handle_entry* e)
{
    if (e->element == DIRA_ELEM_NO_ELEMENT || !sampled_kind(e->state->type()))
        return false;
    size_t n = static_cast<size_t>(dira_value_words(e->state));
    if (scratch_.size() < n)
        scratch_.resize(n);
    // Zeroed first because an empty FIFO slot leaves the buffer unwritten; the stored sample then
    // becomes zeros instead of leftovers from another entry.
    std::fill(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n), 0u);
    int r = dira_read_element(e->state, e->element, scratch_.data());
    // A failed read keeps the old sample and counts as no change.
    if (r == 0)
        return false;
    bool valid = r == 1;
    if (e->sample.size() != n)
        e->sample.assign(n, 0);
    // Becoming valid or invalid is a change in itself; the words are compared only when the new
    // value is valid. A FIFO element holding 7 that empties reports one change, and further empty
    // samples report none.
    bool changed = valid != e->sample_valid ||
                   (valid && std::memcmp(e->sample.data(), scratch_.data(), n * sizeof(uint32_t)) != 0);
    std::memcpy(e->sample.data(), scratch_.data(), n * sizeof(uint32_t));
    e->sample_valid = valid;
    return changed;
}

int Handle_table::run_state_change_callbacks(int fire)
{
    // Callbacks may cancel, define or release handles (their own included):
    // walk a copy of the list's handles and look each one up again.
    std::vector<DIRA_HANDLE> local;
    // The outermost run reuses the member's storage. A callback can lead to a nested run, which
    // needs its own vector because the outer loop is still walking firing_.
    std::vector<DIRA_HANDLE>& order = firing_depth_ == 0 ? firing_ : local;
    order.clear();
    for (auto* n = transitions_.head(); n; n = n->next)
        order.push_back(n->elem->handle);
    ++firing_depth_;
    int result = 1;
    for (size_t i = 0; i < order.size(); ++i) {
        DIRA_HANDLE h = order[i];
        Handle_entry* e = lookup(h);
        // Skips handles released or cancelled by an earlier callback in this walk. Callbacks
        // defined during the walk are not in the copy and wait for the next run.
        if (!e || !e->node)
            continue;
        // Sampled even when fire is 0, so such a run brings the samples up to date without calling
        // the host, and the next one compares against current values.
        bool changed = take_sample(e);
        // A callback returning 0 makes the whole result 0 but does not stop the rest. The entry is
        // not used after the call, since the callback may have freed it.
        if (fire && changed && e->callback && !e->callback(h, e->user_data))
            result = 0;
    }
    --firing_depth_;
    return result;
}
