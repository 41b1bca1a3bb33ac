/*
 * Keeps a doubly linked FIFO of request records in pool memory, with one mutex over the links and
 * the waiter flags and an atomic count that lets pop skip the lock when nothing is queued. A
 * waiting caller's marker goes through push_waiter_marker, pop and marker_done, which releases
 * wait_done; clearing the queue releases the caller too, with a false result. Saving writes the
 * count and the records, and restoring checks each record before appending it.
 */
#include "chip/amba/amba_queue.h"

#include <cstring>
#include <new>

#include "kernel/sim/save_restore.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

// The checks of amba_add_req, for records read back from a file; an end
// marker carries nothing else.
bool record_is_valid(const uint32_t* w)
{
    if (w[AMBA_WRITE] == AMBA_END_MARKER) {
        for (int i = 1; i < AMBA_REQ_WORDS; ++i)
            if (w[i] != 0)
                return false;
        return true;
    }
    const uint32_t size = w[AMBA_SIZE];
    const uint32_t burst = w[AMBA_BURST];
    return w[AMBA_WRITE] <= 1 && (size == 1 || size == 2 || size == 4) && burst >= 1 && burst <= 8;
}

}  // namespace

Amba_req_queue::Amba_req_queue() : pool_(sizeof(Record), 10) {}

Amba_req_queue::~Amba_req_queue()
{
    std::lock_guard<std::mutex> hold(lock_);
    clear_locked();
}

// The caller must hold lock_. On a failed allocation the list and the count are unchanged.
Amba_req_queue::Record* Amba_req_queue::append(const uint32_t* words)
{
    void* block = pool_.alloc(sizeof(Record));
    if (!block)
        return nullptr;
    Record* r = new (block) Record;
    std::memcpy(r->words, words, sizeof r->words);
    r->next = nullptr;
    r->prev = tail_;
    r->waiter_marker = false;
    if (tail_)
        tail_->next = r;
    else
        head_ = r;
    tail_ = r;
    count_.fetch_add(1, std::memory_order_release);
    return r;
}

bool Amba_req_queue::push(const uint32_t* record)
{
    std::lock_guard<std::mutex> hold(lock_);
    return append(record) != nullptr;
}

bool Amba_req_queue::push_waiter_marker()
{
    // The other twelve words are zero, the form record_is_valid demands of a marker read back from
    // a file.
    const uint32_t marker[AMBA_REQ_WORDS] = {AMBA_END_MARKER};
    std::lock_guard<std::mutex> hold(lock_);
    Record* r = append(marker);
    if (!r)
        return false;
    // Set under the same lock as the append, so pop cannot take the marker before the flags are
    // ready.
    r->waiter_marker = true;
    waiting_ = true;
    marker_taken_ = false;
    reached_ = false;
    return true;
}

bool Amba_req_queue::pop(uint32_t* record)
{
    // The simulation thread looks every bus cycle: an empty queue costs no
    // lock.
    if (count_.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    // Looked at again under the lock, since a clear may have emptied the queue after the count was
    // read.
    Record* r = head_;
    if (!r)
        return false;
    head_ = r->next;
    if (head_)
        head_->prev = nullptr;
    else
        tail_ = nullptr;
    count_.fetch_sub(1, std::memory_order_release);
    std::memcpy(record, r->words, sizeof r->words);
    if (r->waiter_marker)
        marker_taken_ = true;
    pool_.free(r, sizeof(Record));
    return true;
}

void Amba_req_queue::marker_done()
{
    std::lock_guard<std::mutex> hold(lock_);
    // If a clear came between pop and this call, waiting_ is already false, and returning here
    // avoids a second release of the semaphore.
    if (!waiting_ || !marker_taken_)
        return;
    waiting_ = false;
    marker_taken_ = false;
    reached_ = true;
    done_.release();
}

bool Amba_req_queue::wait_done()
{
    // Waits before taking lock_, because marker_done and clear need that lock to release the
    // semaphore.
    done_.wait();
    std::lock_guard<std::mutex> hold(lock_);
    return reached_;
}

void Amba_req_queue::clear_locked()
{
    while (Record* r = head_) {
        head_ = r->next;
        pool_.free(r, sizeof(Record));
    }
    tail_ = nullptr;
    count_.store(0, std::memory_order_release);
    // waiting_ stays true after the marker is popped, so a caller whose marker is already in work
    // is released here as well.
    if (waiting_) {
        waiting_ = false;
        marker_taken_ = false;
        reached_ = false;
        done_.release();
    }
}

void Amba_req_queue::clear()
{
    std::lock_guard<std::mutex> hold(lock_);
    clear_locked();
}

int Amba_req_queue::save_state(FILE* f) const
{
    std::lock_guard<std::mutex> hold(lock_);
    // waiter_marker is not saved, so a restored marker belongs to no caller.
    int ok = put_word(f, count_.load(std::memory_order_relaxed));
    for (const Record* r = head_; r; r = r->next)
        for (uint32_t w : r->words)
            ok &= put_word(f, static_cast<int32_t>(w));
    return ok;
}

int Amba_req_queue::rest_state(FILE* f)
{
    std::lock_guard<std::mutex> hold(lock_);
    clear_locked();
    int32_t n = 0;
    // A record takes 4 * 13 = 52 bytes, so a count of 3 needs 156.
    if (!get_word(f, &n) || !save_file_count_fits(f, n, 4 * AMBA_REQ_WORDS))
        return save_file_damaged("AMBA request queue count");
    for (int32_t i = 0; i < n; ++i) {
        uint32_t words[AMBA_REQ_WORDS];
        for (uint32_t& w : words) {
            int32_t v = 0;
            if (!get_word(f, &v)) {
                clear_locked();
                return save_file_damaged("AMBA request queue truncated");
            }
            w = static_cast<uint32_t>(v);
        }
        if (!record_is_valid(words) || !append(words)) {
            clear_locked();
            return save_file_damaged("AMBA request record");
        }
    }
    return 1;
}
