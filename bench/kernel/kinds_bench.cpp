// Per-cycle costs of the state kinds the chip models are built from.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/sim/schedule.h"
#include "kernel/state/bus.h"
#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"
#include "kernel/state/memory.h"

namespace {

// One delay step: propagate, then drive (mode 0, checked).
void BM_DelayStep(benchmark::State& st)
{
    Schedule s;
    Delay d("bench.delay", 32, static_cast<int>(st.range(0)), Delay::CLK_FBOX, 0);
    Delay::delay_list_fbox_clk = nullptr;
    uint32_t v = 0;
    for (auto _ : st) {
        d.propagate();
        d.drive(++v);
        benchmark::DoNotOptimize(d.output());
    }
}
BENCHMARK(BM_DelayStep)->Arg(1)->Arg(14);

// One bus resolution with n clients, one of them driving.
void BM_BusEvaluate(benchmark::State& st)
{
    Schedule s;
    Bus bus;
    bus.init("bench.bus", Bus::CLK_FBOX, 32);
    Bus::bus_list_fbox_clk = nullptr;
    const int n = static_cast<int>(st.range(0));
    std::vector<std::unique_ptr<Bus_client>> clients;
    for (int i = 0; i < n; ++i) {
        clients.push_back(std::make_unique<Bus_client>());
        clients.back()->init(("bench.bus.c" + std::to_string(i)).c_str(), "bench.bus", 0);
    }
    uint32_t v = 0;
    for (auto _ : st) {
        clients[v % static_cast<uint32_t>(n)]->drive(v);
        ++v;
        evaluate_bus_list(&bus);
        benchmark::DoNotOptimize(bus.latched_value);
    }
}
BENCHMARK(BM_BusEvaluate)->Arg(2)->Arg(8);

// One push and one pop of an entry of the given width.
void BM_FifoPushPop(benchmark::State& st)
{
    Schedule s;
    const int width = static_cast<int>(st.range(0));
    Fifo f("bench.fifo", width, 16);
    Data in(width, 0x1234);
    Data out(width);
    f.push(in);
    for (auto _ : st) {
        f.push(in);
        f.pop_into(out);
        benchmark::DoNotOptimize(out.raw_words());
    }
}
BENCHMARK(BM_FifoPushPop)->Arg(32)->Arg(100);

// A 32-bit memory word written and read back at spread addresses.
void BM_MemoryWordAccess(benchmark::State& st)
{
    Schedule s;
    Memory m(nullptr, "bench.sram", 1 << 20, 32, 12, 0);
    for (int a = 0; a < (1 << 20); a += 4096)
        m.write_lw(a, 0);  // pages made before timing
    uint32_t a = 0;
    int status = 0;
    for (auto _ : st) {
        a = (a + 4099) & ((1u << 20) - 1);
        m.write_lw(static_cast<int>(a), a);
        benchmark::DoNotOptimize(m.read_lw(static_cast<int>(a), &status));
    }
}
BENCHMARK(BM_MemoryWordAccess);

// The same on a 64-bit SDRAM-like memory through Data.
void BM_MemoryWideAccess(benchmark::State& st)
{
    Schedule s;
    Memory m(nullptr, "bench.sdram", 1 << 20, 64, 12, 0);
    for (int a = 0; a < (1 << 20); a += 4096)
        m.write(a, Data(64));
    Data v(64, 0x55);
    uint32_t a = 0;
    int status = 0;
    for (auto _ : st) {
        a = (a + 4099) & ((1u << 20) - 1);
        m.write(static_cast<int>(a), v);
        benchmark::DoNotOptimize(m.read(static_cast<int>(a), &status));
    }
}
BENCHMARK(BM_MemoryWideAccess);

}  // namespace
