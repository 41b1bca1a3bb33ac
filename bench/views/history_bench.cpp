// What the thread history collectors add to a simulated core cycle, with
// all six microengines running: the chip bench's loop.uc on every engine,
// its four contexts started, the same chip run with and without the
// sampler in its per-cycle hook (batched, and each state read alone), and
// the sampler alone against a stand-in simulator whose states cost
// nothing to read.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/chip/workload_lines.h"
#include "gui/views/sim_pc.h"
#include "gui/views/thread_history.h"
#include "kernel/dira/dira.h"

namespace {

struct Api {
    decltype(&::DIRA_initialize) initialize = nullptr;
    decltype(&::DIRA_init_gui_console) init_console = nullptr;
    decltype(&::DIRA_gui_execute_command) execute = nullptr;
    decltype(&::DIRA_get_handle) get_handle = nullptr;
    decltype(&::DIRA_get_state_value) get_value = nullptr;
    decltype(&::DIRA_get_state_values) get_values = nullptr;
    decltype(&::DIRA_clock_cycle) clock_cycle = nullptr;
    decltype(&::DIRA_Register_Foreign_Model) register_model = nullptr;
    decltype(&::DIRA_Define_Callback_Output_Message) output = nullptr;

    template <typename F>
    static void Fetch(void* lib, F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(lib, name));
    }
    bool Load()
    {
        void* lib = dlopen(KIT_BINARY_DIR "/simcore/libsimcore.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        Fetch(lib, initialize, "DIRA_initialize");
        Fetch(lib, init_console, "DIRA_init_gui_console");
        Fetch(lib, execute, "DIRA_gui_execute_command");
        Fetch(lib, get_handle, "DIRA_get_handle");
        Fetch(lib, get_value, "DIRA_get_state_value");
        Fetch(lib, get_values, "DIRA_get_state_values");
        Fetch(lib, clock_cycle, "DIRA_clock_cycle");
        Fetch(lib, register_model, "DIRA_Register_Foreign_Model");
        Fetch(lib, output, "DIRA_Define_Callback_Output_Message");
        return initialize && init_console && execute && get_handle && get_value && get_values &&
               clock_cycle && register_model && output;
    }
};

// The session's reads: the sampler's set in one batched call, or (to
// compare) each state by a call of its own.
struct SimStates : IHistoryStates {
    Api* api;
    bool batched = true;
    explicit SimStates(Api* a) : api(a) {}
    int GetHandle(const std::string& name) override { return api->get_handle(name.c_str(), -1); }
    bool GetValue(int handle, uint32_t& value) override { return api->get_value(handle, &value) == 1; }
    void GetValues(const int* handles, int count, uint32_t* values) override
    {
        if (batched)
            api->get_values(handles, count, values, nullptr);
        else
            IHistoryStates::GetValues(handles, count, values);
    }
};

struct Chip {
    Api api;
    bool ready = false;
    bool sampling = false;
    int64_t last = -1;
    CThreadHistoryMgr manager;
    CChipThreadHistory history;
    SimStates states{&api};
    CSimPCMgr pcs{&manager};

    // The chip whose cycles the hook samples, set before the first cycle
    // (the constructor runs cycles already).
    static inline Chip* running = nullptr;
    Chip()
    {
        running = this;
        if (!api.Load() || !api.initialize())
            return;
        api.output([](const char*) {});
        api.register_model(
            "bench", [] { return 1; }, [] { return 1; },
            [] {
                Chip& c = *running;
                const int64_t now = c.api.clock_cycle(DIRA_CLK_CORE);
                if (c.sampling && now != c.last)
                    c.pcs.SampleCycle(static_cast<int>(now));
                c.last = now;
                return 1;
            },
            [] { return 1; }, [] { return 1; });
        api.init_console();
        const std::string image = BuildImage();
        if (image.empty())
            return;
        for (const std::string& line : WorkloadLines(image))
            api.execute(line.c_str());
        std::filesystem::remove_all(std::filesystem::path(image).parent_path());
        api.execute("go 100");  // past the start-up
        manager.SetChips({&history});
        pcs.Init({{"", &history, {}}}, &states);
        ready = true;
    }
    // loop.uc assembled and linked onto every engine by the kit's own
    // tools; "" when they failed.
    static std::string BuildImage()
    {
        char folder[] = "/tmp/kit_history_bench_XXXXXX";
        if (!mkdtemp(folder))
            return "";
        const std::string dir = folder, src = KIT_SOURCE_DIR, bin = KIT_BINARY_DIR;
        // The assembler writes its passes' files beside the source.
        std::filesystem::copy_file(src + "/bench/chip/loop.uc", dir + "/loop.uc");
        const std::string assemble = bin + "/assembler/mcasm -m " + src + "/assembler/data/uword.def -p " +
                                     src + "/assembler/data/cmc.def -o " + dir + "/loop.list " + dir +
                                     "/loop.uc > /dev/null";
        const std::string link =
            bin + "/linker/mclink -u 012345 -o " + dir + "/loop.uof " + dir + "/loop.list > /dev/null";
        if (std::system(assemble.c_str()) != 0 || std::system(link.c_str()) != 0)
            return "";
        return dir + "/loop.uof";
    }
    static Chip& The()
    {
        static Chip c;
        return c;
    }
};

void Run(benchmark::State& state, bool sampling, bool batched = true)
{
    Chip& c = Chip::The();
    if (!c.ready) {
        state.SkipWithError("the simulator library or the image did not start");
        return;
    }
    c.sampling = sampling;
    c.states.batched = batched;
    constexpr int kCycles = 2000;
    for (auto _ : state)
        c.api.execute("go 2000");
    state.SetItemsProcessed(state.iterations() * kCycles);
    state.counters["per_cycle"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kCycles),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SixEnginesWithoutHistory(benchmark::State& state)
{
    Run(state, false);
}
void BM_SixEnginesWithHistory(benchmark::State& state)
{
    Run(state, true);
}
void BM_SixEnginesWithHistorySingleReads(benchmark::State& state)
{
    Run(state, true, false);
}

// The sampler alone: six enabled engines whose stage-3 context and stall
// change every few cycles, so that runs keep starting and ending.
struct TableStates : IHistoryStates {
    std::vector<std::string> names;
    std::vector<uint32_t> values;
    int GetHandle(const std::string& name) override
    {
        names.push_back(name);
        values.push_back(name.ends_with(".art.enable") ? 1 : 0);
        return static_cast<int>(values.size() - 1);
    }
    bool GetValue(int handle, uint32_t& value) override
    {
        value = values[static_cast<size_t>(handle)];
        return true;
    }
    std::vector<size_t> Named(const std::string& suffix) const
    {
        std::vector<size_t> v;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].ends_with(suffix))
                v.push_back(i);
        return v;
    }
};

void BM_SamplerAlone(benchmark::State& state)
{
    CThreadHistoryMgr manager;
    CChipThreadHistory history;
    TableStates states;
    CSimPCMgr pcs(&manager);
    manager.SetChips({&history});
    pcs.Init({{"", &history, {}}}, &states);
    const std::vector<size_t> contexts = states.Named(".ctl.p3_ctx");
    const std::vector<size_t> stalls = states.Named(".art.p3_stall");
    int cycle = 0;
    for (auto _ : state) {
        for (size_t e = 0; e < contexts.size(); ++e) {
            states.values[contexts[e]] = static_cast<uint32_t>((cycle / 4 + e) & 3);
            states.values[stalls[e]] = (cycle + e) % 7 == 0;
        }
        pcs.SampleCycle(cycle++);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SixEnginesWithoutHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixEnginesWithHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixEnginesWithHistorySingleReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SamplerAlone);
