// The core running a loop from reset through the bus interface: core
// instructions per second and core cycles per instruction.
#include <benchmark/benchmark.h>

#include "tests/core/core_rig.h"

namespace {

void BM_CoreLoop(benchmark::State& state)
{
    core_test::Core_rig rig;
    rig.m.issue_off = false;
    rig.slave_on = true;
    // mov r0, #0; loop: add r0, r0, #1; add r1, r1, r0; b loop
    rig.memory[0x0] = 0xE3A00000;
    rig.memory[0x4] = 0xE2800001;
    rig.memory[0x8] = 0xE0811000;
    rig.memory[0xC] = 0xEAFFFFFC;
    rig.run_out_of_reset();
    const int cycles = 10000;
    uint64_t total_cycles = 0;
    const uint32_t start = rig.c.r[0];
    for (auto _ : state) {
        rig.cycles(cycles);
        total_cycles += cycles;
    }
    // Three instructions per pass of the loop, counted in r0.
    const double instructions = 3.0 * (rig.c.r[0] - start);
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
    state.counters["cycles_per_instruction"] =
        instructions > 0 ? static_cast<double>(total_cycles) / instructions : 0;
}
BENCHMARK(BM_CoreLoop);

// A loop of a load, a store and a count through the data side: uncached
// (translation off: every access on the bus) or over a cacheable,
// bufferable section (loads hit the data cache, stores the line).
void BM_CoreLoadStoreLoop(benchmark::State& state)
{
    core_test::Core_rig rig;
    rig.m.issue_off = false;
    rig.slave_on = true;
    const bool cached = state.range(0) != 0;
    // mov r3, #0x2000; loop: ldr r2, [r3]; str r2, [r3, #4]; add r0, r0, #1; b loop
    const uint32_t loop[] = {0xE3A03A02, 0xE5932000, 0xE5832004, 0xE2800001, 0xEAFFFFFB};
    uint32_t a = cached ? 0x200 : 0;
    for (uint32_t w : loop) {
        rig.memory[a] = w;
        a += 4;
    }
    if (cached) {
        // Section 0 cacheable and bufferable, full access; domain 0 manager.
        rig.memory[0x4000] = 0xC0E;
        const uint32_t setup[] = {
            0xE3A00901,  // mov r0, #0x4000
            0xEE020F10,  // mcr p15, 0, r0, c2, c0, 0
            0xE3A00003,  // mov r0, #3
            0xEE030F10,  // mcr p15, 0, r0, c3, c0, 0
            0xE3A0000D,  // mov r0, #0x0d
            0xEE010F10,  // mcr p15, 0, r0, c1, c0, 0
            0xEA000078,  // b 0x200
        };
        a = 0;
        for (uint32_t w : setup) {
            rig.memory[a] = w;
            a += 4;
        }
    }
    rig.run_out_of_reset();
    rig.cycles(200);
    const int cycles = 10000;
    uint64_t total_cycles = 0;
    const uint32_t start = rig.c.r[0];
    for (auto _ : state) {
        rig.cycles(cycles);
        total_cycles += cycles;
    }
    // Four instructions per pass, counted in r0.
    const double instructions = 4.0 * (rig.c.r[0] - start);
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
    state.counters["cycles_per_instruction"] =
        instructions > 0 ? static_cast<double>(total_cycles) / instructions : 0;
}
BENCHMARK(BM_CoreLoadStoreLoop)->Arg(0)->Arg(1);

}  // namespace
