// The core model's bus side alone (its issue and fetch boxes off, no chip
// around it): host time per chip core cycle of the model, stepped by this
// benchmark as the chip's clock generator steps it (bench/chip/percycle.sh
// core runs the core through chipsim): per chip cycle two edge steps (the five edge
// dispatchers) and two level steps (three passes of the four level
// dispatchers), the core clock following the bus clock.
//   BM_CoreInReset      the core held in reset: the fast path replays
//   BM_CoreInResetSlow  the same with the fast path kept off (a step log
//                       is set), for comparison
//   BM_CoreIdle         the core out of reset with nothing to do
//   BM_CoreBusy         out of reset, an SB read buffer load every burst
#include <benchmark/benchmark.h>

#include <memory>

#include "core/core_model.h"

namespace {

struct Stepper {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    // The bus side alone: the issue and fetch boxes stay idle.
    Stepper() { model->issue_off = true; }
    uint32_t rclk = 0, last_rclk = 0, last_phi = 0, cclk = 0;
    uint32_t reset_pin = 1;

    void clocks()
    {
        Core_signals& c = model->c;
        c.old_rclkA = last_rclk;
        c.old_phiA = last_phi;
        c.rclkA = rclk;
        c.phiA = rclk;
        c.k_rclk2_h = rclk;
        c.core_rst_l = !reset_pin;
        c.k_irq_sync_h = 0;
        c.k_fiq_sync_h = 0;
        c.j__test_mode_h = 0;
        c.deskew_clk = !cclk;
        last_rclk = rclk;
        last_phi = rclk;
    }
    void half()
    {
        Core_model& m = *model;
        clocks();
        core_model_edge_step(m);
        clocks();
        core_model_level_step(m);
    }
    void cycle()
    {
        cclk = 1;
        rclk ^= 1;
        half();
        cclk = 0;
        half();
    }
};

void run(benchmark::State& state, Stepper& s)
{
    for (int i = 0; i < 64; ++i)
        s.cycle();
    for (auto _ : state)
        s.cycle();
    benchmark::DoNotOptimize(s.model->c.B_A);
    state.counters["core_cycles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CoreInReset(benchmark::State& state)
{
    Stepper s;
    run(state, s);
    if (s.model->replay.replayed == 0)
        state.SkipWithError("the fast path did not engage");
}
BENCHMARK(BM_CoreInReset);

void BM_CoreInResetSlow(benchmark::State& state)
{
    Stepper s;
    s.model->step_log = [](const char*) {};
    run(state, s);
}
BENCHMARK(BM_CoreInResetSlow);

void BM_CoreIdle(benchmark::State& state)
{
    Stepper s;
    s.reset_pin = 0;
    run(state, s);
    if (s.model->c.c_reset)
        state.SkipWithError("the core stayed in reset");
}
BENCHMARK(BM_CoreIdle);

void BM_CoreBusy(benchmark::State& state)
{
    Stepper s;
    s.reset_pin = 0;
    Core_signals& c = s.model->c;
    c.sb_biu_request = 1;
    c.sb_pa = 0x1000;
    c.sbq_dl_out = 2;
    run(state, s);
}
BENCHMARK(BM_CoreBusy);

}  // namespace
