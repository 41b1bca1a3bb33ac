// The AMBA bus-master request queue of a chip: the one structure of the
// simulator that other threads touch. Host threads push requests (and may
// wait until the transactor has worked through them); the simulation
// thread pops. Every operation holds the queue's lock; a caller waiting for
// its requests waits on the done semaphore without it, so the simulation
// keeps popping meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "kernel/block_pool.h"
#include "platform/sync.h"

// A request record: 13 words, also the layout of save files and callers.
enum Amba_req_word : int {
    AMBA_WRITE = 0,    // 0 read, 1 write, 2 end marker
    AMBA_ADDRESS = 1,  // byte address of the first beat
    AMBA_SIZE = 2,     // bytes per beat: 1, 2 or 4
    AMBA_BURST = 3,    // beats, 1 to 8
    AMBA_DATA = 4,     // words 4 to 11: data of beats 0 to 7
    AMBA_NPBC = 12,    // idle bus cycles before the request is issued
    AMBA_REQ_WORDS = 13
};
constexpr uint32_t AMBA_END_MARKER = 2;

class Amba_req_queue {
public:
    Amba_req_queue();
    ~Amba_req_queue();
    Amba_req_queue(const Amba_req_queue&) = delete;
    Amba_req_queue& operator=(const Amba_req_queue&) = delete;

    // Appends a copy of the 13 words. false when no memory was left.
    bool push(const uint32_t* record);
    // Takes the head into record (13 words); false when the queue is empty.
    // Simulation thread only.
    bool pop(uint32_t* record);
    int count() const { return count_.load(std::memory_order_acquire); }
    // Empties the queue. A caller waiting for its end marker is released
    // and told that its requests were dropped.
    void clear();

    // The count, then each record's 13 words from head to tail.
    int save_state(FILE* f) const;
    // Empties the queue (as clear) and reads it back. A count that the file
    // cannot hold, or a record that amba_add_req would refuse, fails the
    // read (0, after a report) with the queue left empty.
    int rest_state(FILE* f);

    // ---- a caller that waits (one at a time) ----
    // Held by the one caller that queues with an end marker and waits: a
    // second one waits here for its turn, before queueing anything.
    std::mutex& waiter_turn() { return turn_; }
    // Appends the waiting caller's end marker.
    bool push_waiter_marker();
    // The transactor has done with the waiting caller's marker (its last
    // read taken): the caller is released. A marker of no waiting caller
    // (one restored from a file) releases nobody.
    void marker_done();
    // Blocks until marker_done or clear. true when the transactor reached
    // the marker, false when the requests were dropped.
    bool wait_done();

private:
    struct Record {
        uint32_t words[AMBA_REQ_WORDS];
        Record* next;
        Record* prev;
        bool waiter_marker;  // the end marker of the caller now waiting
    };
    Record* append(const uint32_t* words);
    void clear_locked();

    mutable std::mutex lock_;
    Block_pool pool_;
    Record* head_ = nullptr;
    Record* tail_ = nullptr;
    std::atomic<int> count_{0};
    // The done semaphore: one release per waiting caller, so it never holds
    // more than one unit; the maximum of the kit's semaphores still applies.
    platform::Semaphore done_{0, 10};
    std::mutex turn_;
    bool waiting_ = false;       // a caller's marker is queued or in work
    bool marker_taken_ = false;  // the transactor has popped it
    bool reached_ = false;       // outcome for the released caller
};
