// The PCI unit at rest: ticks of an idle unit are left out only when
// running them would change nothing but the clock pins and the counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/chip.h"
#include "chip/pci/pci_core.h"
#include "chip/pci/pci_eval.h"
#include "chip/pci/pci_rest.h"
#include "chip/pcit/pcit.h"
#include "pci_fixture.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

using pci_test::CSR;

class Pci_rest_test : public pci_test::Pci_test {
protected:
    void TearDown() override
    {
        pci_unit_rest = true;
        pci_rest_check = false;
        pci_test::Pci_test::TearDown();
    }
    // A stretch of idle cycles; how many ticks the rest left out in it.
    uint64_t idle(int n)
    {
        const uint64_t before = pci_rest_skips;
        cycles(n);
        return pci_rest_skips - before;
    }

    int errors_before_bad_state_ = 0;
    std::string spoke_;  // what the unit said in the bad state
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }

    // Idle stretches broken by everything that may wake the unit: a
    // deposit that starts a timer, register writes and reads from the
    // core's bus, a doorbell raising the core's interrupt, configuration
    // and memory cycles from the PCI side. Each step's skips.
    std::vector<uint64_t> session(std::vector<Step>& steps)
    {
        std::vector<uint64_t> skips;
        boot();
        skips.push_back(idle(200));
        steps.push_back(step());
        // Timer 1 set going by a deposit while the unit rests (enabled,
        // every clock): it counts on every tick from then on.
        set("pci.p.pcore__cfg__ctim_1__CR_TIMER_LOAD_R", 40);
        set("pci.p.pcore__cfg__ctim_1__CR_TIMER_VALUE_R", 40);
        set("pci.p.pcore__cfg__ctim_1__CR_TIMER_CONTROL_R", 0x8);
        skips.push_back(idle(30));
        steps.push_back(step());
        // On the prescaler's sixteenth-clock tap it counts now and then.
        amba_write(CSR + 0x300, {1000});
        amba_write(CSR + 0x308, {0x84});
        skips.push_back(idle(100));
        steps.push_back(step());
        amba_write(CSR + 0x308, {0});  // stopped
        skips.push_back(idle(200));
        steps.push_back(step());
        // Register traffic from the core's bus into a resting unit.
        amba_write(CSR + 0x50, {0x12345678});
        EXPECT_EQ(amba_read(CSR + 0x50), 0x12345678u);
        skips.push_back(idle(200));
        steps.push_back(step());
        // The PCI side: the bus comes up and rests; then configuration
        // cycles open the register window, and a doorbell write from the
        // PCI side raises the core's interrupt, which holds while the unit
        // rests.
        start_bus();
        skips.push_back(idle(300));
        steps.push_back(step());
        EXPECT_EQ(pci_access(2, true), 0x0B400101u);
        skips.push_back(idle(300));
        steps.push_back(step());
        pci_access(4, false, 0x40000000);
        pci_access(1, false, 0x2);
        amba_write(CSR + 0x154, {0x1});
        amba_write(CSR + 0x60, {0xF});
        amba_write(CSR + 0x188, {1u << 15});
        skips.push_back(idle(300));
        steps.push_back(step());
        pci_access(24, false, 0x5, 0xf, false);
        skips.push_back(idle(300));
        steps.push_back(step());
        EXPECT_EQ(chip_->pci.PIRQ->output(), 1u);
        EXPECT_EQ(amba_read(CSR + 0x60), 0xAu);
        pci_access(0x54 / 4, false, 0xCAFEF00D, 0xf, false);
        skips.push_back(idle(300));
        steps.push_back(step());
        EXPECT_EQ(amba_read(CSR + 0x54), 0xCAFEF00Du);
        errors_before_bad_state_ = errors();
        // A machine left in a state it cannot decode says so on every
        // tick: the unit must not rest.
        set("pci.p._DISABLE_DISPLAY", 0);
        testing::internal::CaptureStdout();
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_R", 3);
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_NEXT", 3);
        skips.push_back(idle(20));
        steps.push_back(step());
        spoke_ = testing::internal::GetCapturedStdout();
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_R", 8);
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_NEXT", 8);
        set("pci.p._DISABLE_DISPLAY", 4);
        skips.push_back(idle(200));
        steps.push_back(step());
        return skips;
    }
};

TEST_F(Pci_rest_test, LeftOutTicksWouldHaveChangedNothing)
{
    // Every tick the rest would leave out runs all the same, every module
    // in every pass, and must give the block the rest would give.
    pci_rest_check = true;
    pci_rest_skips = pci_rest_violations = 0;
    std::vector<Step> steps;
    const std::vector<uint64_t> skips = session(steps);
    EXPECT_EQ(pci_rest_violations, 0u);
    // The unit rested in every idle stretch but the two with the timer
    // and the one with the message.
    ASSERT_EQ(skips.size(), 12u);
    for (size_t i : {0, 3, 4, 5, 6, 7, 8, 9, 11})
        EXPECT_GT(skips[i], 100u) << "idle stretch " << i;
    EXPECT_EQ(skips[1], 0u) << "the unit rested while its timer counted";
    EXPECT_EQ(skips[2], 0u) << "the unit rested while its timer counted";
    EXPECT_EQ(skips[10], 0u) << "the unit rested while it spoke";
    EXPECT_EQ(errors_before_bad_state_, 0) << chip_test::output();
    EXPECT_GE(count(spoke_, "ABIU_PB: bad arm_pb_state decode"), 20) << spoke_;
}

TEST_F(Pci_rest_test, RestingGivesTheSameSessionAsRunningEveryTick)
{
    // The same session with and without the rest; the block, the counters,
    // the interrupt line, the board's PCI bus and the output agree at
    // every step.
    std::vector<Step> rested, full;
    const std::vector<uint64_t> skips = session(rested);
    const std::string out = chip_test::output(), spoke = spoke_;
    restart_chip();
    pci_unit_rest = false;
    const uint64_t before = pci_rest_skips;
    session(full);
    EXPECT_EQ(pci_rest_skips, before);
    EXPECT_GT(skips[0], 100u);
    EXPECT_EQ(out, chip_test::output());
    EXPECT_EQ(spoke, spoke_);
    ASSERT_EQ(rested.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(std::memcmp(&rested[i].sigs, &full[i].sigs, sizeof(Pci_sigs)), 0) << "step " << i;
        EXPECT_EQ(rested[i].calls, full[i].calls) << "step " << i;
        EXPECT_EQ(rested[i].evals, full[i].evals) << "step " << i;
        EXPECT_EQ(rested[i].pirq, full[i].pirq) << "step " << i;
        EXPECT_EQ(rested[i].board, full[i].board) << "step " << i;
    }
}

}  // namespace
