// The cycle driver: the order in which one core cycle calls the units
// (every first half before any second half), which steps each setting
// switches, the phase signals, the pin checkers' set-up, the bandwidth
// sampling, the PCI clock's transactor steps, and a run of many cycles
// without a single report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip/cycle.h"
#include "chip/pins/pin_check.h"
#include "chip/sram/sram_ctl.h"
#include "chip_model_fixture.h"
#include "kernel/state/statistics.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

std::vector<std::string> steps;
void record(const char* step)
{
    steps.push_back(step);
}

std::vector<std::string> amba_calls;
void fake_amba_cycle(Amba_xactor& ax)
{
    amba_calls.push_back(ax.wires.chip_name);
}

class Cycle_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        steps.clear();
        amba_calls.clear();
        installed_hooks_ = chip_env_hooks;
    }
    void TearDown() override
    {
        chip_cycle_trace = nullptr;
        chip_env_hooks = installed_hooks_;
        Chip_model_test::TearDown();
    }

    // The steps of the next core cycle.
    std::vector<std::string> one_cycle()
    {
        steps.clear();
        chip_cycle_trace = record;
        cycles(1);
        chip_cycle_trace = nullptr;
        return steps;
    }

private:
    Chip_env_hooks installed_hooks_;
};

std::vector<std::string> times(const char* step, int n)
{
    return std::vector<std::string>(n, step);
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(Cycle_test, DefaultOrder)
{
    init_one_chip();
    // The first cycle after reset is an even SRAM half: its pin check runs.
    const auto expected = join({
        times("fbox_state_update", 6),
        {"fbi_state_update", "sdram_state_update", "sram_state_update", "periph_state_update",
         "reset_wiring_without_pci"},
        times("fbox_cycle", 6),
        {"sdram_cycle", "sram_cycle", "periph_cycle", "fbi_cycle", "sample_bandwidth", "amba_master_cycle",
         "sdram_pin_check_cycle", "sram_pin_check_cycle", "flash_pin_check_cycle"},
    });
    EXPECT_EQ(one_cycle(), expected);
    // The odd half skips the SRAM pin check.
    auto second = one_cycle();
    EXPECT_EQ(std::count(second.begin(), second.end(), "sram_pin_check_cycle"), 0);
    EXPECT_EQ(second.size(), expected.size() - 1);
}

TEST_F(Cycle_test, EveryUnitSwitchedOn)
{
    run("chip");
    run("mem_init sram 4k");
    run("mem_init sdram 1M");
    run("mem_init mac 4k");
    run("init");
    chip_env_hooks.amba_master_cycle = fake_amba_cycle;
    set("art.trickbox_enable", 1);
    set("art.kbox_enable", 1);
    set("pci.art.enable", 1);
    const auto expected = join({
        times("fbox_state_update", 6),
        {"fbi_state_update", "sdram_state_update", "sram_state_update", "periph_state_update",
         "trick_box_cycle", "clock_gen_first_half"},
        times("fbox_cycle", 6),
        {"sdram_cycle", "sram_cycle", "periph_cycle", "fbi_cycle", "pci_sim", "clock_gen_second_half",
         "sample_bandwidth", "amba_master_cycle", "sdram_pin_check_cycle", "sram_pin_check_cycle",
         "flash_pin_check_cycle", "mac_pin_check_cycle"},
    });
    EXPECT_EQ(one_cycle(), expected);
    // The AMBA transactor and the core model together: one report per cycle.
    const std::string conflict = "Amba transactor enabled at the same time the core is enabled.\n";
    output().clear();
    cycles(3);
    size_t n = 0;
    for (size_t p = output().find(conflict); p != std::string::npos; p = output().find(conflict, p + 1))
        ++n;
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(amba_calls.size(), 4u);
}

TEST_F(Cycle_test, SwitchedOffUnitsAreSkipped)
{
    init_one_chip();
    chip_env_hooks.amba_master_cycle = fake_amba_cycle;
    set("fbi.art.enable", 0);
    set("dc.art.enable", 0);
    set("sc.art.enable", 0);
    set("art.zbox_enable", 0);
    set("art.amba_dira_enable", 0);
    set("f1.art.enable", 0);
    for (int n = 2; n < 6; ++n)
        set(("f" + std::to_string(n) + ".art.enable").c_str(), 0);
    const auto expected = join({
        times("fbox_state_update", 6),
        {"reset_wiring_without_pci", "fbox_cycle", "fbi_cycle", "sample_bandwidth", "sdram_pin_check_cycle",
         "sram_pin_check_cycle", "flash_pin_check_cycle"},
    });
    EXPECT_EQ(one_cycle(), expected);
    EXPECT_TRUE(amba_calls.empty());
}

TEST_F(Cycle_test, DisabledChipKeepsItsStates)
{
    init_one_chip();
    cycles(1);
    set("art.enable", 0);
    const uint32_t sc_odd = value("sc.odd_cycle");
    const uint32_t art_odd = value("art.fbox_odd_cycle");
    EXPECT_TRUE(one_cycle().empty());
    cycles(4);
    EXPECT_EQ(value("sc.odd_cycle"), sc_odd);
    EXPECT_EQ(value("art.fbox_odd_cycle"), art_odd);
}

TEST_F(Cycle_test, PhasesFlipEveryCycle)
{
    init_one_chip();
    uint32_t last_fbi = value("fbi.odd_cycle"), last_dc = value("dc.odd_cycle"),
             last_sc = value("sc.odd_cycle"), last_art = value("art.fbox_odd_cycle");
    for (int i = 0; i < 4; ++i) {
        cycles(1);
        EXPECT_NE(value("fbi.odd_cycle"), last_fbi);
        EXPECT_NE(value("dc.odd_cycle"), last_dc);
        EXPECT_NE(value("sc.odd_cycle"), last_sc);
        EXPECT_NE(value("art.fbox_odd_cycle"), last_art);
        EXPECT_EQ(value("sc.even_cycle"), 1 - value("sc.odd_cycle"));
        last_fbi = value("fbi.odd_cycle");
        last_dc = value("dc.odd_cycle");
        last_sc = value("sc.odd_cycle");
        last_art = value("art.fbox_odd_cycle");
    }
    EXPECT_EQ(sched->core_clk_cycle, 4u);
}

TEST_F(Cycle_test, PinCheckersProgrammedOnce)
{
    init_one_chip();
    Chip* c = chip_list();
    EXPECT_EQ(value("art.sdram_timing_initialized"), 0u);
    cycles(1);
    EXPECT_EQ(value("art.sdram_timing_initialized"), 1u);
    EXPECT_EQ(c->sdram_timing->t_rmax(), 10000);
    EXPECT_EQ(c->sdram_timing->row_width(), 12);
    // The SRAM checker takes its timing every cycle until the first SRAM
    // access locks it.
    EXPECT_FALSE(c->sram_timing->locked());
    EXPECT_EQ(c->sram_timing->t_cl(), 1u);  // flow-through
    EXPECT_TRUE(c->flash_timing->has_timing());
    EXPECT_TRUE(c->mac_timing->has_timing());
    // From the SRAM_CSR reset value.
    EXPECT_EQ(value("sc.art.flash_ce_addr_bit"), 19u);
    // Without one, the chip enable sits above the flash's address bits:
    // 0x80000 words, bit 17.
    set("sc.art.flash_ce_addr_bit", 0);
    cycles(1);
    EXPECT_EQ(value("sc.art.flash_ce_addr_bit"), 17u);
}

// Once a try finds the checkers set up, the cycle stops trying until what
// a try reads changes: by a state write, or by a model (the SRAM
// controller's CSR decode, a checker's reset). Each change is made after
// some settled cycles, and the run with the tries hoisted must leave the
// checkers as the run that tries every cycle.
TEST_F(Cycle_test, PinSetUpTriedAgainWhenWhatItReadsChanges)
{
    struct Case {
        const char* name;
        void (*change)(Chip& c);
        void (*prepare)(Chip& c) = nullptr;  // before the settled cycles
    };
    const Case cases[] = {
        {"a deposit of the flow-through bit", [](Chip&) { set("sc.art.flow_thru", 0); }},
        {"a deposit of the SDRAM set-up flag", [](Chip&) { set("art.sdram_timing_initialized", 0); }},
        {"the CSR decode",
         [](Chip& c) {
             // Pipelined, not flow-through: the latency becomes 2.
             sram_csr_amba_access(c.sc, 0x38000000, 1, c.sc.sram_csr & ~(1u << 16));
         }},
        {"the SRAM checker's reset", [](Chip& c) { c.sram_timing->reset(); }},
        {"the MAC checker's reset", [](Chip& c) { c.mac_timing->reset(); }},
        // A failed set-up is not tried again until the checker's reset.
        {"the SDRAM checker's reset", [](Chip& c) { c.sdram_timing->reset(); },
         [](Chip& c) {
             set("art.sdram_timing_initialized", 0);
             c.sdram_timing->mark_setup_failed();
         }},
    };
    auto summary = [](Chip& c) {
        return std::to_string(value("art.sdram_timing_initialized")) + " sdram " +
               std::to_string(c.sdram_timing->t_rmax()) + " sram " + std::to_string(c.sram_timing->t_cl()) +
               " flash " + std::to_string(c.flash_timing->has_timing()) + " " +
               std::to_string(c.flash_timing->t_cycle()) + " mac " +
               std::to_string(c.mac_timing->has_timing()) + " " + std::to_string(c.mac_timing->t_cycle()) +
               " errors " + std::to_string(errors());
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string runs[2], changed;
        for (int way = 0; way < 2; ++way) {
            pin_setup_hoist = way == 1;
            init_one_chip();
            Chip& c = *chip_list();
            cycles(2);
            if (k.prepare)
                k.prepare(c);
            cycles(3);
            k.change(c);
            changed = summary(c);
            cycles(3);
            runs[way] = summary(c);
            destroy_chip_model();
            sched->reset();
            output().clear();
        }
        pin_setup_hoist = true;
        EXPECT_EQ(runs[1], runs[0]);
        // A set-up followed the change, or the case would catch nothing.
        EXPECT_NE(runs[0], changed);
    }
}

TEST_F(Cycle_test, FlashOfOddSizeReportsEveryCycle)
{
    run("chip");
    run("mem_init sram 4k");
    run("mem_init sdram 1M");
    run("mem_init flash 3m");
    run("init");
    set("sc.art.flash_ce_addr_bit", 0);
    cycles(3);
    EXPECT_EQ(errors(), 3);
    EXPECT_TRUE(said("sc.art.flash_ce_addr_bit not initialized.\n"));
    EXPECT_EQ(value("sc.art.flash_ce_addr_bit"), 0u);
}

TEST_F(Cycle_test, SramBusSamplesAlternateBetweenControllerAndFbi)
{
    init_one_chip();
    Statistic* push = chip_list()->stat.sbus_push_bandwidth.get();
    Statistic* pull = chip_list()->stat.sbus_pull_bandwidth.get();
    for (int i = 0; i < 4; ++i) {
        cycles(1);
        // Nobody transfers (15): the FBI's range while the controller is
        // in its odd half.
        const bool odd = value("sc.odd_cycle");
        EXPECT_EQ(push->last_sample(), odd ? 31 : 15);
        EXPECT_EQ(pull->last_sample(), odd ? 15 : 31);
    }
    EXPECT_EQ(push->samples(), 4);
    EXPECT_EQ(chip_list()->stat.sdram_push_data_bandwidth->last_sample(), 7);
    EXPECT_EQ(chip_list()->stat.cmd_bus_bandwidth->last_sample(), 0);
}

TEST_F(Cycle_test, HundredCyclesWithoutReports)
{
    // Each chip on a ZE Rav of its own: two chips on one bus must pass its
    // token, or both drive it.
    run("chip /fbus=a /rdybus=a a");
    run("mem_init a.sram 4k");
    run("mem_init a.sdram 1M");
    run("chip /fbus=b /rdybus=b b");
    run("mem_init b.sram 4k");
    run("mem_init b.sdram 1M");
    run("init");
    cycles(100);
    EXPECT_EQ(errors(), 0) << output();
    EXPECT_EQ(sched->core_clk_cycle, 100u);
    EXPECT_EQ(sched->fbus_clk_cycle, 50u);
    EXPECT_EQ(sched->pci_clk_cycle, 50u);
}

std::vector<int> pcit_phases;
void fake_pcit_clock(int phase)
{
    pcit_phases.push_back(phase);
}
uint32_t fake_outstanding()
{
    return 5;
}

TEST_F(Cycle_test, PciClockStepsTheTransactorWhenEnabled)
{
    pcit_phases.clear();
    init_one_chip();
    chip_env_hooks.pcit_clock = fake_pcit_clock;
    chip_env_hooks.pcit_outstanding_master_ops = fake_outstanding;
    sched->pcit_outstanding_master_ops = 9;
    cycles(4);  // two PCI ticks
    EXPECT_TRUE(pcit_phases.empty());
    EXPECT_EQ(sched->pcit_outstanding_master_ops, 9u);
    set("pcit.enable", 1);
    cycles(2);  // one PCI tick
    EXPECT_EQ(pcit_phases, (std::vector<int>{1, 2}));
    EXPECT_EQ(sched->pcit_outstanding_master_ops, 5u);
}

TEST_F(Cycle_test, PciUnitRunsOnBothClocksWhenEnabled)
{
    init_one_chip();
    set("pci.art.enable", 1);
    cycles(4);  // four core cycles, two PCI ticks: two evaluations each
    EXPECT_EQ(value("pci.num_logic_evals"), 12u);
}

}  // namespace
