// The data abort and the fault registers' load, with the signals set by
// hand: which faults and bus aborts raise the abort, in which halves of
// the clock it is formed, and what the fault status and address registers
// take at the next rising edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/core_model.h"
#include "core/mbox/mbox_cp15.h"
#include "core/mbox/mbox_fault.h"

namespace {

struct Fault {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;
    void low()
    {
        c.phiA = 0;
        mbox_fault_eval(m);
    }
    void high()
    {
        c.phiA = 1;
        mbox_fault_eval(m);
    }
    // The level change to phiA 1 and the rising edge's load.
    void rise()
    {
        c.phiA = 1;
        mbox_cp15_latch(m);
        mbox_cp15_rise(m);
    }
};

TEST(MboxFault, WhatRaisesTheAbort)
{
    struct Case {
        const char* what;
        uint32_t flt, dabort, dvalid, store_done, wb_stall, l1, l2, read, stream, miss, idle;
        uint32_t load, abort;
    } const cases[] = {
        {"aborted unbuffered store", 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1},
        {"store done, not waited for", 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"store done without an abort", 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"aborted first-level descriptor", 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1},
        {"aborted second-level descriptor", 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1},
        {"abort before the descriptor's word", 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {"aborted word the load waits for", 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1},
        {"aborted word of the line it does not", 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},
        {"aborted word outside a miss", 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
        {"fault of an idle request", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
        {"fault during a walk", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1},
        {"fault in a miss: loads, raises nothing", 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Fault f;
        Core_signals& c = f.c;
        c.d_mmu_flt = k.flt;
        c.m_b_dabort = k.dabort;
        c.m_b_dvalid = k.dvalid;
        c.m_b_store_done = k.store_done;
        c.d_wb_stall = k.wb_stall;
        c.dlevel1_fetch = k.l1;
        c.dlevel2_fetch = k.l2;
        c.dread = k.read;
        c.dstream = k.stream;
        c.dmiss_state = k.miss;
        c.didle_state = k.idle;
        f.high();
        EXPECT_EQ(c.load_flt_reg, k.load);
        EXPECT_EQ(c.m_data_abort, 0u) << "not formed in a high half";
        f.low();
        EXPECT_EQ(c.load_flt_reg, k.load);
        EXPECT_EQ(c.m_data_abort, k.abort);
        // Gone in the high half: the abort holds until the next low one.
        c.d_mmu_flt = c.m_b_dabort = 0;
        f.high();
        EXPECT_EQ(c.m_data_abort, k.abort);
        EXPECT_EQ(c.load_flt_reg, 0u);
        f.low();
        EXPECT_EQ(c.m_data_abort, 0u);
    }
}

// The status and address of a fault are taken at the rising edge after
// the low half that loads them; without a fault the registers hold.
TEST(MboxFault, TheRegistersTakeTheFaultAtTheRisingEdge)
{
    struct Case {
        const char* what;
        uint32_t flt, munged;
        uint32_t fsr, far;
    } const cases[] = {
        {"a fault", 1, 0, 0x2F5, 0x12345678},
        {"a fault at a relocated address", 1, 1, 0x2F5, 0x00345678},
        {"no fault", 0, 0, 0xAAA, 0xBBB},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Fault f;
        Core_signals& c = f.c;
        c.con_reg[5].q = 0xAAA;
        c.con_reg[6].q = 0xBBB;
        c.d_mmu_flt = k.flt;
        c.didle_state = 1;
        c.wr_flt_status = 0xFF5;  // bits above 9 and bit 8 are not kept
        c.d_hold = 0x12345678;
        c.m_ls_addr_munged = k.munged;
        f.low();
        EXPECT_EQ(c.con_reg[5].q, 0xAAAu) << "not before the edge";
        f.rise();
        EXPECT_EQ(c.phiA_wr_cfg5, k.flt);
        EXPECT_EQ(c.phiA_wr_cfg6, k.flt);
        EXPECT_EQ(c.con_reg[5].q, k.fsr);
        EXPECT_EQ(c.con_reg[6].q, k.far);
    }
}

}  // namespace
