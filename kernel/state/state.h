// Named simulated values. Every value the simulator exposes (a unit's
// register word, a setting, a bus, a FIFO, a memory, a script object) is a
// State registered under its full dotted name; the console, the interface,
// traces and save/restore reach every value through the same small set of
// operations here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/names.h"

enum STATE_TYPE : int32_t {
    REGISTER = 0,
    SIGNAL = 1,
    VERILOG_SIGNAL = 2,       // reserved: never created
    VERILOG_WIDE_SIGNAL = 3,  // reserved
    LONGWORD_ARRAY = 4,
    VERILOG_ARRAY = 5,              // reserved
    VERILOG_WIDE_SIGNAL_ARRAY = 6,  // reserved
    UCODE_REGISTER = 7,
    MODEL_ARTIFACT = 8,
    STRING_POINTER = 9,
    STATE_TYPE_RESERVED_10 = 10,
    WIDE_SIGNAL = 11,
    FIFO = 12,
    ARRAY = 13,
    MEMORY = 14,
    CONTROL_STORE = 15,
    CAM = 16,
    BUS = 17,
    BUS_CLIENT = 18,
    DELAY_ELEMENT = 19,
    STRUCT = 20,
    STATISTIC = 21,
    USER_DEFINED_VARIABLE = 22,
    WATCH = 23,
    USER_DEFINED_C_FUNCTION = 24,
    MACRO = 25,
};

constexpr int STATE_TYPE_COUNT = 26;

class State;

// The object behind a state of an object kind (4, 7, 12 to 25 but 11). The
// State does the kind dispatch and prints the messages; the object answers
// the narrow questions below. Defaults describe an object without the
// feature. A state owns (deletes) its object only for kinds 7, 18 (user
// bus clients), 20, 22, 23, 24 and 25; such an object must not delete its
// state.
class State_object {
public:
    virtual ~State_object() = default;

    // ---- arrayed objects: Lw_array, Fifo, Array, Memory, Ucode, Cam ----
    // Elements (a Fifo: its capacity; a Delay: its ring length).
    virtual int size() const { return -1; }
    // The words of element index (a Fifo: ring slot index); null outside.
    virtual uint32_t* element_words(int index)
    {
        (void)index;
        return nullptr;
    }
    // The element's valid bit (a Fifo: the slot lies in the occupied region).
    virtual bool element_valid(int index) const
    {
        (void)index;
        return true;
    }
    virtual void set_element_valid(int index) { (void)index; }
    // Lw_array: writes element index itself; 1 on success.
    virtual int write_element(int index, const uint32_t* words)
    {
        (void)index;
        (void)words;
        return 0;
    }

    // ---- Memory ----
    // Zeros the elements first .. first + count - 1 (all inside the object)
    // and marks them valid, leaving everything as count element writes of
    // zeros would. False when the object has no such bulk form: the caller
    // then writes element by element.
    virtual bool zero_elements(int first, int count)
    {
        (void)first;
        (void)count;
        return false;
    }

    // ---- Fifo ----
    virtual int fill_level() const { return 0; }
    // Ring slot of the entry at this position from the oldest; -1 past the
    // fill level.
    virtual int entry_slot(int position) const
    {
        (void)position;
        return -1;
    }

    // ---- single-valued objects: Ucode_reg, Bus, Bus_client, Delay,
    //      Variable, Watch ----
    // Reads the value State::read shows (a Delay: the stage after the
    // current one). Returns 1 when read; *valid tells whether the data is
    // valid (a Bus: driven by one source or deposited; a Bus_client: it
    // drove this cycle).
    virtual int read_value(uint32_t* words, bool* valid)
    {
        (void)words;
        *valid = false;
        return 0;
    }
    // The value State::assign copies (a Delay: the current stage).
    virtual int assign_value(uint32_t* words)
    {
        bool valid = false;
        return read_value(words, &valid);
    }
    // State::write_int of the kind: a Bus is deposited, a Bus_client drives,
    // a Delay writes the current and the following stage. 1 on success.
    virtual int write_value(int32_t value)
    {
        (void)value;
        return 0;
    }

    // ---- every object ----
    // The kind's part of State::reset_all_state (clear a FIFO, reset an
    // array, free a microstore's pages, reset a bus keeping user clients
    // only when preserve_user is set, clear a delay or a statistic).
    virtual void reset(bool preserve_user) { (void)preserve_user; }
    // Description for kinds 7 (the register's own text) and 18 (the name of
    // the client's bus).
    virtual std::string description_text() const { return {}; }
    // Functions: imported C functions are permanent; one that runs cannot
    // be deleted.
    virtual bool imported() const { return false; }
    virtual bool executing() const { return false; }
};

// Writes into states from outside the models (deposits, the interface,
// scripts, restore, the reset of all states) move this count on, so that a
// unit that skips its idle cycles evaluates again after any of them.
// Hidden: every resting unit compares it in every cycle, without the
// indirection of an exported name.
extern uint64_t state_write_generation __attribute__((visibility("hidden")));
inline void note_state_write()
{
    ++state_write_generation;
}

// A unit that keeps some of its states lazily (a count stepped only when
// looked at, a word written only when read) puts this hook on each of
// them; every reader outside the unit's own cycle code calls it first.
struct State_hook {
    enum Access : int {
        READ = 0,   // bring the group up to date
        WRITE = 1,  // the same; a write from outside follows
        BOUND = 2,  // another unit reads this state by pointer every cycle from now on
    };
    void (*sync)(void* owner, const State* state, int access) = nullptr;
    void* owner = nullptr;
};

class State : public Name {
public:
    static constexpr uint8_t EXCLUDED = 0x01;
    static constexpr uint8_t USER_DEFINED = 0x02;

    // Kinds that carry their own size: 0, 1, 8, 9 (word set to 0), 7, 20,
    // 23, 24, 25 (user-defined), 21.
    State(const char* name, STATE_TYPE type, void* ptr);
    State(const char* name, STATE_TYPE type, State_object* obj);
    // Every other kind.
    State(const char* name, STATE_TYPE type, int state_width, void* ptr);
    State(const char* name, STATE_TYPE type, int state_width, State_object* obj);
    // With flags set before the state is counted: permanence is decided at
    // construction, so a user-defined bus client must be born user-defined.
    State(const char* name, STATE_TYPE type, int state_width, State_object* obj, uint8_t initial_flags);

    // Tears down any state: releases an interface handle, counts a user
    // state out, deletes an owned object, unregisters the name. Use
    // State::remove to delete a state on a user's request.
    ~State() override;

    // While a State_blocks_scope lives (a chip being built registers
    // thousands of states) states are carved from large blocks, freed
    // ones reused; otherwise each comes from the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    // Construction in place stays as it is.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // Deletes a user state; a permanent one is reported and stays. 1 when
    // deleted.
    static int remove(State* s);

    STATE_TYPE type() const { return type_; }
    int width() const { return width_; }
    uint8_t flags() const { return flags_; }
    void set_flags(uint8_t f) { flags_ = f; }
    bool excluded() const { return flags_ & EXCLUDED; }
    bool user_defined() const { return flags_ & USER_DEFINED; }
    uint8_t relation() const { return relation_; }

    bool is_permanent() const;
    bool is_arrayed() const;
    bool is_memory() const { return type_ == MEMORY; }
    int array_size() const;
    int array_len() const;
    uint32_t* array_ptr(int index) const;
    void* object_ptr() const { return value_; }
    State_object* object() const { return obj_; }
    template <class T>
    T* object_as() const
    {
        return static_cast<T*>(obj_);
    }
    // The word of a word kind (0, 1, 8).
    uint32_t* word_ptr() const { return static_cast<uint32_t*>(value_); }

    // Plain name for a negative index, else "%s[ %d ]". The text lives until
    // the next call.
    const char* element_name(int index) const;
    // Listing text; lives until the next call.
    const char* description() const;

    // The owning unit's hook, or null for a state always up to date.
    void set_hook(const State_hook* hook) { hook_ = hook; }
    const State_hook* hook() const { return hook_; }
    // Every reader outside the owning unit calls these before it touches
    // the value (read, compare, save: sync_read; deposit, restore, reset:
    // sync_write); a state without a hook costs the one test.
    void sync_read() const
    {
        if (hook_) [[unlikely]]
            hook_->sync(hook_->owner, this, State_hook::READ);
    }
    void sync_write() const
    {
        if (hook_) [[unlikely]]
            hook_->sync(hook_->owner, this, State_hook::WRITE);
    }
    // A unit that keeps a pointer to the value and reads it every cycle.
    void sync_bound() const
    {
        if (hook_) [[unlikely]]
            hook_->sync(hook_->owner, this, State_hook::BOUND);
    }

    // Words per value (element) of this state: one per started 32 bits.
    int word_count() const;

    // 1 on success, 0 on failure; with a status pointer, data that is not
    // valid gives -1 and status 1 without a message.
    int read(uint32_t* words, int index = 0, int* status = nullptr) const;
    int write_int(int32_t value);
    int write(const uint32_t* words, int index = 0);
    // As count writes of zeros into elements first on, in one pass where
    // the object allows it (a memory); false when it does not, nothing then
    // written.
    bool zero_elements(int first, int count);
    int assign(State* destination) const;

    // sim_reset's reset of every state (preserve_user keeps script objects).
    static void reset_all_state(int preserve_user);

    static int32_t permanent_state_count();
    static int32_t user_state_count();

private:
    void construct(const char* name, STATE_TYPE type, int state_width, void* ptr, State_object* obj,
                   bool with_width, uint8_t initial_flags = 0);

    STATE_TYPE type_ = REGISTER;
    uint8_t flags_ = 0;
    int16_t width_ = 0;  // wide arrayed states (meta entries) pass 127 bits
    uint8_t relation_ = 0;
    bool counted_permanent_ = false;
    bool registered_ = false;
    void* value_ = nullptr;
    State_object* obj_ = nullptr;
    const State_hook* hook_ = nullptr;
};

// States made while one of these lives come from the blocks (see State's
// operator new). Scopes may nest.
class State_blocks_scope {
public:
    State_blocks_scope();
    ~State_blocks_scope();
    State_blocks_scope(const State_blocks_scope&) = delete;
    State_blocks_scope& operator=(const State_blocks_scope&) = delete;
};

// The count above, for models that compare it to see that nobody wrote
// their storage while they skipped work.
uint64_t state_write_epoch();

// Binding through which unit models reach a permanent state by name.
class State_mux {
public:
    int init(const char* state_name);
    State* state() const { return state_; }
    uint32_t read(int index = 0);
    int write(const uint32_t* words, int index = 0);
    int write(int32_t value);
    void* object_ptr() const { return state_ ? state_->object_ptr() : nullptr; }
    // Reports a miscompare when the bound state differs from expected.
    int compare(const char* context, uint32_t expected, int index = -1);
    int compare_at_array_index(const char* context, int index, const uint32_t* expected_lo,
                               const uint32_t* expected_hi, uint32_t mask);

private:
    State* state_ = nullptr;
};

// Text of a meta-compare position: "fbox/ctx %d/%d" for a context number,
// "\"amba uword\" %d" for -1.
std::string compare_context_text(int position);
