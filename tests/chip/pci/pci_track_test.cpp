// The PCI unit's change tracking: a module group runs only when something
// it names changed since it last ran. A session of everything that moves
// the unit (register traffic from the core's bus, a timer, configuration
// and memory cycles through the queues from the PCI side, a doorbell, DMA
// descriptor fetches, a message said on every tick) gives the same block,
// counters, bus and output on every cycle with the tracking on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip/chip.h"
#include "chip/pci/pci_core.h"
#include "chip/pci/pci_eval.h"
#include "chip/pci/pci_rest.h"
#include "chip/pci/pci_track.h"
#include "chip/pcit/pcit.h"
#include "kernel/sim/shortcuts.h"
#include "pci_fixture.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

using pci_test::CSR;

class Pci_track_test : public pci_test::Pci_test {
protected:
    void TearDown() override
    {
        pci_track_check = false;
        pci_unit_rest = true;
        pci_change_tracking = true;
        pci_test::Pci_test::TearDown();
    }

public:
    std::vector<Step> seen;
    std::string spoke;  // what the unit said in the bad state
    void stretch(int n)
    {
        for (int i = 0; i < n; ++i) {
            cycles(1);
            seen.push_back(step());
        }
    }
    void session()
    {
        boot();
        stretch(50);
        // A timer set going by deposits, then on the prescaler's tap.
        set("pci.p.pcore__cfg__ctim_1__CR_TIMER_LOAD_R", 40);
        set("pci.p.pcore__cfg__ctim_1__CR_TIMER_VALUE_R", 40);
        set("pci.p.pcore__cfg__ctim_1__CR_TIMER_CONTROL_R", 0x8);
        stretch(30);
        amba_write(CSR + 0x300, {1000});
        amba_write(CSR + 0x308, {0x84});
        stretch(40);
        amba_write(CSR + 0x308, {0});
        // Register traffic from the core's bus.
        amba_write(CSR + 0x50, {0x12345678});
        EXPECT_EQ(amba_read(CSR + 0x50), 0x12345678u);
        stretch(20);
        // The PCI side: configuration cycles open the register window; a
        // doorbell write raises the core's interrupt; memory cycles pass
        // the queues both ways.
        start_bus();
        amba_write(CSR + 0x7C, {0x2BF});  // SDRAM let go for the DMA channel
        stretch(40);
        EXPECT_EQ(pci_access(2, true), 0x0B400101u);
        pci_access(4, false, 0x40000000);
        pci_access(1, false, 0x6);
        amba_write(CSR + 0x154, {0x1});
        amba_write(CSR + 0x60, {0xF});
        amba_write(CSR + 0x188, {1u << 15});
        stretch(40);
        pci_access(24, false, 0x5, 0xf, false);
        stretch(40);
        EXPECT_EQ(amba_read(CSR + 0x60), 0xAu);
        pci_access(0x54 / 4, false, 0xCAFEF00D, 0xf, false);
        EXPECT_EQ(pci_access(0x54 / 4, true, 0, 0xf, false), 0xCAFEF00Du);
        stretch(40);
        // DMA channel A fetches a ring of empty descriptors from SDRAM.
        sdram_put(0x100, 0);
        sdram_put(0x10C, 0x100);
        amba_write(CSR + 0x8C, {0x100});
        amba_write(CSR + 0x90, {0x8D});
        const size_t dma_from = seen.size();
        stretch(300);
        // The channel went round its ring: its state moved again and again.
        int moves = 0;
        for (size_t i = dma_from + 1; i < seen.size(); ++i)
            moves += seen[i].sigs.dma__dmac0__DC_STATE_R != seen[i - 1].sigs.dma__dmac0__DC_STATE_R;
        EXPECT_GT(moves, 10);
        // A machine left in a state it cannot decode says so on every tick.
        set("pci.p._DISABLE_DISPLAY", 0);
        testing::internal::CaptureStdout();
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_R", 3);
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_NEXT", 3);
        stretch(10);
        spoke += testing::internal::GetCapturedStdout();
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_R", 8);
        set("pci.p.pci_asb__abiu_pb__ARM_PB_STATE_NEXT", 8);
        set("pci.p._DISABLE_DISPLAY", 4);
        stretch(50);
    }
    // A DMA chain that moves data both ways through the transactor's slave:
    // forty bytes from SDRAM to PCI, neither side aligned, forty-four back
    // from PCI into SDRAM, and twenty-four from PCI to SDRAM with both
    // sides unaligned; then a channel state it cannot decode, said on
    // every tick.
    void data_session()
    {
        boot();
        amba_write(CSR + 0x7C, {0});  // SDRAM and the engines let go
        stretch(20);
        testing::internal::CaptureStdout();
        run("pcit_init(2);");
        testing::internal::GetCapturedStdout();
        set("pcit.enable", 1);
        amba_write(CSR + 0x13C, {1});  // initialisation complete
        Pcit_MCommand(0, 1, 0, 0x80000000u | (1 << 2), 11, 0, 0, 1, 0);
        Pcit_MSetData(0, 1, 1, 0x6);  // memory space and bus mastering
        Pcit_MValidate(0, 1);
        stretch(400);
        Pcit_MSetSlaveAddress(0, 1, 0, 0x80000000, 0, 0x80000FFF);
        for (uint32_t a = 0x4000; a < 0x4100; a += 4)
            sdram_put(a, a * 0x01010101u + 0x00030201u);
        auto descriptor = [this](uint32_t at, uint32_t count_word, uint32_t pci, uint32_t dram,
                                 uint32_t next) {
            sdram_put(at, count_word);
            sdram_put(at + 4, pci);
            sdram_put(at + 8, dram);
            sdram_put(at + 12, next);
        };
        descriptor(0x100, (1u << 30) | 40, 0x80000011, 0x4002, 0x200);
        descriptor(0x200, 44, 0x80000010, 0x5000, 0x300);
        descriptor(0x300, (1u << 31) | 24, 0x80000011, 0x6003, 0);
        amba_write(CSR + 0x8C, {0x100});
        amba_write(CSR + 0x90, {0x1 | (2u << 16)});
        for (int i = 0; i < 4000 && !s().dma__dmac0__DC_CHAN_DONE_R; i += 10)
            stretch(10);
        EXPECT_EQ(s().dma__dmac0__DC_CHAN_DONE_R, 1u);
        stretch(40);
        set("pci.p._DISABLE_DISPLAY", 0);
        testing::internal::CaptureStdout();
        set("pci.p.dma__dmac0__DC_STATE_R", 0);
        set("pci.p.dma__dmac0__DC_STATE_NEXT", 0);
        stretch(5);
        spoke += testing::internal::GetCapturedStdout();
        set("pci.p.dma__dmac0__DC_STATE_R", 1);
        set("pci.p.dma__dmac0__DC_STATE_NEXT", 1);
        set("pci.p._DISABLE_DISPLAY", 4);
        stretch(40);
    }
    uint8_t sdram_byte(uint32_t a)
    {
        int st = 0;
        const Data d = chip_->sdram_mem->read(static_cast<int>(a >> 3), &st, 1);
        return static_cast<uint8_t>(d.raw_words()[(a >> 2) & 1] >> (8 * (a & 3)));
    }

    // Runs a session with the tracking on, then again from the start with
    // it off: the block, counters, interrupt line and bus after every cycle,
    // the output and the messages are the same.
    // Switches the tracking, but in the run of the full evaluation.
    bool full_only_ = false;
    void tracking(bool on) { pci_change_tracking = on && !full_only_; }

    // Tracking switched on and off while the PCI side moves: each time the
    // full evaluation comes back its own skips start afresh, since the
    // tracked passes moved the protocol engine and the queues under them.
    void switching_session()
    {
        tracking(false);
        boot();
        stretch(100);
        tracking(true);
        start_bus();
        stretch(20);
        EXPECT_EQ(pci_access(2, true), 0x0B400101u);
        pci_access(4, false, 0x40000000);
        pci_access(1, false, 0x6);
        stretch(40);
        tracking(false);
        stretch(40);
        pci_access(0x54 / 4, false, 0xCAFEF00D, 0xf, false);
        stretch(20);
        tracking(true);
        EXPECT_EQ(pci_access(0x54 / 4, true, 0, 0xf, false), 0xCAFEF00Du);
        amba_write(CSR + 0x50, {0x12345678});
        stretch(40);
        tracking(false);
        EXPECT_EQ(amba_read(CSR + 0x50), 0x12345678u);
        stretch(60);
    }

    void compare_with_full(void (Pci_track_test::*session)(), uint64_t checks = 100000)
    {
        pci_unit_rest = false;  // every tick evaluated: the tracking does the work
        // Each block the tracking leaves out is run all the same, and must
        // change nothing.
        pci_track_check = true;
        pci_track_checked = pci_track_violations = 0;
        (this->*session)();
        pci_track_check = false;
        EXPECT_GT(pci_track_checked, checks);
        EXPECT_EQ(pci_track_violations, 0u);
        const std::vector<Step> tracked = seen;
        const std::string out = chip_test::output(), said = spoke;
        restart_chip();
        seen.clear();
        spoke.clear();
        pci_change_tracking = false;
        full_only_ = true;
        (this->*session)();
        full_only_ = false;
        EXPECT_EQ(out, chip_test::output());
        EXPECT_EQ(said, spoke);
        ASSERT_EQ(tracked.size(), seen.size());
        int bad = 0;
        for (size_t i = 0; i < seen.size() && bad < 5; ++i) {
            const bool same = std::memcmp(&tracked[i].sigs, &seen[i].sigs, sizeof(Pci_sigs)) == 0 &&
                              tracked[i].calls == seen[i].calls && tracked[i].evals == seen[i].evals &&
                              tracked[i].pirq == seen[i].pirq && tracked[i].board == seen[i].board;
            if (!same) {
                ++bad;
                const uint32_t* a = reinterpret_cast<const uint32_t*>(&tracked[i].sigs);
                const uint32_t* b = reinterpret_cast<const uint32_t*>(&seen[i].sigs);
                std::string words;
                for (size_t w = 0; w < sizeof(Pci_sigs) / sizeof(uint32_t); ++w)
                    if (a[w] != b[w])
                        words += " " + std::to_string(w);
                ADD_FAILURE() << "cycle " << i << " differs; block words:" << words << "; passes "
                              << tracked[i].calls << " against " << seen[i].calls;
            }
        }
    }
};

TEST_F(Pci_track_test, TrackedSessionEqualsTheFullEvaluationEveryCycle)
{
    compare_with_full(&Pci_track_test::session);
    EXPECT_NE(spoke.find("ABIU_PB: bad arm_pb_state decode"), std::string::npos) << spoke;
    // The session reached every part it is meant to.
    EXPECT_EQ(chip_->pci.PIRQ->output(), 1u);
    EXPECT_NE(s().dma__dmac0__DC_DESC_PTR_R, 0u);
}

TEST_F(Pci_track_test, TrackingSwitchedOnAndOffEqualsTheFullEvaluationEveryCycle)
{
    compare_with_full(&Pci_track_test::switching_session, 10000);
}

TEST_F(Pci_track_test, DmaDataBothWaysEqualsTheFullEvaluationEveryCycle)
{
    compare_with_full(&Pci_track_test::data_session);
    EXPECT_NE(spoke.find("DMAC: bad dc_state_r"), std::string::npos) << spoke;
    // The bytes went out to PCI and came back into SDRAM.
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(sdram_byte(0x5001 + i), sdram_byte(0x4002 + i)) << "byte " << i;
}

}  // namespace
