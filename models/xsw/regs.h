// The two primitives of the switch device: clocked registers and small byte
// FIFOs. Both follow a two-phase cycle: during evaluation every unit reads
// current values and writes next values or FIFO requests; the clock then
// makes the next values current and applies the requests. Nothing here
// allocates after construction.
#pragma once

#include <cstdint>
#include <vector>

namespace xsw {

class Clocked_reg {
public:
    // The value every reader sees this cycle.
    uint32_t operator()() const { return current_ & mask_; }
    // The value the register takes at the next clock. It is neither masked
    // nor cleared by the clock, so an unwritten register keeps its value.
    void set(uint32_t v) { next_ = v; }
    uint32_t next() const { return next_; }
    void copy_from(const Clocked_reg& other) { next_ = other(); }
    void clock() { current_ = next_ & mask_; }
    void reset() { current_ = next_ = reset_value_; }
    // Gives the register its width and reset value, resets it and lists it
    // for the clock of its owner.
    void attach(std::vector<Clocked_reg*>& list, uint32_t reset_value, uint32_t mask)
    {
        mask_ = mask;
        reset_value_ = reset_value;
        reset();
        list.push_back(this);
    }
    uint32_t mask() const { return mask_; }

private:
    uint32_t current_ = 0;
    uint32_t mask_ = 0xFFFFFFFFu;
    uint32_t reset_value_ = 0;
    uint32_t next_ = 0;
};

constexpr uint32_t width_mask(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

constexpr uint32_t bit(uint32_t v, int i)
{
    return (v >> i) & 1;
}

// A ring of 8 or 16 bytes whose push and pop take effect at the next clock.
// A push into a full FIFO writes over the oldest entry and leaves one entry:
// the hardware has no overflow guard and the queues above it count cells
// themselves.
class Byte_fifo {
public:
    explicit Byte_fifo(uint32_t capacity = 16) : capacity_(capacity), index_mask_(capacity - 1) {}

    void reset()
    {
        push_req_ = pop_req_ = false;
        head_ = tail_ = 0;
        empty_ = true;
        for (uint8_t& b : storage_)
            b = 0;
    }
    // A second push in the same cycle replaces the first.
    void push(uint8_t b)
    {
        push_req_ = true;
        push_byte_ = b;
    }
    // Requests the pop and returns the head entry (whatever lies there when
    // the FIFO is empty).
    uint8_t pop()
    {
        pop_req_ = true;
        return storage_[head_];
    }
    uint8_t peek() const { return storage_[head_]; }
    bool head_bit7() const { return (storage_[head_] & 0x80) != 0; }
    bool empty() const { return empty_; }
    uint32_t size() const { return empty_ ? 0 : ((tail_ - head_) & index_mask_) + 1; }
    uint32_t capacity() const { return capacity_; }
    uint32_t head() const { return head_; }
    uint32_t tail() const { return tail_; }

    // Pop first, then push.
    void clock()
    {
        if (pop_req_) {
            if (head_ == tail_)
                empty_ = true;
            else
                head_ = (head_ + 1) & index_mask_;
            pop_req_ = false;
        }
        if (push_req_) {
            if (!empty_)
                tail_ = (tail_ + 1) & index_mask_;
            storage_[tail_] = push_byte_;
            empty_ = false;
            push_req_ = false;
        }
    }

private:
    uint32_t capacity_;
    uint32_t index_mask_;
    uint8_t storage_[16] = {};
    uint32_t head_ = 0, tail_ = 0;
    bool push_req_ = false, pop_req_ = false;
    uint8_t push_byte_ = 0;
    bool empty_ = true;
};

}  // namespace xsw
