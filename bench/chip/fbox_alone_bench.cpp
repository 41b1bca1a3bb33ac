// The microengines alone: core cycles per second of six microengines, four
// contexts each, running an ALU loop with branches and voluntary context
// swaps out of hand-encoded words, stepped by a loop of this benchmark's
// own; the other units of the chip are absent (their lines read idle), so
// this is not what chipsim runs (bench/chip/percycle.sh and chip_bench
// measure the whole chip as a user runs it).
//
// For host instructions per core cycle run the fixed-length benchmark under
// callgrind, collecting only inside run_cycles:
//   valgrind --tool=callgrind --toggle-collect='*run_cycles*'
//       ./fbox_alone_bench --benchmark_filter=BM_FixedCycles
// and divide the instruction count by the cycles it reports.
#include <benchmark/benchmark.h>

#include <vector>

#include "chip/base/sim_params.h"
#include "chip/chip.h"
#include "chip/chip_model.h"
#include "chip/fbox/fbox.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/delay.h"

namespace {

// Relative register r of the running context, A bank, as an 8-bit field.
constexpr uint32_t rel_a(uint32_t r)
{
    return 0xC0 | r;
}
constexpr uint32_t ctx_field(uint32_t r)
{
    return 0x80 | r;
}

uint32_t alu_word(uint32_t dest, uint32_t a, uint32_t b, uint32_t op)
{
    return 0x80000000u | (dest << 21) | (a << 12) | ((b & 0x1F) << 7) | ((b >> 5) << 4) | op;
}
uint32_t inc_word(uint32_t r)
{
    return (r << 21) | (r << 12) | (1u << 7) | (1u << 5) | (1u << 4) | 14;
}
uint32_t branch_word(uint32_t mask, uint32_t stage, uint32_t defer, uint32_t target)
{
    return 0xE0000007u | (mask << 25) | (stage << 21) | (target << 7) | (defer << 5);
}

const std::vector<uint32_t> program = {
    inc_word(1),                                         // 0: r1 += 1
    alu_word(rel_a(2), ctx_field(1), ctx_field(2), 14),  // 1: r2 = r1 + r2 (codes)
    branch_word(0, 2, 1, 0),                             // 2: on zero to 0, in p3
    alu_word(rel_a(3), ctx_field(2), ctx_field(1), 5),   // 3: slot: r3 = r2 ^ r1
    0xE0000104u,                                         // 4: ctx_arb, SELF
    branch_word(12, 0, 1, 0),                            // 5: back to 0, in p1
    0xC0000000u | (rel_a(4) << 21) | (0x55u << 7),       // 6: slot: r4 = 0x55
};

class Six_engines {
public:
    Six_engines() : chip_("bench")
    {
        sched_.set_default_clocks();
        sched_.error_handle_mode = 0;
        sim_params.major_stepping = 1;
        for (int n = 0; n < 6; ++n) {
            const std::string name = "f" + std::to_string(n);
            create_chip_fbox(chip_, chip_.fboxes[n], name.c_str(), n);
        }
        lines_ = Delay::delay_list_fbox_clk;
        for (int n = 0; n < 6; ++n) {
            Fbox& f = chip_.fboxes[n];
            reset_fbox_unit(f);
            for (std::size_t a = 0; a < program.size(); ++a)
                f.ctl.ustore->Array::write_lw(static_cast<int>(a), program[a]);
            f.ctl.thread_trigger_mask_1 = f.ctl.thread_trigger_mask_2 = f.ctl.thread_trigger_mask_3 =
                SIG_SELF;
        }
    }

    // One core cycle in the order of the chip's cycle driver.
    void cycle()
    {
        ++cycle_;
        sched_.set_time(cycle_ * sched_.core_clk_period);
        propagate_delay_list(lines_);
        for (Fbox* f = fbox_list(&chip_); f; f = f->next)
            fbox_state_update(*f);
        for (Fbox* f = fbox_list(&chip_); f; f = f->next) {
            f->reset_input->drive(0, 0);
            if (f->art.enable)
                fbox_cycle(*f);
        }
    }

    uint32_t progress() { return *chip_.fboxes[5].dp.gpr_a->Array::word_ptr(0x31); }

private:
    Schedule sched_;
    Chip chip_;
    Delay* lines_ = nullptr;
    uint64_t cycle_ = 0;
};

__attribute__((noinline)) void run_cycles(Six_engines& e, int n)
{
    for (int i = 0; i < n; ++i)
        e.cycle();
}

void BM_SixEngines(benchmark::State& state)
{
    Six_engines e;
    run_cycles(e, 100);  // past the start-up
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        run_cycles(e, n);
    benchmark::DoNotOptimize(e.progress());
    state.counters["core_cycles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SixEngines)->Arg(10000);

// A fixed number of cycles, for instruction counting.
void BM_FixedCycles(benchmark::State& state)
{
    Six_engines e;
    run_cycles(e, 100);
    for (auto _ : state)
        run_cycles(e, 20000);
    benchmark::DoNotOptimize(e.progress());
    state.counters["core_cycles"] = static_cast<double>(state.iterations()) * 20000;
}
BENCHMARK(BM_FixedCycles)->Iterations(1);

}  // namespace
