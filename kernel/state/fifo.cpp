/*
 * Keeps a fixed set of entries as a ring: the oldest sits at the head, new values go in at the
 * tail, and both wrap at the capacity. Positions count from the head, slots are absolute places in
 * the ring, and the accessors here convert or check one or the other. The count tells a full ring
 * from an empty one, since head and tail are equal in both. Saving writes the whole ring, and
 * restoring accepts it only into a fifo of the same width and capacity.
 */
#include "kernel/state/fifo.h"

#include <new>

#include "kernel/messages.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

Fifo::Fifo(const char* name, int width, int capacity) : name_(name ? name : "")
{
    if (width <= 0 || width > Data::MAX_WIDTH) {
        sim_error("Invalid word width specified on %s fifo.\n", name_.c_str());
        return;
    }
    if (capacity <= 0) {
        sim_error("Invalid number of words specified on %s fifo.\n", name_.c_str());
        return;
    }
    try {
        entries_.reserve(static_cast<std::size_t>(capacity));
        for (int i = 0; i < capacity; ++i)
            entries_.emplace_back(width);
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector also frees the storage, which clear() would keep.
        std::vector<Data>().swap(entries_);
        sim_error("Invalid number of words specified on %s fifo.\n", name_.c_str());
        return;
    }
    // Set only after every entry exists, so a failed setup keeps capacity 0 and valid() false.
    width_ = width;
    capacity_ = capacity;
    state_ = new State(name, FIFO, width, static_cast<State_object*>(this));
}

Fifo::~Fifo()
{
    delete state_;
}

void Fifo::reset()
{
    for (Data& d : entries_)
        d = 0;
    count_ = head_ = tail_ = 0;
}

// Also reached by a fifo whose setup failed: its count and capacity are both 0.
int Fifo::push_full() const
{
    sim_error("Push operation on fifo, \"%s\", failed because fifo is full.\n", name());
    return -1;
}

Data Fifo::read(int position, int* status) const
{
    if (!status)
        return Data();
    *status = 0;
    // An empty fifo gives status 0 without a message, whatever the position.
    if (count_ == 0)
        return Data();
    if (position < 0 || position >= capacity_) {
        sim_error("Fifo index, %d, for fifo, %s, is out of bounds.\n", position, name());
        return Data();
    }
    if (position >= count_) {
        sim_error("Fifo index, %d, for fifo, %s, is not currently valid.\n", position, name());
        return Data();
    }
    *status = 1;
    return entries_[static_cast<std::size_t>((head_ + position) % capacity_)];
}

// Unlike read, a position in bounds but past the count still yields its entry, with status 0 and
// no message.
Data* Fifo::elem_ptr(int position, int* status)
{
    if (!status)
        return nullptr;
    *status = count_ == 0 ? 0 : 1;
    if (position < 0 || position >= capacity_) {
        sim_error("Fifo index, %d, for fifo, %s, is out of bounds.\n", position, name());
        *status = 0;
        return nullptr;
    }
    if (position >= count_)
        *status = 0;
    return &entries_[static_cast<std::size_t>((head_ + position) % capacity_)];
}

Data* Fifo::array_elem(int* slot, int* status)
{
    if (!status) {
        sim_error("NULL status passed to Fifo::array_elem.\n");
        return nullptr;
    }
    if (!slot || capacity_ == 0) {
        *status = 0;
        return nullptr;
    }
    // The remainder keeps the sign: with capacity 4, slot -1 stays -1 and becomes 3 below, while
    // slot 5 becomes 1.
    int s = *slot % capacity_;
    if (s < 0)
        s += capacity_;
    *slot = s;
    *status = count_ == 0 ? 0 : 1;
    if (!is_valid_slot(s))
        *status = 0;
    return &entries_[static_cast<std::size_t>(s)];
}

bool Fifo::is_valid_slot(int slot) const
{
    if (slot < 0 || slot >= capacity_ || count_ == 0)
        return false;
    if (count_ == capacity_)
        return true;
    if (head_ < tail_)
        return slot >= head_ && slot < tail_;
    // The valid run wraps: with capacity 4, head 3 and tail 1, slots 3 and 0 are valid.
    return slot >= head_ || slot < tail_;
}

int Fifo::entry_slot(int position) const
{
    // This also keeps a capacity of 0 away from the modulo.
    if (position < 0 || position >= count_)
        return -1;
    return (head_ + position) % capacity_;
}

uint32_t* Fifo::element_words(int index)
{
    if (index < 0 || index >= capacity_)
        return nullptr;
    return entries_[static_cast<std::size_t>(index)].raw_words();
}

void Fifo::print() const
{
    sim_print("%s:  Fifo of %d %d-bit words;  %d currently valid\n", name(), capacity_, width_, count_);
}

int Fifo::save_state(FILE* f) const
{
    int ok = 1;
    // rest_state reads the words in this same order.
    for (int32_t v : {width_, capacity_, count_, head_, tail_})
        ok &= put_word(f, v);
    for (const Data& d : entries_)
        ok &= d.save_state(f);
    return ok;
}

int Fifo::rest_state(FILE* f)
{
    int32_t w = 0, cap = 0, cnt = 0, hd = 0, tl = 0;
    if (!get_word(f, &w) || !get_word(f, &cap))
        return 0;
    if (w != width_ || cap != capacity_) {
        sim_error("Incompatible fifo state detected during restore operation.\n");
        return 0;
    }
    if (!get_word(f, &cnt) || !get_word(f, &hd) || !get_word(f, &tl))
        return 0;
    // Positions come from the file: a record whose ring does not add up
    // would index outside the entries.
    if (cnt < 0 || cnt > capacity_ || hd < 0 || hd >= capacity_ || tl < 0 || tl >= capacity_ ||
        (hd + cnt) % capacity_ != tl) {
        // For example, with capacity 4, head 3 and count 2 only tail 1 passes.
        sim_error("Incompatible fifo state detected during restore operation.\n");
        return 0;
    }
    for (Data& d : entries_)
        if (!d.rest_state(f))
            return 0;
    // The ring indices change only once all entries have been read.
    count_ = cnt;
    head_ = hd;
    tail_ = tl;
    return 1;
}
