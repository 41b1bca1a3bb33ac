// The switch's cost per ZE Rav cycle: two devices between four chips, every
// lane busy with full cells, as the plug-in runs it (devices clocked and
// evaluated, driven values computed, chip pins sampled), without the
// simulator's state access around it.
#include <benchmark/benchmark.h>

#include "models/xsw/adaptors.h"
#include "tests/models/allocation_count.h"
#include "tests/models/busy_traffic.h"

namespace {

void run(benchmark::State& state, int devices, std::vector<bool> slave)
{
    xsw::System sys(devices, slave);
    std::vector<xsw::Link_io> io(slave.size());
    for (size_t k = 0; k < io.size(); ++k)
        io[k].slave = slave[k];
    uint32_t t = 0;
    // Past the start, so that the queues and ports are in their steady state.
    for (; t < 2000; ++t) {
        sys.step();
        xsw::drive_adaptor(sys, io);
        xsw_test::Busy_traffic::drive(io, devices, t);
        xsw::sample_adaptor(sys, io);
    }
    const uint64_t before = xsw_test::allocations.load();
    for (auto _ : state) {
        sys.step();
        xsw::drive_adaptor(sys, io);
        xsw_test::Busy_traffic::drive(io, devices, t++);
        xsw::sample_adaptor(sys, io);
        benchmark::DoNotOptimize(io[0].rx_data.value);
    }
    state.counters["cycles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/cycle"] =
        static_cast<double>(xsw_test::allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_FourChipsTwoSwitchesSlaveLinks(benchmark::State& state)
{
    run(state, 2, {true, true, true, true});
}
BENCHMARK(BM_FourChipsTwoSwitchesSlaveLinks);

void BM_FourChipsTwoSwitchesMixedLinks(benchmark::State& state)
{
    // Links 1 and 3 carry the pollers.
    run(state, 2, {true, false, true, false});
}
BENCHMARK(BM_FourChipsTwoSwitchesMixedLinks);

void BM_EightChipsFourSwitches(benchmark::State& state)
{
    run(state, 4, {true, false, true, false, true, false, true, false});
}
BENCHMARK(BM_EightChipsFourSwitches);

}  // namespace
