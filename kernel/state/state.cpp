/*
 * Implements named simulated values: one tagged class dispatches on its kind to a plain word, a
 * Data block or a State_object, and gives them common read, write, copy, describe and reset
 * operations. Construction funnels into construct(), which fixes the kind, storage and permanent
 * or user count that the destructor later relies on. Reads and writes first run the owning unit's
 * hook, and writes also move a global count that idle units watch. The reset walks the name
 * registry, clears values in place and deletes script objects afterwards. State_mux sits on top as
 * a by-name binding with error reporting and comparison.
 */
#include "kernel/state/state.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/data.h"

namespace {

// Both counts go up in construct(), but the destructor lowers user_count alone, so permanent_count
// is the number of permanent states ever registered, not the number still present.
int32_t permanent_count = 0;
int32_t user_count = 0;

// The states sim_reset's reset is about to delete that are still there.
std::unordered_set<const State*>* doomed_by_reset = nullptr;

// The pointer must really be a Data: only the WIDE_SIGNAL branches may call this, since other
// kinds keep a bare word or a State_object behind value_.
uint32_t* wide_words(void* value)
{
    return static_cast<Data*>(value)->raw_words();
}

// Kinds whose object the destructor deletes. BUS_CLIENT is listed here, yet the destructor narrows
// it further to clients flagged USER_DEFINED.
bool owns_object(STATE_TYPE t)
{
    switch (t) {
    case UCODE_REGISTER:
    case BUS_CLIENT:
    case STRUCT:
    case USER_DEFINED_VARIABLE:
    case WATCH:
    case USER_DEFINED_C_FUNCTION:
    case MACRO: return true;
    default: return false;
    }
}

// A few words on the stack for the common widths, the heap beyond.
struct Word_buffer {
    // The count is raised to at least 1, so words[0] can be used whatever width was asked for. A
    // 127-bit value needs 4 words and stays on the stack; 5 words go to the vector. The words
    // start at zero, which assign() relies on for zero extension.
    explicit Word_buffer(int n) : count(n < 1 ? 1 : n)
    {
        if (count > 4) {
            big.assign(static_cast<size_t>(count), 0);
            words = big.data();
        }
    }
    int count;
    uint32_t small[4] = {0, 0, 0, 0};
    std::vector<uint32_t> big;
    uint32_t* words = small;
};

// The blocks states are carved from. Never destroyed, as the name
// registry is not: states with static storage may go during exit. A build
// with the address sanitizer takes every state from the heap, so that it
// still sees a state used after its deletion.
struct State_blocks {
    static constexpr std::size_t PER_BLOCK = 1024;
    // Number of live State_blocks_scope objects. Above zero, operator new may carve; a count
    // rather than a flag lets an inner scope end without switching carving off for the outer one.
    int scopes = 0;
    void* free_list = nullptr;  // each freed room holds the next
    char* at = nullptr;
    std::size_t left = 0;       // rooms still to carve from the newest block
    std::vector<char*> blocks;  // to tell a carved state from a heap one

    // Decides by address whether p lies inside one of the blocks. The walk is linear in the number
    // of blocks, which stays short because each holds 1024 states.
    bool carved(const void* p) const
    {
        const char* c = static_cast<const char*>(p);
        for (const char* b : blocks)
            if (c >= b && c < b + PER_BLOCK * sizeof(State))
                return true;
        return false;
    }
};

State_blocks& state_blocks()
{
    static State_blocks* b = new State_blocks;
    return *b;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCarvedStates = false;
#else
constexpr bool kCarvedStates = true;
#endif

}  // namespace

State_blocks_scope::State_blocks_scope()
{
    ++state_blocks().scopes;
}

State_blocks_scope::~State_blocks_scope()
{
    --state_blocks().scopes;
}

void* State::operator new(std::size_t size)
{
    State_blocks& b = state_blocks();
    // A room is exactly sizeof(State) bytes, so an object of a larger derived class must come from
    // the heap.
    if (!kCarvedStates || !b.scopes || size != sizeof(State))
        return ::operator new(size);
    // Freed rooms are used before new ones are carved. The first bytes of a freed room hold the
    // link to the next, and memcpy moves that link out without treating the raw storage as a
    // pointer object.
    if (void* p = b.free_list) {
        std::memcpy(&b.free_list, p, sizeof(void*));
        return p;
    }
    if (!b.left) {
        // Growing the vector first means push_back cannot throw once the block is allocated, so a
        // block is never lost between the two steps.
        b.blocks.reserve(b.blocks.size() + 1);
        b.at = static_cast<char*>(::operator new(State_blocks::PER_BLOCK * sizeof(State)));
        b.blocks.push_back(b.at);
        b.left = State_blocks::PER_BLOCK;
    }
    void* p = b.at;
    b.at += sizeof(State);
    --b.left;
    return p;
}

void State::operator delete(void* p, std::size_t size) noexcept
{
    if (!p)
        return;
    State_blocks& b = state_blocks();
    // The scope count is deliberately not asked here: a state carved during a scope can be deleted
    // long after it ended, so its address alone decides where the room goes back to.
    if (!kCarvedStates || size != sizeof(State) || !b.carved(p)) {
        ::operator delete(p);
        return;
    }
    // The destructor has already run, so the room's bytes are free to carry the link to the
    // previous head of the list. Blocks themselves are not returned to the heap.
    std::memcpy(p, &b.free_list, sizeof(void*));
    b.free_list = p;
}

// ---- construction ----------------------------------------------------------

State::State(const char* name, STATE_TYPE type, void* ptr) : Name(name)
{
    construct(name, type, 0, ptr, nullptr, false);
}

State::State(const char* name, STATE_TYPE type, State_object* obj) : Name(name)
{
    // The object goes in twice: value_ keeps it as an untyped pointer for object_ptr(), obj_ as
    // the interface through which the kind dispatch calls it. The void* constructors leave obj_
    // null, so nothing is deleted for them.
    construct(name, type, 0, obj, obj, false);
}

State::State(const char* name, STATE_TYPE type, int state_width, void* ptr) : Name(name)
{
    construct(name, type, state_width, ptr, nullptr, true);
}

State::State(const char* name, STATE_TYPE type, int state_width, State_object* obj) : Name(name)
{
    construct(name, type, state_width, obj, obj, true);
}

State::State(const char* name, STATE_TYPE type, int state_width, State_object* obj, uint8_t initial_flags)
    : Name(name)
{
    construct(name, type, state_width, obj, obj, true, initial_flags);
}

void State::construct(const char* name, STATE_TYPE type, int state_width, void* ptr, State_object* obj,
                      bool with_width, uint8_t initial_flags)
{
    type_ = type;
    flags_ = initial_flags;
    value_ = ptr;
    obj_ = obj;
    // Without a name registered_ stays false, and the destructor then returns early: the state was
    // never counted and its object is neither announced nor deleted.
    if (!name) {
        sim_error("NULL name specified when name was expected.\n");
        return;
    }
    registered_ = true;
    // The mask keeps the result within 0 to 32767, so the int16_t cannot turn negative; 0x8001,
    // for example, is stored as 1.
    if (with_width)
        width_ = static_cast<int16_t>(state_width & 0x7FFF);

    // Word and string kinds are cleared the same way with or without a width, so they are handled
    // before the two constructor families are told apart.
    switch (type) {
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT:
        if (ptr)
            *static_cast<uint32_t*>(ptr) = 0;
        break;
    case STRING_POINTER:
        if (ptr)
            *static_cast<char**>(ptr) = nullptr;
        break;
    default:
        if (!with_width) {
            // Setting USER_DEFINED has to come before the is_permanent() call below. STATISTIC
            // gets no flag and counts as permanent.
            switch (type) {
            case UCODE_REGISTER:
            case STRUCT:
            case WATCH:
            case USER_DEFINED_C_FUNCTION:
            case MACRO: flags_ |= USER_DEFINED; break;
            case STATISTIC: break;
            default:
                sim_error("Unexpected state type in State::State( char *name, STATE_TYPE type, "
                          "void *ptr )\n");
                break;
            }
        } else {
            switch (type) {
            case USER_DEFINED_VARIABLE:
                // A variable with an object is cleared through the object's own write; only a bare
                // pointer is treated as a 32-bit word.
                if (obj)
                    obj->write_value(0);
                else if (ptr)
                    *static_cast<uint32_t*>(ptr) = 0;
                break;
            // For these kinds the storage is left as the caller prepared it; nothing is zeroed at
            // construction.
            case LONGWORD_ARRAY:
            case UCODE_REGISTER:
            case WIDE_SIGNAL:
            case FIFO:
            case ARRAY:
            case MEMORY:
            case CONTROL_STORE:
            case CAM:
            case BUS:
            case BUS_CLIENT:
            case DELAY_ELEMENT: break;
            default:
                sim_error("Unexpected state type in State::State( char *name, STATE_TYPE type, "
                          "int state_width, void *ptr )\n");
                break;
            }
        }
        break;
    }
    // The answer is stored because set_flags() can later change what is_permanent() returns for a
    // bus client, and the destructor must undo the count that was really made. An object passed in
    // must be ready by now, since a C function is asked whether it is imported.
    counted_permanent_ = is_permanent();
    if (counted_permanent_)
        ++permanent_count;
    else
        ++user_count;
}

State::~State()
{
    // This comes before the registered_ test so that a state deleted as a side effect of another
    // deletion always leaves the reset's set and is not deleted twice.
    if (doomed_by_reset)
        doomed_by_reset->erase(this);
    if (!registered_)
        return;
    // The hook runs while the object and the name still exist, so it can look at both.
    if (kernel_hooks.state_deleted)
        kernel_hooks.state_deleted(this);
    if (!counted_permanent_)
        --user_count;
    // A model's bus client belongs to its bus; every other object kind here
    // (an imported function too) belongs to its state.
    bool owned = owns_object(type_) && !(type_ == BUS_CLIENT && !(flags_ & USER_DEFINED));
    // An imported function is permanent yet owned, so it is deleted here without touching
    // user_count. The message is for a state counted as user whose object is not owned, such as a
    // bus client that lost its USER_DEFINED flag after construction.
    if (owned)
        delete obj_;
    else if (!counted_permanent_)
        sim_error("Unexpected state type in ~State.\n");
    obj_ = nullptr;
}

int State::remove(State* s)
{
    if (!s)
        return 0;
    // Deleting directly through delete has no such guard; the refusal lives here only. A null
    // pointer returns 0 without a message.
    if (s->is_permanent()) {
        sim_error("Attempted to delete a permanent state element:  %s\n", s->name());
        return 0;
    }
    delete s;
    return 1;
}

int32_t State::permanent_state_count()
{
    return permanent_count;
}

int32_t State::user_state_count()
{
    return user_count;
}

// ---- queries -----------------------------------------------------------------

bool State::is_permanent() const
{
    // Anything not named here is permanent by default, so a new script kind must be added to this
    // list. A C function without an object counts as a user state.
    switch (type_) {
    case UCODE_REGISTER:
    case STRUCT:
    case USER_DEFINED_VARIABLE:
    case WATCH:
    case MACRO: return false;
    case BUS_CLIENT: return !(flags_ & USER_DEFINED);
    case USER_DEFINED_C_FUNCTION: return obj_ && obj_->imported();
    default: return true;
    }
}

bool State::is_arrayed() const
{
    // FIFO is not in this list although read() and write() take an index for it.
    switch (type_) {
    case LONGWORD_ARRAY:
    case VERILOG_ARRAY:
    case VERILOG_WIDE_SIGNAL_ARRAY:
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: return true;
    default: return false;
    }
}

int State::array_size() const
{
    switch (type_) {
    case LONGWORD_ARRAY:
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: return obj_ ? obj_->size() : -1;
    default: sim_error("Illegal state type called function State::array_ptr()\n"); return -1;
    }
}

int State::array_len() const
{
    // Narrower than array_size(): a MEMORY, CAM or LONGWORD_ARRAY gets the message and -1 here.
    if ((type_ == ARRAY || type_ == CONTROL_STORE) && obj_)
        return obj_->size();
    sim_error("Illegal state type called function State::array_ptr()\n");
    return -1;
}

uint32_t* State::array_ptr(int index) const
{
    // The caller gets the bare element words: this path runs no hook, moves no write count and
    // checks no valid bit, unlike read() and write().
    switch (type_) {
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: return obj_ ? obj_->element_words(index) : nullptr;
    default: sim_error("Illegal state type called function State::array_ptr()\n"); return nullptr;
    }
}

const char* State::element_name(int index) const
{
    // The buffer is shared by all states, so two calls within one print statement would both show
    // the same text. Copy the result if it has to outlast the next call.
    static std::string text;
    if (index < 0)
        text = name();
    else
        text = sim_format("%s[ %d ]", name(), index);
    return text.c_str();
}

const char* State::description() const
{
    static std::string text;
    switch (type_) {
    case REGISTER: text = sim_format("%d-bit register", width_); break;
    case SIGNAL: text = sim_format("%d-bit signal", width_); break;
    case LONGWORD_ARRAY:
        text = sim_format("array of %d %d-bit signals", obj_ ? obj_->size() : 0, width_);
        break;
    case UCODE_REGISTER: text = obj_ ? obj_->description_text() : std::string(); break;
    case MODEL_ARTIFACT: text = "model variable"; break;
    case WIDE_SIGNAL: text = sim_format("%d-bit signal or register", width_); break;
    case FIFO: text = "fifo"; break;
    case ARRAY: text = "array"; break;
    case MEMORY: text = "memory"; break;
    case CONTROL_STORE: text = "ustore"; break;
    case BUS: text = sim_format("%d-bit bus", width_); break;
    case BUS_CLIENT:
        text = sim_format("%d-bit bus-client of bus, \"%s\"", width_,
                          obj_ ? obj_->description_text().c_str() : "");
        break;
    case DELAY_ELEMENT:
        // The ring is two stages longer than the delay: a ring of 5 prints as a 3 cycle delay.
        // Without an object the 2 stands in, which prints 0.
        text = sim_format("%d-bit delay element;  %d cycle delay", width_, (obj_ ? obj_->size() : 2) - 2);
        break;
    default: text.clear(); break;
    }
    return text.c_str();
}

int State::word_count() const
{
    // An unset width counts as 32 bits. A wide signal uses the width of its Data instead, so
    // copies match the real storage. Rounding up gives 1 word for 32 bits, (33 + 31) / 32 = 2 for
    // 33 and 4 for 127.
    int w = width_ > 0 ? width_ : 32;
    if (type_ == WIDE_SIGNAL && value_)
        w = static_cast<Data*>(value_)->width();
    return w > 0 ? (w + 31) / 32 : 1;
}

// ---- value access --------------------------------------------------------------

int State::read(uint32_t* words, int index, int* status) const
{
    if (!words) {
        sim_error("NULL pointer passed to State::read() function.\n");
        return 0;
    }
    if (status)
        *status = 0;
    // A lazily kept value may be stale until the hook has run, so this has to precede every access
    // below.
    sync_read();
    // Writes through status unchecked, so each caller tests the pointer first.
    auto not_valid = [status]() {
        *status = 1;
        return -1;
    };
    switch (type_) {
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT: words[0] = *static_cast<uint32_t*>(value_); return 1;
    case LONGWORD_ARRAY: {
        uint32_t* w = obj_ ? obj_->element_words(index) : nullptr;
        if (!w) {
            // As the array's own read: say why the value is 0.
            if (obj_)
                sim_error("Lw_array index is out-of-bounds.\n");
            return 0;
        }
        std::memcpy(words, w, sizeof(uint32_t) * static_cast<size_t>(word_count()));
        return 1;
    }
    case UCODE_REGISTER:
    case USER_DEFINED_VARIABLE:
    case WATCH:
    case DELAY_ELEMENT: {
        // The valid flag is only there to satisfy the call; for these kinds the object's return
        // value alone decides, and status stays 0.
        bool valid = true;
        return obj_ ? obj_->read_value(words, &valid) : 0;
    }
    case WIDE_SIGNAL:
        std::memcpy(words, wide_words(value_), sizeof(uint32_t) * static_cast<size_t>(word_count()));
        return 1;
    case FIFO: {
        if (!obj_)
            return 0;
        int slot;
        // Indexes from -3 down count entries from the oldest: -3 is position 0, and -5 gives -3 +
        // 5 = position 2. Indexes from 0 up name a ring slot directly, while -1 and -2 fail
        // without a message.
        if (index <= -3) {
            slot = obj_->entry_slot(-3 - index);
            if (slot < 0)
                return status ? not_valid() : 0;
        } else {
            if (index < 0 || index >= obj_->size())
                return 0;
            slot = index;
            if (!obj_->element_valid(slot)) {
                if (status)
                    return not_valid();
                sim_error("Read of fifo, %s[ %d ] returns uninitialized data\n", name(), index);
                return 0;
            }
        }
        uint32_t* w = obj_->element_words(slot);
        if (!w)
            return 0;
        std::memcpy(words, w, sizeof(uint32_t) * static_cast<size_t>(word_count()));
        return 1;
    }
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: {
        uint32_t* w = obj_ ? obj_->element_words(index) : nullptr;
        if (!w)
            return 0;
        // An element that exists but was never marked valid is told apart from one out of range:
        // the first gives -1 or a message, the second a silent 0.
        if (!obj_->element_valid(index)) {
            if (status)
                return not_valid();
            sim_error("Read of %s[ %d ] returns uninitialized data\n", name(), index);
            return 0;
        }
        std::memcpy(words, w, sizeof(uint32_t) * static_cast<size_t>(word_count()));
        return 1;
    }
    case BUS: {
        bool valid = false;
        if (!obj_ || !obj_->read_value(words, &valid))
            return 0;
        // Without a status pointer the words of a bus with invalid data are still delivered with
        // result 1; a caller that cares about validity has to pass status.
        if (!valid && status)
            return not_valid();
        return 1;
    }
    case BUS_CLIENT: {
        bool valid = false;
        if (!obj_ || !obj_->read_value(words, &valid))
            return 0;
        // Unlike a bus, a client without valid data gives 0 and leaves status at 0, so -1 does not
        // occur for this kind.
        return valid ? 1 : 0;
    }
    default: sim_error("Cannot read from state:  %s\n", name()); return 0;
    }
}

uint64_t state_write_generation = 0;

// The core's reset fast path and the units' quiet checks count the same
// writes.
uint64_t state_write_epoch()
{
    return state_write_generation;
}

int State::write_int(int32_t value)
{
    // The hook goes first so that a pending lazy update is settled before the new value lands,
    // instead of being folded into it afterwards. The count moves even if the write then fails,
    // which at worst makes a unit evaluate once more.
    sync_write();
    note_state_write();
    switch (type_) {
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT: *static_cast<uint32_t*>(value_) = static_cast<uint32_t>(value); return 1;
    case WIDE_SIGNAL:
        // One int32_t fills a single word, so 32 bits is the widest signal accepted; at 33 the
        // upper word would keep its old contents.
        if (static_cast<Data*>(value_)->width() > 32) {
            sim_error("\"%s\" bit width > 32 bits ==> must use State::write() to write this "
                      "value.\n",
                      name());
            return 0;
        }
        wide_words(value_)[0] = static_cast<uint32_t>(value);
        return 1;
    case UCODE_REGISTER:
    case BUS:
    case BUS_CLIENT:
    case DELAY_ELEMENT:
    case WATCH: return obj_ ? obj_->write_value(value) : 0;
    default: sim_error("Cannot write to state:  %s\n", name()); return 0;
    }
}

int State::write(const uint32_t* words, int index)
{
    sync_write();
    note_state_write();
    if (!words) {
        sim_error("NULL pointer passed to State::write() function.\n");
        return 0;
    }
    switch (type_) {
    case LONGWORD_ARRAY: return obj_ ? obj_->write_element(index, words) : 0;
    case WIDE_SIGNAL:
        // The caller must supply word_count() words, as the copy length comes from this state and
        // not from the source.
        std::memcpy(wide_words(value_), words, sizeof(uint32_t) * static_cast<size_t>(word_count()));
        return 1;
    case FIFO: {
        if (!obj_)
            return 0;
        int slot;
        if (index <= -3) {
            // Only entries already in the FIFO can be overwritten. A position past the fill level
            // or a slot outside the occupied region ends up as -1 and returns 0, so a write never
            // lengthens the queue.
            slot = obj_->entry_slot(-3 - index);
        } else {
            slot = (index >= 0 && index < obj_->size() && obj_->element_valid(index)) ? index : -1;
        }
        uint32_t* w = slot >= 0 ? obj_->element_words(slot) : nullptr;
        if (!w)
            return 0;
        std::memcpy(w, words, sizeof(uint32_t) * static_cast<size_t>(word_count()));
        return 1;
    }
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE: {
        uint32_t* w = obj_ ? obj_->element_words(index) : nullptr;
        if (!w)
            return 0;
        std::memcpy(w, words, sizeof(uint32_t) * static_cast<size_t>(word_count()));
        // Marking the element valid makes a later read() accept it even if it had never been
        // written before.
        obj_->set_element_valid(index);
        return 1;
    }
    // Single-word kinds use words[0] only. write_int() runs the hook and moves the count again, so
    // one write can advance it by two; compare the count for change, not for distance. A CAM also
    // lands here and is refused with a message.
    default: return write_int(static_cast<int32_t>(words[0]));
    }
}

bool State::zero_elements(int first, int count)
{
    // Comparing with size - count avoids overflow in first + count. With 8 elements and a count of
    // 4, first may be 4 but not 5. A rejected call returns before the hook or the write count is
    // touched.
    if (type_ != MEMORY || !obj_ || first < 0 || count < 0 || first > obj_->size() - count)
        return false;
    sync_write();
    note_state_write();
    return obj_->zero_elements(first, count);
}

int State::assign(State* destination) const
{
    if (!destination)
        return 0;
    sync_read();
    switch (type_) {
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT: return destination->write_int(static_cast<int32_t>(*static_cast<uint32_t*>(value_)));
    case WIDE_SIGNAL:
    case BUS: {
        // A source narrower than the destination reads as zero-extended.
        int n = word_count();
        int m = destination->word_count();
        // Sized for the wider side because the destination may copy its own word count. From 1
        // word to 3, words 1 and 2 are the buffer's initial zeros; from 3 to 1, a wide destination
        // takes only the lowest word.
        Word_buffer buf(n > m ? n : m);
        if (type_ == WIDE_SIGNAL) {
            std::memcpy(buf.words, wide_words(value_), sizeof(uint32_t) * static_cast<size_t>(n));
        } else {
            bool valid = false;
            // Only a failed read stops the copy; the bus's valid flag is not consulted.
            if (!obj_ || !obj_->read_value(buf.words, &valid))
                return 0;
        }
        return destination->write(buf.words, 0);
    }
    case DELAY_ELEMENT: {
        Word_buffer buf(word_count());
        if (!obj_ || !obj_->assign_value(buf.words))
            return 0;
        // Only the lowest word of the delay's current stage is passed on, whatever its width.
        return destination->write_int(static_cast<int32_t>(buf.words[0]));
    }
    default: sim_error("%s is an unsupported state for State::assign()\n", name()); return 0;
    }
}

// ---- reset -------------------------------------------------------------------------

void State::reset_all_state(int preserve_user)
{
    note_state_write();
    close_all_trace_files();
    if (kernel_hooks.reset_chip_checkers)
        kernel_hooks.reset_chip_checkers();

    // Resets first, deletions after: deleting one script object may delete
    // others (a struct type's members), so the list is not walked while
    // entries vanish.
    std::vector<State*> doomed;
    // Lazy groups are brought up to date before any of their states is
    // cleared, so none folds a count into a cleared word.
    for (Name* n = name_list(); n; n = n->next())
        if (State* s = dynamic_cast<State*>(n); s && !s->excluded())
            s->sync_write();
    for (Name* n = name_list(); n; n = n->next()) {
        State* s = dynamic_cast<State*>(n);
        if (!s || s->excluded())
            continue;
        switch (s->type_) {
        case REGISTER:
        case SIGNAL:
        case MODEL_ARTIFACT:
            if (s->value_)
                *static_cast<uint32_t*>(s->value_) = 0;
            break;
        case STRING_POINTER:
            if (s->value_)
                *static_cast<char**>(s->value_) = nullptr;
            break;
        case WIDE_SIGNAL:
            if (s->value_)
                std::memset(wide_words(s->value_), 0,
                            sizeof(uint32_t) * static_cast<size_t>(s->word_count()));
            break;
        case LONGWORD_ARRAY:
        case FIFO:
        case ARRAY:
        case MEMORY:
        case CONTROL_STORE:
        case CAM:
        case DELAY_ELEMENT:
        case STATISTIC:
            if (s->obj_)
                s->obj_->reset(preserve_user != 0);
            break;
        case BUS:
            if (s->obj_)
                s->obj_->reset(preserve_user != 0);
            break;
        // Clients are left to the reset of their bus.
        case BUS_CLIENT: break;
        // Microcode registers and watches go even when preserve_user is set; the flag protects
        // only the script kinds below.
        case UCODE_REGISTER:
        case WATCH: doomed.push_back(s); break;
        case STRUCT:
        case USER_DEFINED_VARIABLE:
        case MACRO:
            if (!preserve_user)
                doomed.push_back(s);
            break;
        case USER_DEFINED_C_FUNCTION:
            // A function is deleted only if it is not imported, user objects are not preserved and
            // it is not running; the message appears for the last case alone.
            if (s->obj_ && s->obj_->imported())
                break;
            if (preserve_user)
                break;
            if (s->obj_ && s->obj_->executing()) {
                sim_print("Attempted deletion of function, \"%s\" failed during a \"sim_reset\" "
                          "command because the function was currently being executed.\n",
                          s->name());
                break;
            }
            doomed.push_back(s);
            break;
        default: sim_error("No matching case statement found State::reset_all_state()\n"); break;
        }
    }
    // Skip what an earlier deletion already took with it: each state
    // deleted leaves the set on its way out, so a script's thousand
    // variables cost a thousand look-ups, not a walk of the name list each.
    std::unordered_set<const State*> alive(doomed.begin(), doomed.end());
    // Lets the destructor strike out states that vanish as part of another deletion. The loop
    // looks up the address without dereferencing it, so a stale entry in doomed is harmless. The
    // pointer must be cleared before alive goes out of scope.
    doomed_by_reset = &alive;
    for (State* s : doomed)
        if (alive.count(s))
            delete s;
    doomed_by_reset = nullptr;

    if (sched)
        sched->set_default_clocks();
    if (kernel_hooks.delete_global_variables)
        kernel_hooks.delete_global_variables();
    if (kernel_hooks.clear_amba_queues)
        kernel_hooks.clear_amba_queues();

    // Looked up only after the deletions, which remove macros unless user objects are preserved.
    // The line is executed when the name is gone or belongs to something other than a macro.
    State* macro = dynamic_cast<State*>(find_name("__transactor"));
    if ((!macro || macro->type() != MACRO) && kernel_hooks.execute_line)
        kernel_hooks.execute_line("#define __transactor 1");
}

// ---- State_mux -------------------------------------------------------------------

int State_mux::init(const char* state_name)
{
    // Unbinding first means a failed init() leaves no earlier binding behind; later reads and
    // writes then report failure.
    state_ = nullptr;
    if (!state_name) {
        sim_error("NULL name passed to State_mux::init()\n");
        return 0;
    }
    State* s = dynamic_cast<State*>(find_name(state_name));
    if (!s) {
        sim_error("State \"%s\" not found in State_mux::init()\n", state_name);
        return 0;
    }
    // The binding keeps a bare pointer and is not told of deletions, so a user state, which
    // remove() or a reset may delete, is refused.
    if (!s->is_permanent()) {
        sim_error("State \"%s\" cannot be associated to a State_mux because it is not a permanent "
                  "state.\n",
                  state_name);
        return 0;
    }
    state_ = s;
    return 1;
}

uint32_t State_mux::read(int index)
{
    if (state_) {
        Word_buffer buf(state_->word_count());
        // The buffer holds the full value because read() fills every word, but only the lowest one
        // is returned. A failure returns 0 after the message, so the result alone does not reveal
        // it.
        if (state_->read(buf.words, index, nullptr) == 1)
            return buf.words[0];
    }
    sim_error("Read of state, \"%s\" failed in State_mux::read()\n", state_ ? state_->name() : "");
    return 0;
}

int State_mux::write(const uint32_t* words, int index)
{
    if (state_ && state_->write(words, index))
        return 1;
    sim_error("Write of state, \"%s\" failed in State_mux::write()\n", state_ ? state_->name() : "");
    return 0;
}

int State_mux::write(int32_t value)
{
    if (state_ && state_->write_int(value))
        return 1;
    sim_error("Write of state, \"%s\" failed in State_mux::write()\n", state_ ? state_->name() : "");
    return 0;
}

int State_mux::compare(const char* context, uint32_t expected, int index)
{
    // With the default index of -1 a single-valued state ignores the index, and the report shows
    // its plain name without brackets.
    uint32_t observed = read(index);
    if (observed == expected)
        return 1;
    sim_miscompare(nullptr,
                   "Miscompare associated with %s in %s:  expected value = %08X;  observed value = "
                   "%08X\n",
                   context ? context : "", state_ ? state_->element_name(index) : "", expected, observed);
    return 0;
}

int State_mux::compare_at_array_index(const char* context, int index, const uint32_t* expected_lo,
                                      const uint32_t* expected_hi, uint32_t mask)
{
    const char* ctx = context ? context : "";
    if (!state_)
        return 0;
    const char* miscompare = "for %s;  %s[ 0x%X ]:  expected value = %08X;  observed value = %08X\n";
    Word_buffer buf(state_->word_count());
    if (state_->width() <= 32) {
        if (state_->read(buf.words, index, nullptr) != 1) {
            sim_error("Error reading %s[ 0x%X ] in State_mux::compare_at_array_index()\n", state_->name(),
                      index);
            return 0;
        }
        // With no expected value the call merely checks that the element can be read.
        if (!expected_lo)
            return 1;
        // Both sides are masked, so only the chosen bits count: with mask 0xFFFF, 0x12345678 and
        // 0x00005678 match. The report shows the masked values. The branch for wider states does
        // not use the mask.
        uint32_t e = *expected_lo & mask;
        uint32_t o = buf.words[0] & mask;
        if (e == o)
            return 1;
        sim_miscompare(nullptr, miscompare, ctx, state_->name(), index, e, o);
        return 0;
    }
    if (state_->read(buf.words, index, nullptr) != 1) {
        sim_error("Error reading   %s[ 0x%X ] in State_mux::compare_at_array_index()\n", state_->name(),
                  index);
        return 0;
    }
    // The low and high words are checked independently, so one call can report two miscompares.
    // Either expected pointer may be null to skip its word; words beyond the second are not
    // compared.
    int result = 1;
    if (expected_lo && *expected_lo != buf.words[0]) {
        sim_miscompare(nullptr, miscompare, ctx, state_->name(), index, *expected_lo, buf.words[0]);
        result = 0;
    }
    // The buffer can be a single word even here, since a wide signal's word count follows its Data
    // and not the width tested above.
    if (expected_hi && buf.count > 1 && *expected_hi != buf.words[1]) {
        sim_miscompare(nullptr, miscompare, ctx, state_->name(), index, *expected_hi, buf.words[1]);
        result = 0;
    }
    return result;
}

std::string compare_context_text(int position)
{
    // Without a scheduler the count prints as 0. Other positions pack four contexts per group: 13
    // gives 13 / 4 = 3 and 13 % 4 = 1, printed as fbox/ctx 3/1.
    if (position == -1)
        return sim_format("\"amba uword\" %d", sched ? static_cast<int>(sched->amba_uword_count) : 0);
    return sim_format("fbox/ctx %d/%d", position / 4, position % 4);
}
