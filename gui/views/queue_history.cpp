/*
 * Records cycle by cycle what the simulator's queues hold, and asks the simulation to stop at
 * breakpoints or at the stop cycle. CQueueHistoryMgr::OnCycle drives the chips, a chip drives its
 * queues, and a queue's RecordCycle moves its ring on and calls TakeSample. A sample is a block
 * from the chip's shared pool: a count word, then kQueueEntryWords words per entry, two for the
 * source and the rest for the packet. A null slot stands for an empty sample. Attach the
 * simulator's states before recording, or the samples stay empty.
 */
#include "gui/views/queue_history.h"

#include "gui/views/history_errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- CQueueSamplePool ----

uint32_t* CQueueSamplePool::Allocate(int count)
{
    // Blocks are kept by entry count, so a reused one has the right size but still holds its old
    // words. Only a new block is zeroed, so the caller must fill in all of it.
    if (count >= 0 && count < kLists && !free_[static_cast<size_t>(count)].empty()) {
        uint32_t* block = free_[static_cast<size_t>(count)].back();
        free_[static_cast<size_t>(count)].pop_back();
        return block;
    }
    ++allocated_;
    return new uint32_t[static_cast<size_t>(std::max(0, count)) * kQueueEntryWords + 1]();
}

void CQueueSamplePool::Free(int count, uint32_t* block)
{
    // The count must be the one given to Allocate, as it alone picks the list; counts that have no
    // list go back to the heap.
    if (count >= 0 && count < kLists)
        free_[static_cast<size_t>(count)].push_back(block);
    else
        delete[] block;
}

void CQueueSamplePool::FreeAll()
{
    for (auto& list : free_) {
        for (uint32_t* b : list)
            delete[] b;
        list.clear();
    }
}

// ---- CQueueHistory ----

CQueueHistory::CQueueHistory(std::string display_name, std::string state_name, int margin, int command_id,
                             int unit, CQueueSamplePool* pool)
    : display_name(std::move(display_name)), state_name(std::move(state_name)), unit_(unit), pool_(pool),
      command_id_(command_id), margin_(margin), slots_(1000, nullptr)
{
}

// Hands the ring's blocks to pool_, so the pool must outlive the queue.
CQueueHistory::~CQueueHistory()
{
    FreeSamples();
}

void CQueueHistory::AttachSimState(const std::string& prefix, IHistoryStates* states)
{
    states_ = states;
    handle_ = states->GetHandle(prefix + state_name);
    // Stays 0 without a handle; TakeSample then cuts each count to 0 and stores no blocks.
    capacity_ = 0;
    if (handle_ < 0) {
        HistoryFaults().Raise(HistoryFault::QueueHandle);
        return;
    }
    int count = 0;
    if (!states->GetFifoFullness(handle_, count, capacity_))
        HistoryFaults().Raise(HistoryFault::QueueRead);
}

std::string CQueueHistory::GetEntryText(int entry) const
{
    return std::to_string(entry);
}

void CQueueHistory::Clear()
{
    FreeSamples();
}

void CQueueHistory::FreeSamples()
{
    // While empty_ is set each slot is null, so there is nothing to free.
    if (empty_)
        return;
    for (uint32_t*& slot : slots_)
        if (slot) {
            pool_->Free(static_cast<int>(slot[0]), slot);
            slot = nullptr;
        }
    empty_ = true;
}

void CQueueHistory::SetHistoryCycles(int cycles)
{
    // Freeing must come before assign, which overwrites the only pointers to the blocks. Keeping
    // at least one slot keeps the modulo in CycleToIndex defined.
    FreeSamples();
    slots_.assign(static_cast<size_t>(std::max(1, cycles)), nullptr);
}

int CQueueHistory::CycleToIndex(int cycle) const
{
    if (empty_ || cycle < first_cycle_ || cycle > last_cycle_)
        return -1;
    // Cycles are taken to follow one another, one slot each. With 1000 slots after cycles 1 to
    // 1003, head_ is 3 and first_cycle_ is 4, so cycle 1001 lies in slot (3 + 997) % 1000 = 0.
    return static_cast<int>((head_ + static_cast<size_t>(cycle - first_cycle_)) % slots_.size());
}

// A cycle outside the ring and a cycle with an empty queue both give 0.
int CQueueHistory::GetSample(int cycle) const
{
    const int i = CycleToIndex(cycle);
    const uint32_t* block = i < 0 ? nullptr : slots_[static_cast<size_t>(i)];
    return block ? static_cast<int>(block[0]) : 0;
}

// The pointer leads into the ring and holds only until the sample is freed; if recording may go
// on, copy the words under the lock as DecomposeEntry does.
const uint32_t* CQueueHistory::GetEntry(int cycle, int entry) const
{
    const int i = CycleToIndex(cycle);
    const uint32_t* block = i < 0 ? nullptr : slots_[static_cast<size_t>(i)];
    if (!block || entry < 0 || entry >= static_cast<int>(block[0]))
        return nullptr;
    return block + 1 + static_cast<size_t>(entry) * kQueueEntryWords;
}

bool CQueueHistory::DecomposeEntry(int cycle, int entry, uint32_t* fields, int& instruction_address,
                                   int& issue_cycle, std::string& error) const
{
    uint32_t words[kQueueEntryWords];
    {
        // Copied under the sampler's lock and decoded after it: the target
        // takes its own lock, which the sampler holds while it records.
        std::unique_lock<std::mutex> hold;
        if (ring_lock_)
            hold = std::unique_lock<std::mutex>(*ring_lock_);
        const uint32_t* e = GetEntry(cycle, entry);
        if (!e) {
            error = kDecomposeError;
            return false;
        }
        std::copy_n(e, kQueueEntryWords, words);
    }
    // Cleared first so that words the target does not fill read as 0.
    std::fill(fields, fields + IHistoryStates::kDecomposedWords, 0u);
    if (!states_ || !states_->DecomposeRefPacket(words + 2, fields, unit_)) {
        error = kDecomposeError;
        return false;
    }
    instruction_address = static_cast<int>(words[0]);
    issue_cycle = static_cast<int>(words[1]);
    return true;
}

bool CQueueHistory::GetEntrySource(int cycle, int entry, int& engine, int& context, int& instruction_address,
                                   int& issue_cycle, std::string& error) const
{
    uint32_t fields[IHistoryStates::kDecomposedWords];
    if (!DecomposeEntry(cycle, entry, fields, instruction_address, issue_cycle, error))
        return false;
    engine = static_cast<int>(fields[14]);
    context = static_cast<int>(fields[16]);
    return true;
}

void CQueueHistory::RecordCycle(int cycle)
{
    // Set before TakeSample, since the CAM queue compares it with first_cycle_ to find the
    // previous block.
    last_cycle_ = cycle;
    if (empty_) {
        head_ = tail_ = 0;
        first_cycle_ = cycle;
        empty_ = false;
        // Starting below the threshold makes a first sample that already reaches it count as a
        // rise.
        below_threshold_ = true;
    } else {
        tail_ = tail_ + 1 == slots_.size() ? 0 : tail_ + 1;
        // The ring is full and the oldest sample gives way. With 1000 slots filled from cycle 1,
        // cycle 1001 takes slot 0: the old block is freed, head_ becomes 1 and first_cycle_ 2.
        // TakeSample overwrites the slot without freeing it, so it must happen here.
        if (tail_ == head_) {
            if (uint32_t* old = slots_[head_]) {
                pool_->Free(static_cast<int>(old[0]), old);
                slots_[head_] = nullptr;
            }
            head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
            ++first_cycle_;
        }
    }
    TakeSample();
}

namespace {

// The issuing instruction and issue cycle of an entry's packet; both 0 when
// the simulator has no meta tag for it.
bool FillSource(IHistoryStates* states, uint32_t* entry)
{
    uint32_t record[20] = {};
    if (!states->GetMetaTag(entry + 2, record)) {
        entry[0] = entry[1] = 0;
        return false;
    }
    entry[0] = record[4];
    entry[1] = record[12];
    return true;
}

}  // namespace

void CQueueHistory::TakeSample()
{
    int count = 0, capacity = 0;
    if (states_ && !states_->GetFifoFullness(handle_, count, capacity)) {
        HistoryFaults().Raise(HistoryFault::QueueRead);
        count = 0;
    }
    // A count beyond what the queue can hold is not believed: it would
    // make a block of any size.
    count = std::clamp(count, 0, std::max(capacity_, 0));
    if (count == 0) {
        slots_[tail_] = nullptr;
    } else {
        uint32_t* block = pool_->Allocate(count);
        block[0] = static_cast<uint32_t>(count);
        for (int i = 0; i < count; ++i) {
            uint32_t* entry = block + 1 + static_cast<size_t>(i) * kQueueEntryWords;
            // A pooled block carries old words; clearing them leaves a failed read as a zero entry
            // that still holds its position.
            std::fill(entry, entry + kQueueEntryWords, 0u);
            if (!states_->GetFifoEntry(handle_, i, entry + 2)) {
                HistoryFaults().Raise(HistoryFault::QueueRead);
                continue;
            }
            if (!FillSource(states_, entry))
                HistoryFaults().Raise(HistoryFault::MetaTag);
        }
        slots_[tail_] = block;
    }
    CheckBreakpoint(count);
}

// Compares with the previous sample, so a breakpoint fires on the crossing and not on each cycle
// beyond it. With threshold 4, counts 3, 4, 5 break once, at 4, and a later 3 breaks if falling
// below is asked for.
void CQueueHistory::CheckBreakpoint(int count)
{
    if (has_breakpoint && breakpoint.enabled) {
        const char* format = nullptr;
        if (breakpoint.break_if_rises_to && below_threshold_ && count >= breakpoint.threshold)
            format = "The number of entries in the '%s' queue rose to %d.";
        else if (breakpoint.break_if_falls_below && !below_threshold_ && count < breakpoint.threshold)
            format = "The number of entries in the '%s' queue fell below %d.";
        if (format && on_break) {
            char text[256];
            std::snprintf(text, sizeof text, format, display_name.c_str(), breakpoint.threshold);
            on_break(text);
        }
    }
    below_threshold_ = count < breakpoint.threshold;
}

// ---- CCamQueueHistory ----

void CCamQueueHistory::AttachSimState(const std::string& prefix, IHistoryStates* states)
{
    states_ = states;
    handle_ = states->GetHandle(prefix + state_name);
    capacity_ = 0;
    if (handle_ < 0)
        HistoryFaults().Raise(HistoryFault::QueueHandle);
    else if (!states->GetElementCount(handle_, capacity_))
        HistoryFaults().Raise(HistoryFault::QueueRead);
    capacity_ = std::max(capacity_, 0);
    valid_.assign(static_cast<size_t>(capacity_), 0);
    previous_.assign(static_cast<size_t>(capacity_), -1);
}

std::string CCamQueueHistory::GetEntryText(int) const
{
    return "--";
}

void CCamQueueHistory::Clear()
{
    CQueueHistory::Clear();
    std::fill(valid_.begin(), valid_.end(), 0);
}

// Works in two passes. The first finds which elements are valid and where each stood in the
// previous block; the second copies the entries that stayed and reads the new ones. If 0, 1 and 3
// were valid and now 0, 3 and 5 are, elements 0 and 3 get previous places 0 and 2, and 5 is read.
void CCamQueueHistory::TakeSample()
{
    int valid_count = 0;
    int counter = 0;
    uint32_t scratch[8];
    for (size_t i = 0; i < valid_.size(); ++i) {
        previous_[i] = -1;
        // Without states each element counts as invalid, so the early return below is taken and
        // the second pass never uses a null states_.
        const int r = states_ ? states_->GetArrayElement(handle_, static_cast<int>(i), scratch) : -1;
        if (r == 1) {
            if (valid_[i])
                previous_[i] = counter++;
            valid_[i] = 1;
            ++valid_count;
        } else {
            if (r != -1)
                HistoryFaults().Raise(HistoryFault::QueueRead);
            // An element that has gone still took a place in the previous block, so the counter
            // must pass it.
            if (valid_[i])
                ++counter;
            valid_[i] = 0;
        }
    }
    if (valid_count == 0) {
        slots_[tail_] = nullptr;
        CheckBreakpoint(0);
        return;
    }
    // The previous cycle's block, when the ring holds it.
    const uint32_t* before =
        last_cycle_ > first_cycle_ ? slots_[tail_ == 0 ? slots_.size() - 1 : tail_ - 1] : nullptr;
    uint32_t* block = pool_->Allocate(valid_count);
    block[0] = static_cast<uint32_t>(valid_count);
    uint32_t* entry = block + 1;
    for (size_t i = 0; i < valid_.size(); ++i) {
        if (!valid_[i])
            continue;
        std::fill(entry, entry + kQueueEntryWords, 0u);
        const int p = previous_[i];
        if (p >= 0 && before && p < static_cast<int>(before[0])) {
            std::copy_n(before + 1 + static_cast<size_t>(p) * kQueueEntryWords, kQueueEntryWords, entry);
        } else if (!states_->GetCamData(handle_, static_cast<int>(i), entry + 2)) {
            HistoryFaults().Raise(HistoryFault::QueueRead);
        } else if (!FillSource(states_, entry) &&
                   (last_cycle_ < 2 || head_ != 0 || tail_ == slots_.size() - 1)) {
            // From cycle 2 on, a missing meta tag is passed over while the ring first fills, that
            // is with head_ at 0 and tail_ short of the last slot. A full ring whose head_ is 0
            // has tail_ on the last slot and so does report.
            HistoryFaults().Raise(HistoryFault::MetaTag);
        }
        // Moves on after a failed read too, so places in the block follow the valid elements, as
        // previous_ relies on in the next cycle.
        entry += kQueueEntryWords;
    }
    slots_[tail_] = block;
    CheckBreakpoint(valid_count);
}

// ---- CChipQueueHistory ----

CChipQueueHistory::CChipQueueHistory()
{
    struct Queue {
        const char* display;
        const char* state;
        int margin, id, unit;
        bool cam;
    };
    // "SRAM Priority" takes 32949, the id between the SDRAM and SRAM groups
    // that no other queue uses.
    static const Queue table[] = {
        {"SDRAM Order", "dc.order_queue", 6, 32945, 1, false},
        {"SDRAM Odd Bank", "dc.odd_bank_queue", 6, 32946, 1, false},
        {"SDRAM Even Bank", "dc.even_bank_queue", 6, 32947, 1, false},
        {"SDRAM Priority", "dc.priority_queue", 6, 32948, 1, false},
        {"SRAM Order", "sc.order_queue", 6, 32950, 0, false},
        {"SRAM Read", "sc.read_queue", 6, 32951, 0, false},
        {"SRAM Priority", "sc.priority_queue", 6, 32949, 0, false},
        {"SRAM Read Lock", "sc.rd_lk_queue", 0, 32952, 0, false},
        {"SRAM Lock CAM", "sc.cam", 0, 32953, 0, true},
        {"Pull Engine", "fbi.push_fifo", 0, 32954, 2, false},
        {"Push Engine", "fbi.pull_fifo", 0, 32955, 2, false},
        {"Hash", "fbi.hash_fifo", 0, 32956, 2, false},
    };
    // queues owns the objects and sets the order of recording; the group lists only point at them,
    // chosen by unit: 1 for SDRAM, 0 for SRAM, the rest for FBI.
    for (const Queue& q : table) {
        if (q.cam)
            queues.push_back(
                std::make_unique<CCamQueueHistory>(q.display, q.state, q.margin, q.id, q.unit, &pool_));
        else
            queues.push_back(
                std::make_unique<CQueueHistory>(q.display, q.state, q.margin, q.id, q.unit, &pool_));
        (q.unit == 1 ? sdram : q.unit == 0 ? sram : fbi).push_back(queues.back().get());
        // Shares the chip's lock so that DecomposeEntry can copy an entry while RecordCycle is
        // kept out.
        queues.back()->SetRingLock(&lock_);
    }
}

bool CChipQueueHistory::FindByName(const std::string& name, CQueueHistory*& queue) const
{
    for (const auto& q : queues)
        if (q->display_name == name) {
            queue = q.get();
            return true;
        }
    queue = nullptr;
    return false;
}

bool CChipQueueHistory::FindByCommandId(int id, CQueueHistory*& queue) const
{
    for (const auto& q : queues)
        if (q->GetCommandId() == id) {
            queue = q.get();
            return true;
        }
    queue = nullptr;
    return false;
}

void CChipQueueHistory::AttachSimStates(const std::string& prefix, IHistoryStates* states)
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& q : queues)
        q->AttachSimState(prefix, states);
}

void CChipQueueHistory::RecordCycle(int cycle)
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& q : queues)
        q->RecordCycle(cycle);
    last_cycle_ = cycle;
    if (empty_) {
        empty_ = false;
        first_cycle_ = cycle;
    } else if (cycle - history_length_ >= first_cycle_) {
        // Keeps step with the queues' rings: with length 1000 and first cycle 1, cycle 1001 moves
        // the first to 2.
        ++first_cycle_;
    }
}

void CChipQueueHistory::SetHistoryCycles(int cycles)
{
    std::lock_guard<std::mutex> g(lock_);
    history_length_ = cycles;
    for (auto& q : queues)
        q->SetHistoryCycles(cycles);
    empty_ = true;
    first_cycle_ = last_cycle_ = 0;
}

void CChipQueueHistory::Clear()
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& q : queues)
        q->Clear();
    empty_ = true;
    first_cycle_ = last_cycle_ = 0;
}

void CChipQueueHistory::GetCycleRange(int& first, int& last) const
{
    first = first_cycle_;
    last = last_cycle_;
}

// ---- CQueueHistoryMgr ----

void CQueueHistoryMgr::SetChips(std::vector<Chip> chips)
{
    std::lock_guard<std::mutex> g(lock_);
    chips_ = std::move(chips);
    // The callback runs inside RecordCycle with lock_ and the chip's lock held, so it only stores
    // the message and OnCycle asks for the stop later. It captures this, so the manager must stay
    // in place while these queues can record.
    for (Chip& c : chips_)
        for (auto& q : c.history->queues)
            q->on_break = [this](const std::string& message) {
                std::lock_guard<std::mutex> m(messages_lock_);
                messages_.push_back(message);
            };
}

void CQueueHistoryMgr::AttachSimStates(IHistoryStates* states)
{
    for (Chip& c : chips_)
        c.history->AttachSimStates(c.prefix, states);
}

void CQueueHistoryMgr::OnCycle(int cycle)
{
    size_t breaks_before = 0;
    {
        std::lock_guard<std::mutex> m(messages_lock_);
        breaks_before = messages_.size();
    }
    bool stop = false;
    // IsCollectingAt takes lock_ itself, so it is called before the guard below; one thread cannot
    // lock a std::mutex twice.
    if (IsCollectingAt(cycle)) {
        std::lock_guard<std::mutex> g(lock_);
        for (Chip& c : chips_)
            c.history->RecordCycle(cycle);
        // Equality limits this to the one cycle, so a simulation resumed past the stop cycle is
        // not stopped again at each step.
        stop = stop_when_done && cycle == stop_cycle;
    }
    {
        std::lock_guard<std::mutex> m(messages_lock_);
        // Compared with the count on entry, so messages left from earlier cycles do not cause
        // another stop.
        stop = stop || messages_.size() != breaks_before;
    }
    // No lock is held while the simulation is asked to stop.
    if (stop && stop_simulation)
        stop_simulation();
}

void CQueueHistoryMgr::SetHistoryCycles(int cycles)
{
    std::lock_guard<std::mutex> g(lock_);
    history_cycles = cycles;
    for (Chip& c : chips_)
        c.history->SetHistoryCycles(cycles);
}

void CQueueHistoryMgr::ClearAll()
{
    std::lock_guard<std::mutex> g(lock_);
    ClearAllLocked();
}

// Called with lock_ held, by ClearAll and by CHistorySwitches::Enable; taking it here would
// deadlock.
void CQueueHistoryMgr::ClearAllLocked()
{
    for (Chip& c : chips_)
        c.history->Clear();
}

std::vector<std::string> CQueueHistoryMgr::TakeBreakMessages()
{
    std::lock_guard<std::mutex> m(messages_lock_);
    std::vector<std::string> out;
    // Swapping empties the list under the lock, so each message is given out once.
    out.swap(messages_);
    return out;
}
