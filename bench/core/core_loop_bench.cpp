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

}  // namespace

