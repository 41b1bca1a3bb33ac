// The PCI unit's test fixture: one chip, its unit enabled and booted,
// register access from the core's bus (AMBA requests) and from the PCI
// side through the board's transactor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip/chip.h"
#include "chip/pci/pci_core.h"
#include "chip/pci/pci_eval.h"
#include "chip/pci/pci_model.h"
#include "chip/pcit/pcit.h"
#include "chip/pcit/pcit_bus.h"
#include "tests/chip/amba_request.h"
#include "tests/chip/chip_model_fixture.h"

namespace pci_test {

using chip_test::Chip_model_test;
using chip_test::output;
using chip_test::req;
using chip_test::Request;

constexpr uint32_t CSR = 0x42000000;  // the unit's registers on the core's bus

class Pci_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        bus_on_ = false;
        init_one_chip();
        chip_ = find_chip("");
        ASSERT_NE(chip_, nullptr);
    }
    void TearDown() override
    {
        pci_test_comb_hook = nullptr;
        Chip_model_test::TearDown();
    }
    Pci_sigs& s() { return chip_->pci.core->s; }

    // Enables the unit (by default as the bus's central function driving
    // PCI RST#), lets the board reset go and runs until the core leaves
    // reset.
    void boot(uint32_t cfn = 3)
    {
        if (!(cfn & 1)) {  // the board's pull-up lets PCI RST# go
            board()->pci[PCI_RST].undriven_value = 1;
            board()->pci[PCI_RST].deposit(1);
        }
        set("PCI_CFN", static_cast<int32_t>(cfn));
        set("pci.art.enable", 1);
        cycles(5);
        set("k.B_RESET_L", 1);
        for (int i = 0; i < 400 && chip_->k.c_reset; ++i)
            cycles(1);
        ASSERT_EQ(chip_->k.c_reset, 0u);
    }
    bool amba_idle()
    {
        return chip_->ax.queue.count() == 0 && !chip_->ax.curr_valid && !chip_->ax.curr_waiting &&
               s().pci_asb__p_asb_ctrl__asb_state == 16 && !s().pci_asb__p_asb_ctrl__writes_pending &&
               s().pcore__cfg__c_asm__C_CSM_R == 0 && !s().ACSR_CFG_ACCESS_DONE;
    }
    void wait_idle()
    {
        for (int i = 0; i < 400 && !amba_idle(); ++i)
            cycles(1);
        ASSERT_TRUE(amba_idle());
        cycles(2);
    }
    void amba_write(uint32_t addr, std::vector<uint32_t> data, uint32_t size = 4)
    {
        Request r = req(1, addr, size, static_cast<uint32_t>(data.size()), 0, data);
        ASSERT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
        wait_idle();
    }
    uint32_t amba_read(uint32_t addr)
    {
        Request r = req(0, addr, 4, 1);
        EXPECT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
        uint32_t got = 0;
        for (int i = 0; i < 400; ++i) {
            cycles(1);
            if (amba_get_read_data(chip_->ax, &got)) {
                wait_idle();
                return got;
            }
        }
        ADD_FAILURE() << "no read data from " << std::hex << addr;
        return 0;
    }
    // Starts the board's transactor (two masters, read parity checked),
    // releases PCI RST# and lets the unit answer configuration cycles:
    // the core marks its initialisation complete.
    void start_bus(bool init_complete = true)
    {
        testing::internal::CaptureStdout();
        run("pcit_init(2);");
        testing::internal::GetCapturedStdout();
        Pcit_MSetMasterParity(0, 1);
        Pcit_MSetMasterParity(0, 2);
        set("pcit.enable", 1);
        amba_write(CSR + 0x7C, {0x6BF});  // software lets PCI RST# go (the engines stay in reset)
        cycles(20);
        if (init_complete)
            amba_write(CSR + 0x13C, {1});
        bus_on_ = true;
    }
    // Runs until the transactor's masters have nothing left and the bus
    // is idle.
    void bus_settle(int limit = 4000)
    {
        const Pcit_bus& b = *pcit_bus(0);
        for (int i = 0; i < limit; ++i) {
            cycles(2);
            if (Pcit_PendingCount(0) == 0 && b.dev[1].m.state == M_IDLE && b.dev[2].m.state == M_IDLE &&
                board()->pci[PCI_FRAME].value == 1 && board()->pci[PCI_IRDY].value == 1)
                return;
        }
        ADD_FAILURE() << "the transactor did not finish";
    }
    // One access of the transactor's master 1 over the board's bus: a
    // configuration cycle (IDSEL on AD 31) or a memory cycle into the
    // register window (base address register 0); the value read. The
    // transactor checks the parity of what the unit drives.
    uint32_t pci_access(uint32_t word, bool read, uint32_t data = 0, uint32_t be = 0xf, bool config = true)
    {
        if (!bus_on_)
            start_bus();
        const uint32_t base = (s().pcore__p__CR_CSR_MEMORY_BASE_R & 0x1ffffff) << 7;
        const uint32_t addr = config ? 0x80000000u | (word << 2) : base + (word << 2);
        const int cmd = config ? (read ? 10 : 11) : (read ? 6 : 7);
        Pcit_MDisableReadCompare(0);
        Pcit_MCommand(0, 1, 0, addr, cmd, 0, 0, 1, 0);
        Pcit_MSetData(0, 1, 1, data);
        Pcit_MSetByteEnables(0, 1, 1, ~be & 0xf);
        Pcit_MValidate(0, 1);
        bus_settle();
        cycles(8);  // a write reaches the registers of both clock domains
        EXPECT_EQ(value("pcit.error_count"), 0u) << output();
        EXPECT_EQ(output().find("Parity Error"), std::string::npos) << output();
        return pcit_bus(0)->dev[1].m.read_lo;
    }

    // A fresh chip as the set-up left it, for a session run again another
    // way: the simulator reset and the output emptied.
    void restart_chip()
    {
        destroy_chip_model();
        sched->reset();
        chip_test::output().clear();
        init_one_chip();
        chip_ = find_chip("");
        bus_on_ = false;
    }

    // SDRAM longwords by byte address (the memory holds quadwords).
    void sdram_put(uint32_t byte_addr, uint32_t v)
    {
        int st = 0;
        const int q = static_cast<int>(byte_addr >> 3);
        Data d = chip_->sdram_mem->read(q, &st, 1);
        d.raw_words()[(byte_addr >> 2) & 1] = v;
        chip_->sdram_mem->write(q, d);
    }

    // What the unit leaves behind at a point of a session: its block, its
    // counters, the core's interrupt line and the board's PCI bus.
    struct Step {
        Pci_sigs sigs;
        uint32_t calls, evals, pirq;
        std::vector<uint32_t> board;
    };
    Step step()
    {
        Step r{s(), chip_->pci.num_calls, chip_->pci.num_logic_evals, chip_->pci.PIRQ->output(), {}};
        if (Board* b = board())
            for (int i = 0; i < PCI_BUS_COUNT; ++i)
                r.board.push_back(b->pci[i].value);
        return r;
    }

    Chip* chip_ = nullptr;
    bool bus_on_ = false;
};

}  // namespace pci_test
