// Queue histories: per cycle, the fill of twelve hardware queues of each
// chip and, per entry, the reference packet it holds with the issuing
// instruction's address and issue cycle. Sampled on the session worker in
// every core cycle: blocks come from a pool with free lists by entry count
// (an empty queue stores no block), the lock CAM reads only entries that
// became valid, and breakpoint messages and read faults are left for the
// GUI thread to show.
#pragma once

#include "gui/views/history_states.h"
#include "gui/views/history_switches.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr int kQueueEntryWords = 6;  // address, issue cycle, four packet words
// What a queue status view says of an entry that cannot be decoded.
constexpr const char* kDecomposeError = "Transactor error trying to decompose reference packet.";

struct CQueueBreakpointSettings {
    bool enabled = true;
    int threshold = 0;
    bool break_if_falls_below = false;
    bool break_if_rises_to = true;
};

// Sample blocks: a count word and count entries. Blocks of fewer than 50
// entries go back onto a free list for their count.
class CQueueSamplePool {
public:
    static constexpr int kLists = 50;
    CQueueSamplePool() = default;
    CQueueSamplePool(const CQueueSamplePool&) = delete;
    CQueueSamplePool& operator=(const CQueueSamplePool&) = delete;
    ~CQueueSamplePool() { FreeAll(); }
    uint32_t* Allocate(int count);
    void Free(int count, uint32_t* block);
    void FreeAll();
    size_t Allocated() const { return allocated_; }

private:
    std::array<std::vector<uint32_t*>, kLists> free_;
    size_t allocated_ = 0;
};

// A queue breakpoint that fired, for the GUI thread to announce.
struct CQueueBreak {
    std::string text;
};

class CQueueHistory {
public:
    CQueueHistory(std::string display_name, std::string state_name, int margin = 0, int command_id = 0,
                  int unit = 0, CQueueSamplePool* pool = nullptr);
    virtual ~CQueueHistory();
    CQueueHistory(const CQueueHistory&) = delete;
    CQueueHistory& operator=(const CQueueHistory&) = delete;

    std::string display_name;
    std::string state_name;
    bool displayed = true;
    bool has_breakpoint = false;
    CQueueBreakpointSettings breakpoint;

    virtual void AttachSimState(const std::string& prefix, IHistoryStates* states);
    void RecordCycle(int cycle);
    virtual std::string GetEntryText(int entry) const;
    virtual void Clear();
    void SetHistoryCycles(int cycles);
    void FreeSamples();
    void SetBreakpoint(const CQueueBreakpointSettings& settings)
    {
        breakpoint = settings;
        has_breakpoint = true;
    }

    // Entries held at a cycle; 0 for an empty queue or a cycle not held.
    int GetSample(int cycle) const;
    // The entry's six words; none for a cycle not held or an entry beyond
    // the count.
    const uint32_t* GetEntry(int cycle, int entry) const;
    // The ring slot of a held cycle, -1 for any other.
    int CycleToIndex(int cycle) const;
    // The decoded fields of an entry (kDecomposedWords of them) and the
    // issuing instruction's address and issue cycle. False, with the
    // message in error, for a cycle not held, an entry beyond the count or
    // a packet the target cannot decode.
    bool DecomposeEntry(int cycle, int entry, uint32_t* fields, int& instruction_address, int& issue_cycle,
                        std::string& error) const;
    // The issuing microengine and context of an entry, with its address
    // and issue cycle (failure as DecomposeEntry).
    bool GetEntrySource(int cycle, int entry, int& engine, int& context, int& instruction_address,
                        int& issue_cycle, std::string& error) const;
    // The lock the sampler holds while it writes the ring (the chip's);
    // the decoders copy an entry under it.
    void SetRingLock(std::mutex* lock) { ring_lock_ = lock; }
    bool IsEmpty() const { return empty_; }
    int FirstCycle() const { return first_cycle_; }
    int LastCycle() const { return last_cycle_; }
    int GetCommandId() const { return command_id_; }
    int GetUnit() const { return unit_; }
    int GetCapacity() const { return capacity_; }
    int GetNearFullLevel() const { return capacity_ - margin_; }
    int GetHistoryLength() const { return static_cast<int>(slots_.size()); }

    // Called when a breakpoint fires (session worker): the chip's owner
    // stops the simulation and keeps the message.
    std::function<void(const std::string& message)> on_break;

protected:
    virtual void TakeSample();
    void CheckBreakpoint(int count);

    IHistoryStates* states_ = nullptr;
    std::mutex* ring_lock_ = nullptr;
    int unit_;
    CQueueSamplePool* pool_;
    int handle_ = -1;
    int command_id_;
    int capacity_ = 0;
    int margin_;
    bool below_threshold_ = true;
    bool empty_ = true;
    int last_cycle_ = 0, first_cycle_ = 0;
    size_t head_ = 0, tail_ = 0;
    std::vector<uint32_t*> slots_;
};

// The SRAM controller's lock CAM: entries that stay valid are copied from
// the previous cycle instead of being read again.
class CCamQueueHistory : public CQueueHistory {
public:
    using CQueueHistory::CQueueHistory;
    void AttachSimState(const std::string& prefix, IHistoryStates* states) override;
    std::string GetEntryText(int entry) const override;
    void Clear() override;

protected:
    void TakeSample() override;

private:
    std::vector<uint8_t> valid_;
    std::vector<int> previous_;  // scratch, one per entry
};

// The twelve queues of a chip, in their fixed order.
class CChipQueueHistory {
public:
    CChipQueueHistory();
    // The queues give their blocks back before the pool goes.
    ~CChipQueueHistory() { queues.clear(); }
    CChipQueueHistory(const CChipQueueHistory&) = delete;
    CChipQueueHistory& operator=(const CChipQueueHistory&) = delete;
    std::vector<std::unique_ptr<CQueueHistory>> queues;
    std::vector<CQueueHistory*> sdram, sram, fbi;

    // Exact, case-sensitive comparison of display names.
    bool FindByName(const std::string& name, CQueueHistory*& queue) const;
    bool FindByCommandId(int id, CQueueHistory*& queue) const;
    void SetDisplayed(CQueueHistory* queue, bool on) { queue->displayed = on; }

    void AttachSimStates(const std::string& prefix, IHistoryStates* states);
    void RecordCycle(int cycle);
    void SetHistoryCycles(int cycles);
    void Clear();
    // Readers on the GUI thread hold Lock() around it and the samples.
    void GetCycleRange(int& first, int& last) const;
    bool IsEmpty() const { return empty_; }
    // Held by the sampler while it records a cycle and by the panes while
    // they read.
    std::mutex& Lock() const { return lock_; }
    CQueueSamplePool& Pool() { return pool_; }

private:
    CQueueSamplePool pool_;
    int history_length_ = 1000;
    int first_cycle_ = 0, last_cycle_ = 0;
    bool empty_ = true;
    mutable std::mutex lock_;
};

// The project's queue history switches and, while a session runs, the
// sampling of every chip's queues.
class CQueueHistoryMgr : public CHistorySwitches {
public:
    CQueueHistoryMgr() = default;
    // Copies the settings; the chips and pending messages belong to the
    // session.
    CQueueHistoryMgr(const CQueueHistoryMgr& other) : CHistorySwitches(other) {}
    CQueueHistoryMgr& operator=(const CQueueHistoryMgr& other)
    {
        CHistorySwitches::operator=(other);
        return *this;
    }

    struct Chip {
        std::string prefix;
        CChipQueueHistory* history;
    };
    void SetChips(std::vector<Chip> chips);
    void AttachSimStates(IHistoryStates* states);
    void OnCycle(int cycle);
    void SetHistoryCycles(int cycles);
    void ClearAll();
    // GUI thread: the breakpoint messages of the cycles sampled since the
    // last call, oldest first.
    std::vector<std::string> TakeBreakMessages();

private:
    void ClearAllLocked() override;
    std::vector<Chip> chips_;
    std::mutex messages_lock_;
    std::vector<std::string> messages_;
};
