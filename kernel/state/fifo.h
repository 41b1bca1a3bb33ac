// Bounded first-in first-out queues of Data values of one width, with
// random access to their entries. The entries are made once with the fifo;
// push and pop only copy values (values of up to 128 bits never allocate).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/state/data.h"
#include "kernel/state/state.h"

class Fifo : public State_object {
public:
    // A width outside 1 to 32767 or a capacity below 1 (or one that cannot
    // be allocated) is reported and nothing is set up: valid() is false,
    // pushes fail and the fifo reads as empty.
    Fifo(const char* name, int width, int capacity);
    ~Fifo() override;
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool valid() const { return capacity_ > 0; }

    // Every entry 0, empty.
    void reset();
    void reset(bool) override { reset(); }

    // Appends at the tail; the slot filled, or -1 (reported) when full.
    int push(const Data& value)
    {
        if (count_ == capacity_)
            return push_full();
        const int slot = tail_;
        entries_[static_cast<std::size_t>(slot)] = value;
        ++count_;
        tail_ = tail_ + 1 == capacity_ ? 0 : tail_ + 1;
        return slot;
    }

    // Removes the oldest entry: a copy of it with *status 1; an empty Data
    // with *status 0 when the fifo is empty. Without a status pointer the
    // fifo is left unchanged and the result is empty.
    Data pop(int* status)
    {
        if (!status)
            return Data();
        if (count_ == 0) {
            *status = 0;
            return Data();
        }
        Data out(entries_[static_cast<std::size_t>(head_)]);
        --count_;
        head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
        *status = 1;
        return out;
    }

    // The same without a copy: the oldest entry is assigned to out. 1, or 0
    // when the fifo is empty (out unchanged).
    int pop_into(Data& out)
    {
        if (count_ == 0)
            return 0;
        out = entries_[static_cast<std::size_t>(head_)];
        --count_;
        head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
        return 1;
    }

    // A copy of the entry position places after the head, left in place.
    Data read(int position, int* status) const;
    // The entry object at a position, for overwriting in place.
    Data* elem_ptr(int position, int* status);
    // The entry in an absolute slot (reduced modulo the capacity and
    // written back); *status says whether the slot holds a valid entry.
    Data* array_elem(int* slot, int* status);

    bool is_valid_position(int position) const { return position >= 0 && position < count_; }
    bool is_valid_slot(int slot) const;
    bool in_bounds(int index) const { return index >= 0 && index < capacity_; }

    void print() const;
    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    const char* name() const { return name_.c_str(); }
    int width() const { return width_; }
    int capacity() const { return capacity_; }
    int count() const { return count_; }
    int head() const { return head_; }
    int tail() const { return tail_; }
    bool full() const { return count_ == capacity_; }
    bool empty() const { return count_ == 0; }
    State* state() const { return state_; }

    // State_object
    int size() const override { return capacity_; }
    uint32_t* element_words(int index) override;
    bool element_valid(int index) const override { return is_valid_slot(index); }
    int fill_level() const override { return count_; }
    int entry_slot(int position) const override;

private:
    int push_full() const;

    std::string name_;
    int width_ = 0;
    int capacity_ = 0;
    int count_ = 0;
    int head_ = 0;
    int tail_ = 0;
    std::vector<Data> entries_;
    State* state_ = nullptr;
};
