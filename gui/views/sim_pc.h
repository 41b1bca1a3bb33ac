// The program-counter tracker and thread history sampler of a simulator
// session. Every state it reads is resolved to a handle once, when the
// simulator has initialised the simulation; the per-cycle sampler then
// reads six states per engine through those handles, every engine's in
// one batched read.
#pragma once

#include "gui/views/history_states.h"
#include "gui/views/thread_history.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One pipeline stage as one context sees it.
struct CStagePC {
    enum Kind { kProceeds = 0, kAborted = 1, kStalled = 2, kNotInStage = 4 };
    int pc = 0;
    int kind = 3;
    bool operator==(const CStagePC&) const = default;
};

class CSimPCMgr {
public:
    static constexpr int kStages = 5;

    // What the session knows of one chip: its states' prefix ("" or
    // "name."), its thread history and its engines' microstore sizes.
    struct ChipSource {
        std::string prefix;
        CChipThreadHistory* history = nullptr;
        std::array<int, CChipThreadHistory::kEngines> microstore_words{1024, 1024, 1024, 1024, 1024, 1024};
    };

    struct CContextPCs {
        int pc_handle = -1;
        bool not_in_pipeline = true;
        int context_pc = 0;
        std::array<CStagePC, kStages> stages{};
    };

    explicit CSimPCMgr(CThreadHistoryMgr* manager) : manager_(manager) {}

    // Replaces the chip records by fresh ones for these chips (a second
    // initialisation of the simulation in one session re-resolves rather
    // than adding a second set).
    void Init(const std::vector<ChipSource>& chips, IHistoryStates* target);
    void RemoveAll();
    void ResetPCs();
    void Refresh();
    // Session worker, once per core cycle.
    void SampleCycle(int cycle);
    bool GetContextPCs(const std::string& chip_prefix, int engine, int context,
                       std::array<CStagePC, kStages>& stages, int& context_pc) const;
    size_t ChipCount() const { return chips_.size(); }

    // Counts an executed microword of a thread (the thread's execution
    // counts); set once by the session, none in headless use.
    std::function<void(size_t chip, int engine, int context, int address)> count_execution;

private:
    struct CStageHandles {
        int context = -1, address = -1, abort = -1, stall = -1, no_thread = -1;
    };
    // Where the states the sampler reads each cycle stand in the batch
    // (-1: a state the simulator lacks, which reads as 0).
    enum SampledState { kEnable, kNoThread, kContext, kAddress, kStall, kAbort, kSampledStates };
    struct CEnginePCs {
        std::array<CStageHandles, kStages> stages;
        std::array<int, kSampledStates> sampled{};
        int enable = -1;
        int upper_address = -1;
        bool present = false;
        int microstore_words = 1024;
        std::array<CContextPCs, 4> contexts;
        CMicroEngineHistory* history = nullptr;
    };
    struct CChipPCs {
        std::string prefix;
        std::array<CEnginePCs, CChipThreadHistory::kEngines> engines;
    };

    uint32_t Read(int handle);
    void PrepareBatch();
    uint32_t Sampled(const CEnginePCs& e, SampledState s) const
    {
        const int slot = e.sampled[static_cast<size_t>(s)];
        return slot < 0 ? 0u : batch_values_[static_cast<size_t>(slot)];
    }
    void ReadPipeline(CEnginePCs& e);
    static void ResetContext(CContextPCs& c);

    CThreadHistoryMgr* manager_;
    IHistoryStates* target_ = nullptr;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<CChipPCs>> chips_;
    // Every sampled state of every engine, read in one call each cycle.
    std::vector<int> batch_handles_;
    std::vector<uint32_t> batch_values_;
};
