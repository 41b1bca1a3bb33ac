// Empty time slots per second: the three clocks with nothing watched,
// traced, logged or modelled behind them, so that what is measured is the
// loop's own cost per slot (event dispatch, after-slot checks, the lock).
#include <benchmark/benchmark.h>

#include "kernel/kernel_hooks.h"
#include "kernel/sim/schedule.h"

namespace {

void BM_EmptySlots(benchmark::State& state)
{
    kernel_hooks = Kernel_hooks{};
    Schedule schedule;
    schedule.model_initialized = true;
    const int32_t cycles = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        schedule.go(cycles, CLK_CORE);
        benchmark::DoNotOptimize(schedule.time_word);
    }
    // With the default clocks every core cycle is one slot (fbus and PCI
    // edges fall on core edges).
    state.SetItemsProcessed(state.iterations() * cycles);
    state.counters["slots/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * cycles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptySlots)->Arg(100000);

void BM_SlotsWithHostHooks(benchmark::State& state)
{
    // Domain work present but empty: the cost of calling the chip's steps.
    kernel_hooks = Kernel_hooks{};
    kernel_hooks.domain_step[0] = [] {};
    kernel_hooks.domain_step[1] = [] {};
    kernel_hooks.domain_step[2] = [] {};
    Schedule schedule;
    schedule.model_initialized = true;
    const int32_t cycles = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        schedule.go(cycles, CLK_CORE);
        benchmark::DoNotOptimize(schedule.time_word);
    }
    state.counters["slots/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * cycles, benchmark::Counter::kIsRate);
    kernel_hooks = Kernel_hooks{};
}
BENCHMARK(BM_SlotsWithHostHooks)->Arg(100000);

}  // namespace
