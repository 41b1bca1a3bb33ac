// The name registry at the size of a two-chip model: about 20,000 dotted
// names such as "chip0.me3.ctx2.gpr_a12", registered in model order.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/names.h"

namespace {

// Yields 2 * 6 * 4 * 4 * 104 = 19968 names, nested so that names with a common prefix are
// neighbours; the last is chip1.me5.ctx3.sdram_wr103.
std::vector<std::string> model_names()
{
    static const char* kinds[] = {"gpr_a", "gpr_b", "sram_rd", "sdram_wr"};
    std::vector<std::string> out;
    for (int chip = 0; chip < 2; ++chip)
        for (int me = 0; me < 6; ++me)
            for (int ctx = 0; ctx < 4; ++ctx)
                for (const char* kind : kinds)
                    for (int i = 0; i < 104; ++i)
                        out.push_back("chip" + std::to_string(chip) + ".me" + std::to_string(me) + ".ctx" +
                                      std::to_string(ctx) + "." + kind + std::to_string(i));
    return out;
}

// Built on the first call and kept for the life of the process, so that later passes don't pay for
// building strings.
const std::vector<std::string>& names()
{
    static const std::vector<std::string> n = model_names();
    return n;
}

// Owns one Name per generated string, in the same order. The lookup benchmarks keep an instance
// alive around their whole loop, because the Names are destroyed with it.
struct Registered {
    Registered()
    {
        for (const auto& n : names())
            entries.push_back(std::make_unique<Name>(n.c_str()));
    }
    std::vector<std::unique_ptr<Name>> entries;
};

void BM_register_and_free(benchmark::State& state)
{
    // r is built and destroyed in each pass, so the time covers the teardown of the names as well
    // as their registration.
    for (auto _ : state) {
        Registered r;
        benchmark::DoNotOptimize(name_list());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_register_and_free)->Unit(benchmark::kMillisecond);

void BM_find_name(benchmark::State& state)
{
    Registered r;
    for (auto _ : state)
        for (const auto& n : names())
            benchmark::DoNotOptimize(find_name(n.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_find_name)->Unit(benchmark::kMillisecond);

void BM_find_unique_wildcard(benchmark::State& state)
{
    Registered r;
    int ambiguous = 0;
    // Among the generated names only chip1.me5.ctx3.sdram_wr103 fits, since sdram_wr is the one
    // kind ending in _wr; it is also the last registered.
    for (auto _ : state)
        benchmark::DoNotOptimize(find_unique_wildcard_name("chip1.me5.ctx3.*_wr103", &ambiguous));
}
BENCHMARK(BM_find_unique_wildcard)->Unit(benchmark::kMicrosecond);

// Wildcard iteration; the argument picks the pattern.
void BM_wildcard_iterate(benchmark::State& state)
{
    static const char* patterns[] = {"*", "chip1.me3.*", "*.gpr_a12", "chip0.*.ctx2.sram*"};
    const char* pattern = patterns[state.range(0)];
    Registered r;
    int64_t found = 0;
    for (auto _ : state)
        for (Name* n = next_wildcard_name(pattern, nullptr); n; n = next_wildcard_name(pattern, n))
            ++found;
    state.SetLabel(pattern);
    // found adds up over the passes, so the division gives matches per pass.
    state.counters["matches"] =
        benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}
// The arguments index patterns, so a pattern added there needs a higher upper bound here.
BENCHMARK(BM_wildcard_iterate)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
