// What the threads of each microengine did, cycle by cycle: per engine a
// ring of raw samples (microword address and context of pipeline stage 3)
// and run statistics, per thread its runs of equal state and its
// references, per chip the recorded cycle range and the Thread History
// window's row layout, and the project-wide manager that switches
// collecting on and off.
//
// The sampler runs on the session worker in every core cycle: the ring is
// preallocated, runs extend in place or go into a ring of their own that
// only grows when a thread has more runs than ever before, and references
// come from a pool, so steady-state sampling allocates nothing.
#pragma once

#include "gui/views/history_options.h"
#include "gui/views/history_switches.h"
#include "gui/views/reference.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CChipThreadHistory;
class CMicroEngineHistory;
class CThreadHistoryMgr;

// A thread's display switches in the Thread History window; the project's
// options file keeps them.
struct CThreadHistoryFlags {
    bool displayed = true;
    bool labels_displayed = false;
    bool references_displayed = false;
};

// Thread states of the samples and runs.
enum ThreadState {
    kStateDisabled = 0,
    kStateIdle = 1,
    kStateStalled = 2,
    kStateAborted = 3,
    kStateExecuting = 4
};

constexpr int kDefaultHistoryCycles = 1000;

struct CThreadHistorySegment {
    int first = 0;
    int last = 0;
    int state = 0;
    bool operator==(const CThreadHistorySegment&) const = default;
};

// Runs oldest first, in a ring that keeps its storage when runs are dropped.
// Its capacity is a power of two, so that a slot is found with a mask.
class CSegmentRing {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    CThreadHistorySegment& operator[](size_t i) { return buf_[(head_ + i) & (buf_.size() - 1)]; }
    const CThreadHistorySegment& operator[](size_t i) const { return buf_[(head_ + i) & (buf_.size() - 1)]; }
    CThreadHistorySegment& front() { return (*this)[0]; }
    CThreadHistorySegment& back() { return (*this)[size_ - 1]; }
    void push_back(const CThreadHistorySegment& s);
    void pop_front();
    void clear() { head_ = size_ = 0; }
    size_t capacity() const { return buf_.size(); }

private:
    std::vector<CThreadHistorySegment> buf_;
    size_t head_ = 0;
    size_t size_ = 0;
};

class CThreadHistory {
public:
    CThreadHistory(CMicroEngineHistory* engine, int context, CThreadHistoryFlags* flags,
                   CReferencePool* pool);

    static constexpr int kFirstCommandId = 32974;
    int GetCommandId() const;
    int GetContext() const { return context_; }
    CMicroEngineHistory* GetEngine() const { return engine_; }
    CChipThreadHistory* GetChip() const;
    std::string GetName() const;

    bool IsDisplayed() const;
    bool AreReferencesDisplayed() const;
    bool AreLabelsDisplayed() const;

    void RecordState(int cycle, int state);
    void AddSegment(int cycle, int state);
    void DropBefore(int first_cycle);
    void ClearSegments();
    void SetRowLayout(int line, int labels, int lanes)
    {
        line_ = line;
        labels_ = labels;
        lanes_ = lanes;
    }
    void GetRowLayout(int& line, int& labels, int& lanes) const
    {
        line = line_;
        labels = labels_;
        lanes = lanes_;
    }

    const CSegmentRing& Segments() const { return segments_; }
    CReferenceHistory& References() { return references_; }
    const CReferenceHistory& References() const { return references_; }

private:
    CMicroEngineHistory* engine_;
    int context_;
    CThreadHistoryFlags* flags_;
    int line_ = 0, labels_ = 0, lanes_ = 0;
    CSegmentRing segments_;
    CReferenceHistory references_;
};

class CMicroEngineHistory {
public:
    CMicroEngineHistory(CChipThreadHistory* chip, int number, std::array<CThreadHistoryFlags, 4>& flags,
                        CReferencePool* pool, int history_cycles = kDefaultHistoryCycles);
    CMicroEngineHistory(const CMicroEngineHistory&) = delete;
    CMicroEngineHistory& operator=(const CMicroEngineHistory&) = delete;

    int GetNumber() const { return number_; }
    CChipThreadHistory* GetChip() const { return chip_; }
    CThreadHistory& Thread(int context) { return *threads_.at(static_cast<size_t>(context)); }
    const CThreadHistory& Thread(int context) const { return *threads_.at(static_cast<size_t>(context)); }
    // Guards the ring, the statistics, the runs and the references of the
    // engine's threads.
    std::mutex& Lock() const { return lock_; }

    // Empties the ring and gives it the new capacity (callers clear first,
    // under the lock).
    void SetHistoryLength(int cycles);
    int GetHistoryLength() const { return static_cast<int>(ring_.size()); }
    void Clear();
    void RecordCycle(int cycle, int context, int address, int state);
    // False for a cycle the ring does not hold.
    bool GetSample(int cycle, int& context, int& address) const;
    // The ring slot of a cycle; -1 when the ring does not hold it.
    int CycleToIndex(int cycle) const;
    bool HasSamples() const { return newest_ >= 0; }
    int FirstCycle() const { return first_cycle_; }
    int LastCycle() const { return last_cycle_; }

    void GetRowRange(int& top, int& bottom) const
    {
        top = top_;
        bottom = bottom_;
    }
    void SetRowRange(int top, int bottom)
    {
        top_ = top;
        bottom_ = bottom;
    }
    bool has_displayed_rows = true;

    void ShowCodeLabels(bool on);
    void ShowReferences(bool on);
    int GetShowReferencesId() const { return number_ + 33012; }
    int GetHideReferencesId() const { return number_ + 33022; }
    int GetShowCodeLabelsId() const { return number_ + 33032; }
    int GetHideCodeLabelsId() const { return number_ + 33042; }
    bool OwnsCommandId(int id) const;

    // The code labels marked on this engine's rows; the options file and
    // the Customize sheet's Code Labels page fill them, and a clear of the
    // history keeps them.
    CHistoryLabels& Labels() { return labels_; }
    const CHistoryLabels& Labels() const { return labels_; }

    void ResetStatistics();
    void GetEngineStats(float& executing, float& aborted, float& stalled, float& idle) const;
    void GetThreadStats(int context, float& executing, float& aborted, float& stalled,
                        float& swapped_out) const;
    int StatisticsFirstCycle() const { return stats_first_; }

private:
    struct Sample {
        int16_t address;
        int8_t context;
    };
    void StoreSample(int cycle, int context, int address);
    void CountState(int cycle, int context, int state);

    CChipThreadHistory* chip_;
    int number_;
    std::array<CThreadHistoryFlags, 4>& flags_;
    int top_ = 0, bottom_ = 0;
    int newest_ = -1, oldest_ = -1, last_cycle_ = -1, first_cycle_ = -1;
    std::vector<Sample> ring_;
    std::array<std::unique_ptr<CThreadHistory>, 4> threads_;
    int stats_first_ = 0, stats_samples_ = 0, stats_idle_ = 0;
    struct ContextCounts {
        int executing = 0, stalled = 0, aborted = 0;
    };
    std::array<ContextCounts, 4> stats_{};
    CHistoryLabels labels_;
    mutable std::mutex lock_;
};

// The chip-level part of the thread history: the cycle range recorded, the
// six engine histories, the routing of reference-status records to threads
// and the rows of the Thread History window.
class CChipThreadHistory {
public:
    static constexpr int kEngines = 6;
    CChipThreadHistory();
    CChipThreadHistory(const CChipThreadHistory&) = delete;
    CChipThreadHistory& operator=(const CChipThreadHistory&) = delete;

    // Display switches per engine and context, as the options file reads
    // and writes them.
    std::array<std::array<CThreadHistoryFlags, 4>, kEngines> threads{};
    void SetThreadDisplayed(int engine, int context, bool on);
    void SetLabelsDisplayed(int engine, int context, bool on);
    void SetReferencesDisplayed(int engine, int context, bool on);

    CMicroEngineHistory& Engine(int number) { return *engines_.at(static_cast<size_t>(number)); }
    const CMicroEngineHistory& Engine(int number) const { return *engines_.at(static_cast<size_t>(number)); }
    // The history of a thread; none for an engine or context out of range.
    CThreadHistory* ThreadAt(int engine, int context);

    // The manager whose display switches the layout reads; none until bound.
    void SetManager(const CThreadHistoryMgr* manager) { manager_ = manager; }
    // The manager's display switches (on without a manager).
    bool CodeLabelsShown() const;
    bool ReferencesShown() const;
    // Thread names for the references' texts (the chip's threads know them).
    std::function<std::string(int engine, int context)> thread_namer;
    std::string ThreadName(int engine, int context) const;
    // An engine's label lookup in its debug information; none (or an empty
    // finder) while the engine has none.
    std::function<LabelFinder(int engine)> label_finder;
    // New debug information: every engine's labels are resolved again, and
    // the rows are laid out again for the new label widths.
    void RefreshCodeLabels();

    void RecordCycle(int cycle);
    void GetCycleRange(int& first, int& last) const;
    bool HasData() const { return has_data_; }
    void Clear();
    void AddReference(const RefStatusRecord& r);
    bool FindThreadByCommandId(int id, CThreadHistory*& thread);
    bool FindEngineByCommandId(int id, CMicroEngineHistory*& engine);
    // False, doing nothing, while the layout is current.
    bool LayoutRows(int reserved, int label_gap, int row_pitch, int label_height, int label_spacing,
                    int lane_height, int top_offset);
    void InvalidateLayout() { layout_valid_ = false; }
    bool IsLayoutValid() const { return layout_valid_; }
    void SetHistoryLength(int cycles) { history_length_ = cycles; }
    int GetHistoryLength() const { return history_length_; }
    CReferencePool& Pool() { return pool_; }

private:
    bool has_data_ = false;
    int last_cycle_ = 0, first_cycle_ = 0;
    int history_length_ = kDefaultHistoryCycles;
    bool layout_valid_ = false;
    const CThreadHistoryMgr* manager_ = nullptr;
    CReferencePool pool_;
    std::array<std::unique_ptr<CMicroEngineHistory>, kEngines> engines_;
};

// The project's thread history switches and, while a session runs, the
// collecting of every chip's history.
class CThreadHistoryMgr : public CHistorySwitches {
public:
    CThreadHistoryMgr() = default;
    // Copies the settings; the chip list belongs to the session.
    CThreadHistoryMgr(const CThreadHistoryMgr& other) : CHistorySwitches(other) { CopySettings(other); }
    CThreadHistoryMgr& operator=(const CThreadHistoryMgr& other)
    {
        if (this != &other) {
            CHistorySwitches::operator=(other);
            CopySettings(other);
        }
        return *this;
    }

    CReferenceColors colors;
    bool reference_display = true;
    bool code_label_display = true;

    void SetChips(std::vector<CChipThreadHistory*> chips);
    const std::vector<CChipThreadHistory*>& Chips() const { return chips_; }

    void SetReferenceDisplay(bool on);
    void SetCodeLabelDisplay(bool on);
    void OnCycle(int cycle);
    void SetHistoryCycles(int cycles);
    void ClearAll();
    void InvalidateLayouts();
    // Every chip's RefreshCodeLabels (a session has loaded its images).
    void RefreshCodeLabels();

private:
    void CopySettings(const CThreadHistoryMgr& o);
    void ClearAllLocked() override;
    std::vector<CChipThreadHistory*> chips_;
};
