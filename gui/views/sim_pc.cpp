/*
 * Resolves simulator state names to handles in Init and then reads the pipeline in two separate
 * ways. On demand, Refresh reads the stages state by state and rebuilds the program counters that
 * GetContextPCs copies out, both under lock_. Once per cycle, SampleCycle reads one stage of each
 * engine through the batch that PrepareBatch laid out and passes the result to the engine's
 * history. Init has to run first, because it supplies both the handles and the target they are
 * read from.
 */
#include "gui/views/sim_pc.h"

#include <cstdio>

// Puts a context back to being in no stage, which is where ReadPipeline starts from. pc_handle is
// left alone, so a reset does not lose what Init resolved.
void CSimPCMgr::ResetContext(CContextPCs& c)
{
    c.not_in_pipeline = true;
    c.context_pc = 0;
    for (CStagePC& s : c.stages)
        s = {-1, CStagePC::kNotInStage};
}

void CSimPCMgr::Init(const std::vector<ChipSource>& chips, IHistoryStates* target)
{
    std::lock_guard<std::mutex> g(lock_);
    target_ = target;
    chips_.clear();
    char name[160];
    for (const ChipSource& source : chips) {
        auto chip = std::make_unique<CChipPCs>();
        chip->prefix = source.prefix;
        for (int n = 0; n < CChipThreadHistory::kEngines; ++n) {
            CEnginePCs& e = chip->engines[static_cast<size_t>(n)];
            // With the prefix "chip." engine 2 becomes "chip.f2", and its stage 0 context state
            // "chip.f2.ctl.p0_ctx".
            const std::string engine = source.prefix + "f" + std::to_string(n);
            auto handle = [&](const char* format, int number) {
                std::snprintf(name, sizeof name, format, engine.c_str(), number);
                return target->GetHandle(name);
            };
            for (int s = 0; s < kStages; ++s) {
                CStageHandles& h = e.stages[static_cast<size_t>(s)];
                h.address = handle(s == 0 ? "%s.ctl.p%d_addr" : "%s.art.p%d_uaddr", s);
                h.context = handle("%s.ctl.p%d_ctx", s);
                h.abort = handle("%s.ctl.p%d_abort", s);
                h.no_thread = handle("%s.art.p%d_no_thrd_active", s);
                // Stage 0 gets no stall handle and keeps -1; ReadPipeline does not ask for a stall
                // there.
                if (s == 1)
                    h.stall = handle("%s.ctl.p%d_stall", s);
                else if (s > 1)
                    h.stall = handle("%s.art.p%d_stall", s);
            }
            e.enable = target->GetHandle(engine + ".art.enable");
            e.upper_address = target->GetHandle(engine + ".ctl.TH_UADDR_W10");
            e.microstore_words = source.microstore_words[static_cast<size_t>(n)];
            for (int c = 0; c < 4; ++c) {
                CContextPCs& ctx = e.contexts[static_cast<size_t>(c)];
                ResetContext(ctx);
                ctx.pc_handle = handle("%s.ctl.pc_ctx_%d", c);
            }
            e.history = source.history ? &source.history->Engine(n) : nullptr;
            e.present = true;
        }
        chips_.push_back(std::move(chip));
    }
    // Slots are numbered across all chips, so this waits until the last chip is in place.
    PrepareBatch();
}

void CSimPCMgr::PrepareBatch()
{
    batch_handles_.clear();
    for (auto& chip : chips_)
        for (CEnginePCs& e : chip->engines) {
            const CStageHandles& h = e.stages[3];
            // The order must follow SampledState, whose values index the slots. If the first
            // engine lacks only its stall state, its slots are 0, 1, 2, 3, -1, 4.
            const int handles[kSampledStates] = {e.enable,  h.no_thread, h.context,
                                                 h.address, h.stall,     h.abort};
            for (int s = 0; s < kSampledStates; ++s) {
                // The size before the push is the index the handle is about to take, so the slot
                // is set first.
                e.sampled[static_cast<size_t>(s)] =
                    handles[s] == -1 ? -1 : static_cast<int>(batch_handles_.size());
                if (handles[s] != -1)
                    batch_handles_.push_back(handles[s]);
            }
        }
    batch_values_.assign(batch_handles_.size(), 0u);
}

void CSimPCMgr::RemoveAll()
{
    std::lock_guard<std::mutex> g(lock_);
    chips_.clear();
    PrepareBatch();
}

void CSimPCMgr::ResetPCs()
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& chip : chips_)
        for (CEnginePCs& e : chip->engines)
            for (CContextPCs& c : e.contexts)
                ResetContext(c);
}

uint32_t CSimPCMgr::Read(int handle)
{
    uint32_t v = 0;
    target_->GetValue(handle, v);
    return v;
}

// Expects contexts that have just been reset, because it only marks those it finds. One context
// can occupy several stages at once, so each stage fills its own entry, and such a context gets a
// context_pc of -1.
void CSimPCMgr::ReadPipeline(CEnginePCs& e)
{
    for (int s = 0; s < kStages; ++s) {
        const CStageHandles& h = e.stages[static_cast<size_t>(s)];
        if (Read(h.no_thread) != 0)
            continue;
        const uint32_t c = Read(h.context);
        if (c >= 4)
            continue;  // not a context of an engine: nothing to mark
        CContextPCs& ctx = e.contexts[c];
        ctx.not_in_pipeline = false;
        ctx.context_pc = -1;
        CStagePC& stage = ctx.stages[static_cast<size_t>(s)];
        stage.pc = static_cast<int>(Read(h.address));
        // In a 2048-word microstore the stage 0 address covers half the range: address 5 with the
        // upper address state at 1 gives 1029. The later stages use their address as read.
        if (s == 0 && e.microstore_words == 2048 && Read(e.upper_address) == 1)
            stage.pc += 1024;
        if (s > 0 && Read(h.stall) == 1)
            stage.kind = CStagePC::kStalled;
        else
            stage.kind = Read(h.abort) == 1 ? CStagePC::kAborted : CStagePC::kProceeds;
    }
    // Runs after the stage loop, since only then is it known which contexts no stage holds.
    for (CContextPCs& ctx : e.contexts)
        if (ctx.not_in_pipeline)
            ctx.context_pc = static_cast<int>(Read(ctx.pc_handle));
}

void CSimPCMgr::Refresh()
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& chip : chips_)
        for (CEnginePCs& e : chip->engines) {
            if (!e.present)
                continue;
            // Without the reset, a context that has left a stage would keep its old counter there.
            for (CContextPCs& c : e.contexts)
                ResetContext(c);
            ReadPipeline(e);
        }
}

// Hands out copies, so the caller can use them once the lock is released. On a bad index or an
// unknown prefix the outputs stay untouched.
bool CSimPCMgr::GetContextPCs(const std::string& chip_prefix, int engine, int context,
                              std::array<CStagePC, kStages>& stages, int& context_pc) const
{
    std::lock_guard<std::mutex> g(lock_);
    if (engine < 0 || engine >= CChipThreadHistory::kEngines || context < 0 || context >= 4)
        return false;
    for (const auto& chip : chips_)
        if (chip->prefix == chip_prefix) {
            const CContextPCs& c =
                chip->engines[static_cast<size_t>(engine)].contexts[static_cast<size_t>(context)];
            stages = c.stages;
            context_pc = c.context_pc;
            return true;
        }
    return false;
}

void CSimPCMgr::SampleCycle(int cycle)
{
    if (!manager_->IsCollectingAt(cycle))
        return;
    // Extends the chips' cycle ranges before the engines store their samples for the same cycle.
    manager_->OnCycle(cycle);
    // The chip records change only in Init and RemoveAll, which the session
    // calls on this same worker thread, never during a cycle. Each read of
    // the simulator takes its lock and finds its handle: the whole set in
    // one call costs less than the few reads a cycle could skip.
    if (!batch_handles_.empty())
        target_->GetValues(batch_handles_.data(), static_cast<int>(batch_handles_.size()),
                           batch_values_.data());
    for (size_t n = 0; n < chips_.size(); ++n)
        for (CEnginePCs& e : chips_[n]->engines) {
            if (!e.present || !e.history)
                continue;
            int context = 0, address = 0, state = kStateDisabled;
            if (Sampled(e, kEnable) != 0) {
                if (Sampled(e, kNoThread) == 1) {
                    state = kStateIdle;
                } else {
                    context = static_cast<int>(Sampled(e, kContext));
                    address = static_cast<int>(Sampled(e, kAddress));
                    // A stall outranks an abort when both are reported, as it does in
                    // ReadPipeline.
                    state = Sampled(e, kStall) == 1   ? kStateStalled
                            : Sampled(e, kAbort) == 1 ? kStateAborted
                                                      : kStateExecuting;
                }
            }
            // Disabled engines are recorded too, with context and address 0: the history's ring
            // counts one sample per call and would lose step with the cycles otherwise.
            e.history->RecordCycle(cycle, context, address, state);
            if (state == kStateExecuting && count_execution)
                count_execution(n, e.history->GetNumber(), context, address);
        }
}
