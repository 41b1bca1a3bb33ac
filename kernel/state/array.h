// Arrays: named indexed storage of entries of one bit width (wider than 32
// bits an entry spans several words, least significant first), with a
// valid bit per entry, a second per-entry bit the memory models set when
// the simulated chip itself writes the entry, an allocation mark for the
// script's structures and a validated-through mark. Memory, Ucode and Cam
// derive from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kernel/state/data.h"
#include "kernel/state/state.h"

class Chip;

// What the arrays and memories need of the chip models; each entry may be
// null (the kernel then does without).
struct Kind_hooks {
    // The first chip has been initialised (its first microengine's
    // microstore meta array exists).
    bool (*first_chip_initialised)() = nullptr;
    // The meta tag of that number for the chip: its issue cycle and PC.
    // False when no such tag exists.
    bool (*meta_tag)(Chip* chip, uint32_t tag, int32_t* issue_cycle, int32_t* pc) = nullptr;
    // The chip's 16-bit flash setting.
    bool (*flash_16bit)(Chip* chip) = nullptr;
    // 32-bit words of the default chip's SDRAM memory; -1 when there is none.
    int64_t (*default_sdram_words)() = nullptr;
};
extern Kind_hooks kind_hooks;

// A listing's microword line: a dot, the decimal address, one blank, the
// hexadecimal word (at most 32 bits), one blank, the page name (a word).
// What follows the page name is not looked at.
bool parse_uword_line(const std::string& line, int64_t* address, uint32_t* value,
                      std::string* page = nullptr);

class Array : public State_object {
public:
    // Sets the geometry (with storage unless no_storage is set) and, when a
    // name is given, registers a state of the kind.
    Array(const char* name, int count, int width, STATE_TYPE kind, int no_storage = 0);
    ~Array() override;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // ---- the virtual operations ----
    // With change set, sets or clears the entry's valid bit (keeping the
    // valid count right). Returns the bit.
    virtual int valid_bit(int index, int change, int set);
    virtual int model_written_bit(int index, int change, int set);
    // The entry's words; null (reported) outside the array.
    virtual uint32_t* word_ptr(int index);
    // One 32-bit value into an entry (upper words 0); marks it valid.
    // reported is the address named in messages (-1: the index).
    virtual int write_lw(int index, uint32_t value, const Data* tag_source = nullptr, int reported = -1);
    // A Data of exactly the array's width; marks the entry valid.
    virtual int write(int index, const Data& value, const Data* tag_source = nullptr, int reported = -1);
    // The entry as one word (arrays of at most 32 bits). *status is 1, or
    // 0 after a report.
    virtual uint32_t read_lw(int index, int* status, int force = 0, const char* name = nullptr,
                             int reported = -1);
    // The entry as a Data of the array's width. force reads an invalid
    // entry without a message; name and reported replace the array's name
    // and the index in messages.
    virtual Data read(int index, int* status, int force = 0, const char* name = nullptr, int reported = -1);
    virtual int save_state(FILE* f) const;
    virtual int rest_state(FILE* f);
    virtual void reset();
    // Writes 0 into every invalid entry 0 .. last, then records last.
    virtual int validate_through(int last);
    // n entries from the allocation mark: the first index, or -1
    // (reported) when mark + n is not below the size.
    virtual int allocate(int n);
    // Little-endian words of an open binary file, words_per_entry per entry,
    // from entry first on.
    virtual int load_binary(FILE* f, const char* file_name, int first);
    int size() const override { return count_; }

    // ---- further operations ----
    // 1 when the geometry was set; 0 after a report.
    int set_geometry(const char* name, int count, int width, int no_storage);
    int resize(int count, int width);
    // Zeros entries first .. first + count - 1 (inside the array) and marks
    // them valid: the number of them that were not valid before.
    int zero_entries(int first, int count);
    // One word of an entry; marks the entry valid.
    int set_entry_word(int index, uint32_t value, int word_number, const Data* = nullptr, int = -1);
    // The microword lines of a listing file as 32-bit values from entry
    // first on; *loaded gets the count.
    int load_list_file(const char* file_name, int first, int report, int* loaded);
    void print() const;

    // fn(owner) is called before anything may write the entries' words (a
    // write, a restore, a reset, a word pointer handed out), for a model
    // that keeps values read from them; the inline entry forms then take
    // the virtual way.
    void set_write_watch(void (*fn)(void*), void* owner)
    {
        write_watch_ = fn;
        write_watch_owner_ = owner;
        own_valid_rule_ = true;
    }

    const char* name() const { return has_name_ ? name_.c_str() : nullptr; }
    // The name, or "##un-named##".
    const char* display_name() const { return has_name_ ? name_.c_str() : "##un-named##"; }
    int width() const { return width_; }
    int words_per_entry() const { return words_per_entry_; }
    int valid_count() const { return valid_count_; }
    int alloc_mark() const { return alloc_mark_; }
    int validated_through() const { return validated_through_; }
    STATE_TYPE kind() const { return kind_; }
    State* state() const { return state_; }

    // State_object
    uint32_t* element_words(int index) override { return word_ptr(index); }
    bool element_valid(int index) const override
    {
        return const_cast<Array*>(this)->valid_bit(index, 0, 0) != 0;
    }
    void set_element_valid(int index) override { valid_bit(index, 1, 1); }
    void reset(bool) override { reset(); }

    // Inline forms of valid_bit(index, 0, 0), valid_bit(index, 1, set) and
    // word_ptr(index) for the models that move entries of their small
    // queues every cycle: the same bits and words without the virtual call.
    // An index outside the array, an array without storage, or a class with
    // a valid rule of its own (Ucode tells its observer, Memory keeps its
    // bits in pages) goes the virtual way, reports included.
    bool entry_valid(int index)
    {
        if (!inline_entry(index))
            return valid_bit(index, 0, 0) != 0;
        return (valid_bits_[static_cast<unsigned>(index) / 32] >> (index % 32)) & 1;
    }
    void set_entry_valid(int index, bool set)
    {
        if (!inline_entry(index)) {
            valid_bit(index, 1, set ? 1 : 0);
            return;
        }
        uint32_t& w = valid_bits_[static_cast<unsigned>(index) / 32];
        const uint32_t bit = 1u << (index % 32);
        valid_count_ += set ? !(w & bit) : -static_cast<int>((w & bit) != 0);
        w = set ? (w | bit) : (w & ~bit);
    }
    uint32_t* entry_words(int index)
    {
        if (!inline_entry(index))
            return word_ptr(index);
        return &words_[static_cast<std::size_t>(index) * static_cast<std::size_t>(words_per_entry_)];
    }

    // Entry from's words and valid bit into entry to; from is left invalid
    // (its words stay). A queue's shift towards its head.
    void move_entry(int from, int to)
    {
        if (!inline_entry(from) || !inline_entry(to)) {
            move_entry_virtual(from, to);
            return;
        }
        const std::size_t wpe = static_cast<std::size_t>(words_per_entry_);
        const uint32_t* src = &words_[static_cast<std::size_t>(from) * wpe];
        uint32_t* dst = &words_[static_cast<std::size_t>(to) * wpe];
        for (std::size_t k = 0; k < wpe; ++k)
            dst[k] = src[k];
        const bool v = entry_valid(from);
        set_entry_valid(to, v);
        set_entry_valid(from, false);
    }

    // One step of a queue's shift towards its head over entries 0 .. last:
    // from entry 1 on, in order, an entry whose predecessor is invalid
    // moves one place on (as move_entry). Bit i - 1 of the result: entry i
    // moved. The whole step works on one bitmap word where it can.
    uint32_t shift_towards_head(int last);
    // The same moves of words alone (valid bits untouched) in a companion
    // array, such as the queue entries' tags.
    void follow_shift(uint32_t moved, int last);

protected:
    void move_entry_virtual(int from, int to);
    bool inline_entry(int index) const
    {
        return !own_valid_rule_ && static_cast<unsigned>(index) < static_cast<unsigned>(count_) &&
               !words_.empty();
    }

    // The reading loop of load_binary; store takes (entry, word, word number).
    int load_binary_words(FILE* f, const char* file_name, int first,
                          const std::function<bool(int, uint32_t, int)>& store);
    // The uninitialised-read rule: reports, and gives the read status.
    static int uninitialised_read(const char* name, int reported, int width, bool memory);
    // The array record's body after its name (shared by Memory pages).
    int rest_fields(FILE* f);

    int width_ = 0;
    int count_ = 0;
    int words_per_entry_ = 0;
    std::string name_;
    bool has_name_ = false;
    std::vector<uint32_t> words_;
    int bitmap_words_ = 0;
    std::vector<uint32_t> valid_bits_;
    std::vector<uint32_t> written_bits_;
    int valid_count_ = 0;
    int alloc_mark_ = 0;
    int validated_through_ = -1;
    STATE_TYPE kind_ = ARRAY;
    State* state_ = nullptr;
    // Set by a class that overrides valid_bit or word_ptr: the inline entry
    // forms then take the virtual way.
    bool own_valid_rule_ = false;
    void before_write()
    {
        if (write_watch_)
            write_watch_(write_watch_owner_);
    }

private:
    void (*write_watch_)(void*) = nullptr;
    void* write_watch_owner_ = nullptr;
};
