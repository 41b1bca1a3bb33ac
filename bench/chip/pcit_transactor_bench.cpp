// The PCI bus transactor's cost per PCI clock.
//
// BM_PcitAtRest, BM_PcitAtRestFullUpdate and BM_PcitBursts isolate the
// transactor: they clock it on a bus of this benchmark's own, without the
// chip. BM_PcitInChip runs the chip through the console as chipsim does.
//
// BM_PcitAtRest / BM_PcitAtRestFullUpdate: one PCI clock of the coupling
// (pins in, high-phase update, pins out, pins in, low-phase update) on a
// bus with nothing queued, with the rest skip and with the full update.
// BM_PcitBursts: the same with master 1 writing eight-word bursts to
// slave 2 all the time.
// BM_PcitInChip: core cycles of an idle chip through the console with the
// transactor enabled (argument 1) or not (0); the difference is what the
// transactor adds to the simulator.
#include <benchmark/benchmark.h>

#include <string>

#include "chip/chip.h"
#include "chip/pcit/pcit.h"
#include "chip/pcit/pcit_bus.h"
#include "chip/startup.h"
#include "console/console.h"
#include "kernel/sim/schedule.h"

namespace {

int quiet(int, const char*, int, const char*)
{
    return 1;
}

void fresh_bus()
{
    Pcit_SetMsgCallback(quiet);
    std::FILE* keep = stdout;
    stdout = std::fopen("/dev/null", "w");  // "Master=2 Slave=2"
    Pcit_MInitBus(0);
    std::fclose(stdout);
    stdout = keep;
    for (int d = 1; d <= 2; ++d) {
        Pcit_MUnSetBit64Device(0, d);
        Pcit_MUnSetSlv64Device(0, d);
        Pcit_MSetSlaveAddress(0, d, 0, 0x1000u * d, 0, 0x1000u * d + 0xFFF);
    }
    Pcit_MDisableReadCompare(0);
}

// The board as nobody but the transactor drives it.
struct Board_loop {
    Pcit_host_pins h;
    Board_loop()
    {
        for (uint32_t& v : h.in)
            v = 1;
        h.in[PCIT_PIN_AD] = 0;
        h.in[PCIT_PIN_GNT0] = h.in[PCIT_PIN_GNT1] = 0;
    }
    void clock()
    {
        h.clk = 1;
        Pcit_MUpdateFromRecord(h);
        Pcit_MDriveToRecord(h);
        for (int n = 0; n < PCIT_PIN_COUNT; ++n)
            if (n != PCIT_PIN_GNT0 && n != PCIT_PIN_GNT1 && n != PCIT_PIN_RST)
                h.in[n] = h.oe[n] ? h.out[n] : (n == PCIT_PIN_AD ? 0 : 1);
        h.clk = 0;
        Pcit_MUpdateFromRecord(h);
    }
};

void at_rest(benchmark::State& state, bool skip)
{
    fresh_bus();
    pcit_rest_skip = skip;
    Board_loop board;
    for (int i = 0; i < 100; ++i)
        board.clock();
    for (auto _ : state)
        board.clock();
    pcit_rest_skip = true;
    benchmark::DoNotOptimize(pcit_bus(0)->cycle_count);
    state.counters["pci_clocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PcitAtRest(benchmark::State& state)
{
    at_rest(state, true);
}
BENCHMARK(BM_PcitAtRest);

void BM_PcitAtRestFullUpdate(benchmark::State& state)
{
    at_rest(state, false);
}
BENCHMARK(BM_PcitAtRestFullUpdate);

void BM_PcitBursts(benchmark::State& state)
{
    fresh_bus();
    Board_loop board;
    uint32_t address = 0x2000;
    for (auto _ : state) {
        if (Pcit_PendingCount(0) == 0) {
            if (pcit_bus(0)->dev[1].m.last_index > 140)
                fresh_bus();
            Pcit_MCommand(0, 1, 0, address, 7, 0, 0, 8, 0);
            Pcit_MSetData(0, 1, 0, address);
            Pcit_MValidate(0, 1);
            address = 0x2000 + (address + 32) % 0x800;
        }
        board.clock();
    }
    state.counters["pci_clocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PcitBursts);

void BM_PcitInChip(benchmark::State& state)
{
    static bool started = false;
    if (!started) {
        started = true;
        if (!DIRA_initialize()) {
            state.SkipWithError("start-up failed");
            return;
        }
        sched->callbacks.output_message = [](const char*) {};
        for (const char* l : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init", "pcit_init(2);"})
            execute_cmd_line(l);
    }
    execute_cmd_line(state.range(0) ? "dep/s pcit.enable = 1" : "dep/s pcit.enable = 0");
    execute_cmd_line("go 100");
    for (auto _ : state)
        execute_cmd_line("go 10000");
    state.counters["core_cycles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PcitInChip)->Arg(0)->Arg(1);

}  // namespace
