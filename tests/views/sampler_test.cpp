// The sampler on a real chip: the simulator library built with the kit,
// loaded as the development environment loads it, with microengine 0
// running its empty store and the other five engines switched off. The sampler runs
// in the post-cycle hook of a foreign model, as the session worker runs it
// once per core cycle.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui/views/sim_pc.h"
#include "gui/views/thread_history.h"
#include "kernel/dira/dira.h"

namespace {

// KIT_BINARY_DIR has to expand to a string literal, because the path is formed by joining two
// adjacent literals at compile time.
const char* const library_path = KIT_BINARY_DIR "/simcore/libsimcore.so";

// The one list of simulator functions the tests call. It is expanded twice in Api, once into
// fields and once into lookups, so a name added here gets both. Each name must be declared in
// dira.h, since the field takes its type from that declaration.
#define SAMPLER_ENTRIES(X)                                                                                   \
    X(DIRA_initialize)                                                                                       \
    X(DIRA_init_gui_console)                                                                                 \
    X(DIRA_gui_execute_command)                                                                              \
    X(DIRA_get_handle)                                                                                       \
    X(DIRA_get_state_value) X(DIRA_get_state_values) X(DIRA_set_state_value) X(DIRA_clock_cycle)             \
        X(DIRA_Register_Foreign_Model) X(DIRA_Define_Callback_Output_Message)                                \
            X(DIRA_Define_Callback_Ref_Status)

// The simulator's entry points as function pointers, null until Load() has found them. Nothing may
// be called through them unless Load() returned true.
struct Api {
#define SAMPLER_FIELD(name) decltype(&::name) name = nullptr;
    SAMPLER_ENTRIES(SAMPLER_FIELD)
#undef SAMPLER_FIELD
    bool Load()
    {
        // RTLD_NOW makes an unresolved function symbol fail here and not at some later call. The
        // library handle is dropped without dlclose, so the fetched pointers stay valid for the
        // life of the process.
        void* lib = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        bool all = true;
// A missing symbol leaves its field null and turns the result false, but the remaining names are
// still looked up.
#define SAMPLER_FETCH(name)                                                                                  \
    name = reinterpret_cast<decltype(name)>(dlsym(lib, #name));                                              \
    all = all && name;
        SAMPLER_ENTRIES(SAMPLER_FETCH)
#undef SAMPLER_FETCH
        return all;
    }
};

// The simulator's states each read by a call of its own.
struct SingleStates : IHistoryStates {
    Api* api;
    explicit SingleStates(Api* a) : api(a) {}
    int GetHandle(const std::string& name) override { return api->DIRA_get_handle(name.c_str(), -1); }
    bool GetValue(int handle, uint32_t& value) override
    {
        // Only a return of exactly 1 counts as a value read.
        return api->DIRA_get_state_value(handle, &value) == 1;
    }
};

// The same with the sampler's set read in one batched call, as a session
// reads it.
struct SimStates : SingleStates {
    using SingleStates::SingleStates;
    // SingleStates leaves this method to the interface's own version. The override is the sole
    // difference between the two readers, so any difference in the histories they produce comes
    // from the batching.
    void GetValues(const int* handles, int count, uint32_t* values) override
    {
        api->DIRA_get_state_values(handles, count, values, nullptr);
    }
};

// One simulator feeding two samplers, each with its own manager and chip history. Both are driven
// from Sample(), so they see the same cycles and their histories can be compared run by run.
struct Sim {
    Api api;
    std::string failure;
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    SimStates states{&api};
    CSimPCMgr pcs{&manager};
    // A second sampler of the same cycles through single reads.
    CThreadHistoryMgr single_manager;
    CChipThreadHistory single_chip;
    SingleStates single_states{&api};
    CSimPCMgr single_pcs{&single_manager};
    // Starts at -1 so that a first sample at cycle 0 is not taken for a repeat.
    int64_t last_sampled = -1;
    std::vector<int> sampled;
    long executions = 0;
    long references = 0;

    // Loads the library, starts the simulator, hooks the callbacks in, builds the chip by console
    // commands and then binds the samplers. A failed step leaves its reason in failure, which
    // every test checks before using anything else here.
    Sim()
    {
        if (!api.Load()) {
            failure = "cannot load the simulator library";
            return;
        }
        if (!api.DIRA_initialize()) {
            failure = "DIRA_initialize failed";
            return;
        }
        api.DIRA_Define_Callback_Output_Message([](const char*) {});
        // The lambda captures nothing, so it can serve as a plain function pointer and must reach
        // its Sim through The(). The counter goes up for every report, whether or not AddReference
        // files it, which makes it an upper bound for the filed references. Only the batched
        // sampler's chip receives references.
        api.DIRA_Define_Callback_Ref_Status([](const char*, uint32_t* record) {
            RefStatusRecord r;
            std::copy(record, record + kRefStatusWords, r.begin());
            The().chip.AddReference(r);
            ++The().references;
        });
        // Of the five hooks only the third does any work; the others just return 1.
        api.DIRA_Register_Foreign_Model(
            "sampler", [] { return 1; }, [] { return 1; },
            [] {
                The().Sample();
                return 1;
            },
            [] { return 1; }, [] { return 1; });
        api.DIRA_init_gui_console();
        for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init"})
            api.DIRA_gui_execute_command(line);
        for (int e = 1; e < 6; ++e) {
            uint32_t off = 0;
            DIRA_HANDLE h = api.DIRA_get_handle(("f" + std::to_string(e) + ".art.enable").c_str(), -1);
            // The handle is tested first, so a failed lookup never reaches the write. A failure
            // does not leave the loop, and the remaining engines are still switched off.
            if (h < 0 || api.DIRA_set_state_value(h, &off) != 1)
                failure = "cannot switch engines off";
        }
        manager.SetChips({&chip});
        // Init looks up the handles of the states it will read, and sampling afterwards resolves
        // no names. It therefore has to follow the console commands that set up the chip.
        pcs.Init({{"", &chip, {}}}, &states);
        single_manager.SetChips({&single_chip});
        single_pcs.Init({{"", &single_chip, {}}}, &single_states);
        // Only the batched sampler reports executed words. Hooking the second one as well would
        // count each of them twice.
        pcs.count_execution = [this](size_t, int, int, int) { ++executions; };
    }

    // Takes one sample per core cycle for both samplers. When the hook runs again with the core
    // clock unchanged, the call returns early, so sampled holds no repeated neighbours.
    void Sample()
    {
        const int64_t now = api.DIRA_clock_cycle(DIRA_CLK_CORE);
        if (now == last_sampled)
            return;
        last_sampled = now;
        sampled.push_back(static_cast<int>(now));
        pcs.SampleCycle(static_cast<int>(now));
        single_pcs.SampleCycle(static_cast<int>(now));
    }

    // Built on the first call and shared by all tests of this file. Each test runs the same chip
    // further on, so cycles and histories accumulate from one test to the next.
    static Sim& The()
    {
        static Sim s;
        return s;
    }
};

TEST(ThreadHistoryOnChip, EveryCoreCycleIsSampledIntoConsistentRuns)
{
    Sim& s = Sim::The();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    s.api.DIRA_gui_execute_command("go 300");
    ASSERT_GT(s.sampled.size(), 100u);
    // One sample per consecutive core cycle.
    for (size_t i = 1; i < s.sampled.size(); ++i)
        ASSERT_EQ(s.sampled[i], s.sampled[i - 1] + 1);
    const int first = s.sampled.front(), last = s.sampled.back();
    int cf = 0, cl = 0;
    // The held range equals the whole list of samples only while nothing has been dropped. The
    // history keeps 1000 cycles by default, so a much longer run above would move cf past first.
    s.chip.GetCycleRange(cf, cl);
    EXPECT_EQ(cf, first);
    EXPECT_EQ(cl, last);

    // The switched-off engines: one disabled run per thread over all cycles.
    for (int e = 1; e < 6; ++e)
        for (int c = 0; c < 4; ++c) {
            const CSegmentRing& runs = s.chip.Engine(e).Thread(c).Segments();
            ASSERT_EQ(runs.size(), 1u) << e << "." << c;
            EXPECT_EQ(runs[0], (CThreadHistorySegment{first, last, kStateDisabled}));
        }

    // Engine 0 runs: every cycle's sample lies in a run of the sampled
    // context (or of every context while idle), runs are ordered and apart.
    CMicroEngineHistory& e0 = s.chip.Engine(0);
    long executing = 0;
    std::set<int> addresses;
    for (int cycle = first; cycle <= last; ++cycle) {
        int ctx = -1, addr = -1;
        ASSERT_TRUE(e0.GetSample(cycle, ctx, addr));
        ASSERT_TRUE(ctx >= 0 && ctx < 4);
        int state = -1;
        const CSegmentRing& runs = e0.Thread(ctx).Segments();
        // Looks for the run covering this cycle. A state still at -1 after the loop means the
        // cycle was sampled but no run of its context records it.
        for (size_t i = 0; i < runs.size(); ++i)
            if (runs[i].first <= cycle && cycle <= runs[i].last)
                state = runs[i].state;
        ASSERT_NE(state, -1) << cycle;
        EXPECT_NE(state, kStateDisabled);
        if (state == kStateExecuting) {
            ++executing;
            addresses.insert(addr);
        }
    }
    for (int c = 0; c < 4; ++c) {
        const CSegmentRing& runs = e0.Thread(c).Segments();
        // Runs may touch but not overlap: after a run ending at cycle 7 the next may start at 8,
        // not at 7.
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_GT(runs[i].first, runs[i - 1].last);
    }
    EXPECT_GT(executing, 0);
    // Engines 1 to 5 are disabled and report no executions, so the callback's total must equal
    // engine 0's executing cycles alone.
    EXPECT_EQ(s.executions, executing);
    // Executed words lie in the engine's 1024-word store.
    EXPECT_GE(*addresses.begin(), 0);
    // The set is sorted, so its two ends bound all the addresses.
    EXPECT_LT(*addresses.rbegin(), 1024);
    float ex, ab, st, idle;
    e0.GetEngineStats(ex, ab, st, idle);
    // The four shares are percentages of the same counted cycles, so they add up to 100 apart from
    // float rounding.
    EXPECT_NEAR(ex + ab + st + idle, 100.0f, 0.01f);
    // Every reference the chip reported is filed under one of its threads.
    size_t filed = 0;
    for (int e = 0; e < 6; ++e)
        for (int c = 0; c < 4; ++c)
            filed += s.chip.Engine(e).Thread(c).References().References().size();
    // This is only an upper limit: fewer references may be filed than were reported.
    EXPECT_LE(filed, static_cast<size_t>(s.references));
}

TEST(ThreadHistoryOnChip, TheBatchedReadSamplesWhatSingleReadsSample)
{
    Sim& s = Sim::The();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    s.api.DIRA_gui_execute_command("go 200");
    int first = 0, last = 0;
    s.chip.GetCycleRange(first, last);
    ASSERT_GT(last - first, 100);
    long executing = 0;
    for (int e = 0; e < CChipThreadHistory::kEngines; ++e) {
        CMicroEngineHistory& batched = s.chip.Engine(e);
        CMicroEngineHistory& single = s.single_chip.Engine(e);
        for (int c = 0; c < 4; ++c) {
            const CSegmentRing& a = batched.Thread(c).Segments();
            const CSegmentRing& b = single.Thread(c).Segments();
            // Fatal on purpose, since the loop below indexes both rings with the size of the
            // first.
            ASSERT_EQ(a.size(), b.size()) << e << "." << c;
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i], b[i]) << e << "." << c << " run " << i;
                executing += a[i].state == kStateExecuting;
            }
        }
        for (int cycle = first; cycle <= last; ++cycle) {
            // The two sets of start values differ, so outputs that were never written cannot
            // compare as equal.
            int ca = -1, aa = -1, cb = -2, ab = -2;
            ASSERT_TRUE(batched.GetSample(cycle, ca, aa));
            ASSERT_TRUE(single.GetSample(cycle, cb, ab));
            EXPECT_EQ(std::make_pair(ca, aa), std::make_pair(cb, ab)) << e << " at " << cycle;
        }
    }
    EXPECT_GT(executing, 0);  // the comparison saw an engine at work
}

TEST(ThreadHistoryOnChip, PipelineRefreshFindsTheRunningContext)
{
    Sim& s = Sim::The();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    s.api.DIRA_gui_execute_command("go 20");
    // Refresh reads the pipeline stages on request, apart from the sampling done in the cycle
    // hook.
    s.pcs.Refresh();
    int in_pipeline = 0;
    for (int c = 0; c < 4; ++c) {
        std::array<CStagePC, 5> stages;
        int pc = 0;
        ASSERT_TRUE(s.pcs.GetContextPCs("", 0, c, stages, pc));
        bool any = false;
        for (const CStagePC& st : stages)
            if (st.kind != CStagePC::kNotInStage) {
                any = true;
                EXPECT_GE(st.pc, 0);
                EXPECT_LT(st.pc, 1024);
            }
        in_pipeline += any;
        // A context has either a place in the pipeline or a program counter of its own: pc is -1
        // exactly when at least one stage holds the context.
        EXPECT_EQ(pc == -1, any) << c;
    }
    EXPECT_GE(in_pipeline, 1);
}

}  // namespace
