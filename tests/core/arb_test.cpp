// The ASB arbiter: which requester the next arbitration grants, the lock
// and priority rules, the burst counter, and grants that hold while the
// bus waits.
#include <gtest/gtest.h>

#include <string>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core_rig.h"

namespace {

using core_test::Core_rig;

struct Requests {
    uint32_t tic, pm, dma0, dma1, dld, ild, sb, wb, wb_pri, lock;
};

// The next grant an arbitration gives, as a name.
std::string next_grant(const Requests& q, uint32_t held_dld = 0, uint32_t held_ild = 0, uint32_t held_wb = 0)
{
    Core_rig rig;
    Core_signals& c = rig.c;
    c.c_reset = 0;
    c.l_tst_treq = q.tic;
    c.l_pm_mslprq = q.pm;
    c.b_dma0_req = q.dma0;
    c.b_dma1_req = q.dma1;
    c.m_dld_req = q.dld;
    c.j_ild_req = q.ild;
    c.sb_biu_request = q.sb;
    c.wb_dst_req = q.wb;
    c.wb_dst_pri = q.wb_pri;
    c.B_LOCK = q.lock;
    c.b_dld_gnt.q = held_dld;
    c.b_ild_gnt.q = held_ild;
    c.b_wb_gnt.q = held_wb;
    arb_high(rig.m);
    std::string g;
    const struct {
        uint32_t v;
        const char* name;
    } grants[] = {{c.b_next_tic_gnt, "tic"}, {c.b_next_dma0_gnt, "dma0"}, {c.b_next_dma1_gnt, "dma1"},
                  {c.b_next_dld_gnt, "dld"}, {c.b_next_ild_gnt, "ild"},   {c.b_next_sb_gnt, "sb"},
                  {c.b_next_wb_gnt, "wb"}};
    for (const auto& x : grants)
        if (x.v)
            g += (g.empty() ? "" : "+") + std::string(x.name);
    EXPECT_EQ(c.b_next_asb_idle, g.empty() || g == "tic" ? 1u : 0u) << g;
    // The grant latch inputs follow the next grants.
    EXPECT_EQ(c.b_dld_gnt.d, c.b_next_dld_gnt);
    EXPECT_EQ(c.b_wb_gnt.d, c.b_next_wb_gnt);
    return g.empty() ? "idle" : g;
}

TEST(Arbiter, PriorityLockAndHolds)
{
    const struct {
        Requests q;
        uint32_t held_dld, held_ild, held_wb;
        const char* grant;
    } cases[] = {
        // tic pm dma0 dma1 dld ild sb wb pri lock
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, "idle"},
        {{0, 0, 0, 0, 1, 1, 1, 1, 0, 0}, 0, 0, 0, "dld"},
        {{0, 0, 0, 0, 1, 0, 0, 1, 1, 0}, 0, 0, 0, "wb"},  // wb_dst_pri lifts the drain
        {{0, 0, 0, 0, 0, 1, 1, 1, 0, 0}, 0, 0, 0, "ild"},
        {{0, 0, 0, 0, 0, 0, 1, 1, 0, 0}, 0, 0, 0, "sb"},
        {{0, 0, 1, 1, 1, 1, 1, 1, 0, 0}, 0, 0, 0, "dma0"},
        {{0, 0, 0, 1, 1, 1, 1, 1, 0, 0}, 0, 0, 0, "dma1"},
        {{1, 0, 1, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 0, "tic"},   // the test interface holds all back
        {{0, 1, 1, 0, 1, 1, 1, 1, 0, 0}, 0, 0, 0, "idle"},  // power manager: none
        {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, "tic"},
        // A lock keeps DMA, instruction fills and the SB off, not data
        // fills or the write buffer.
        {{0, 0, 1, 0, 0, 1, 1, 0, 0, 1}, 0, 0, 0, "idle"},
        {{0, 0, 1, 0, 1, 1, 1, 0, 0, 1}, 0, 0, 0, "dld"},
        {{0, 0, 0, 0, 0, 1, 1, 1, 0, 1}, 0, 0, 0, "wb"},
        // A holder of a fill or drain grant is passed over once.
        {{0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, 1, 0, 0, "ild"},
        {{0, 0, 0, 0, 0, 1, 1, 0, 0, 0}, 0, 1, 0, "sb"},
        {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 0, 0, 1, "idle"},
    };
    for (const auto& t : cases)
        EXPECT_EQ(next_grant(t.q, t.held_dld, t.held_ild, t.held_wb), t.grant)
            << "case with grant " << t.grant;
}

TEST(Arbiter, ResetGrantsNothing)
{
    Core_rig rig;
    rig.c.c_reset = 1;
    rig.c.m_dld_req = rig.c.j_ild_req = rig.c.wb_dst_req = 1;
    arb_high(rig.m);
    EXPECT_EQ(rig.c.b_next_dld_gnt, 0u);
    EXPECT_EQ(rig.c.b_next_asb_idle, 1u);
    EXPECT_EQ(rig.c.B_RES, 0u);
    rig.c.c_reset = 0;
    arb_low(rig.m);
    EXPECT_EQ(rig.c.B_RES, 3u);
    EXPECT_EQ(rig.c.b_set_apb_idle, 1u);
}

TEST(Arbiter, BurstCountHoldsTheOwner)
{
    Core_rig rig;
    Core_signals& c = rig.c;
    c.b_asb_idle.q = 0;
    // A non-sequential beat of a four-beat burst, then its sequential ones.
    c.B_TRAN = 2;
    c.B_BS = 3;
    arb_high(rig.m);
    EXPECT_EQ(c.b_arb_new_tc, 3u);
    EXPECT_EQ(c.b_do_arb, 0u);
    uint32_t counts[4] = {}, may_arbitrate[4] = {};
    for (int beat = 0; beat < 4; ++beat) {
        c.rclkB_W = 1;
        arb_fall(rig.m);  // the count takes its input
        counts[beat] = c.b_arb_tc.q;
        c.B_TRAN = 3;
        arb_high(rig.m);
        may_arbitrate[beat] = c.b_do_arb;
    }
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(counts[2], 1u);
    EXPECT_EQ(counts[3], 0u);
    // Only the beat that counts down to 0 lets a new owner in.
    EXPECT_EQ(may_arbitrate[0], 0u);
    EXPECT_EQ(may_arbitrate[1], 0u);
    EXPECT_EQ(may_arbitrate[2], 1u);

    // While the bus waits, the grant latches hold.
    c.b_next_wb_gnt = 0;
    c.b_wb_gnt.q = 1;
    c.b_wb_gnt.d = 0;
    c.rclkA = 0;
    c.b_lat_WAIT.q = 1;
    c.b_do_arb = 1;
    c.c_reset = 0;
    arb_latch(rig.m);
    EXPECT_EQ(c.rclkB_W_do_arb, 0u);
    arb_fall(rig.m);
    EXPECT_EQ(c.b_wb_gnt.q, 1u);
}

TEST(Arbiter, IdleBusDropsALockAfterAWrite)
{
    Core_rig rig;
    Core_signals& c = rig.c;
    c.b_asb_idle.q = 1;
    c.rclkA_W = 1;
    c.B_TRAN = 2;
    c.B_LOCK = 1;
    c.B_WRITE = 0;
    c.m_lock = 1;  // the swap still under way
    arb_rise(rig.m);
    EXPECT_EQ(c.B_TRAN, 0u);
    EXPECT_EQ(c.B_LOCK, 1u);  // a locked read keeps the lock
    c.B_WRITE = 1;
    arb_rise(rig.m);
    EXPECT_EQ(c.B_LOCK, 0u);  // its write releases it
}

// The lock survives the idle bus only past a read without error while the
// data side still asks for it (a swap whose write aborted asks no more).
TEST(Arbiter, IdleBusKeepsALockOnlyForTheSwapStillUnderWay)
{
    struct Case {
        const char* what;
        uint32_t write, error, m_lock, asb_idle, rclkA_W, kept;
    } const cases[] = {
        {"locked read, swap under way", 0, 0, 1, 1, 1, 1},
        {"locked read, swap ended by an abort", 0, 0, 0, 1, 1, 0},
        {"read with error", 0, 1, 1, 1, 1, 0},
        {"write", 1, 0, 1, 1, 1, 0},
        {"bus owned: not the arbiter's to drop", 0, 0, 0, 0, 1, 1},
        {"bus waiting", 0, 0, 0, 1, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Core_rig rig;
        Core_signals& c = rig.c;
        c.b_asb_idle.q = k.asb_idle;
        c.rclkA_W = k.rclkA_W;
        c.B_TRAN = 2;
        c.B_LOCK = 1;
        c.B_WRITE = k.write;
        c.B_ERROR = k.error;
        c.m_lock = k.m_lock;
        arb_rise(rig.m);
        EXPECT_EQ(c.B_LOCK, k.kept);
    }
}

TEST(Arbiter, GrantsThroughTheCore)
{
    // A data fill and a drain request together through the running core:
    // the fill wins first, the drain follows.
    Core_rig rig;
    rig.run_out_of_reset();
    rig.c.m_dld_req = 1;
    rig.c.wb_dst_req = 1;
    std::string order;
    for (int i = 0; i < 12; ++i) {
        rig.cycle();
        if (rig.c.b_dld_gnt.q && (order.empty() || order.back() != 'd'))
            order += 'd';
        if (rig.c.b_wb_gnt.q && (order.empty() || order.back() != 'w'))
            order += 'w';
    }
    EXPECT_EQ(order.substr(0, 2), "dw");
}

}  // namespace
