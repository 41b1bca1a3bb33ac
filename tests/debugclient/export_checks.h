// One pass over the client's exports against our agent, the same for every
// transport: what is written reads back, the agent's statuses come through,
// and a breakpoint hit reaches the call-back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "debugclient/dbglink.h"

namespace testutil {

// Atomic because the call-back arrives on another thread while the test waits; inline so that the
// files including this header share one counter.
inline std::atomic<int> g_hits{0};
inline std::atomic<uint32_t> g_hit[4];

inline int record_hit(uint16_t id, uint8_t e, uint8_t c, uint32_t usr)
{
    // The values are stored before the counter goes up, so a test that sees the new count also
    // sees the values of that hit.
    g_hit[0] = id, g_hit[1] = e, g_hit[2] = c, g_hit[3] = usr;
    g_hits++;
    return 0;
}

inline bool wait_for_hits(int n)
{
    // Waits at most 500 times 10 ms, about 5 s, and returns as soon as enough hits are in. More
    // hits than n also pass, so an exact count needs its own check.
    for (int i = 0; i < 500 && g_hits.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_hits.load() >= n;
}

// Needs an open handle after RS_uDbg_InitLib and an agent in its starting state. The steps build
// on each other, so their order matters. A failed ASSERT leaves only this function; the calling
// test goes on.
inline void check_every_export(udbg_handle_t h)
{
    g_hits = 0;
    uint32_t w = 0;
    // Read before anything is written: this is the word a fresh agent holds.
    ASSERT_EQ(RS_uDbg_GetUword(h, 0, 1023, &w), 0);
    EXPECT_EQ(w, 0xE00C0004u);
    // Writing takes a mask of engines, reading an engine number: 0x21 has bits 0 and 5 set, so
    // engine 5 must hold the word.
    ASSERT_EQ(RS_uDbg_SetUword(h, 0x21, 1022, 0xCAFECAFE), 0);
    ASSERT_EQ(RS_uDbg_GetUword(h, 5, 1022, &w), 0);
    EXPECT_EQ(w, 0xCAFECAFEu);
    std::vector<uint32_t> in(30), out(30);
    for (uint32_t i = 0; i < 30; ++i)
        in[i] = 0x01010101u * i;  // 01 bytes are escaped on a link
    ASSERT_EQ(RS_uDbg_SetNumUword(h, 1, 0, 30, in.data()), 0);
    ASSERT_EQ(RS_uDbg_GetNumUword(h, 0, 0, 30, out.data()), 0);
    EXPECT_EQ(out, in);

    const uint32_t regs[4] = {0, 1, 2, 3};
    uint32_t back[4] = {};
    ASSERT_EQ(RS_uDbg_PutRelGPR(h, 0, 0, 0, 0, regs, 4), 0);
    ASSERT_EQ(RS_uDbg_GetRelGPR(h, 0, 0, 0, 0, back, 4), 0);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(regs, regs + 4));
    uint32_t v = 0xABCDABCD;
    ASSERT_EQ(RS_uDbg_PutRelSRAM_RdXfer(h, 2, 1, 5, &v, 1), 0);
    // Cleared so that a read that stores nothing cannot pass.
    v = 0;
    ASSERT_EQ(RS_uDbg_GetRelSRAM_RdXfer(h, 2, 1, 5, &v, 1), 0);
    EXPECT_EQ(v, 0xABCDABCDu);
    ASSERT_EQ(RS_uDbg_GetRelSDRAM_WrXfer(h, 2, 1, 5, &v, 1), 0);
    EXPECT_EQ(v, 0u);  // another register file

    ASSERT_EQ(RS_uDbg_SetCSR(h, 0xB0000044, 88), 0);
    ASSERT_EQ(RS_uDbg_GetCSR(h, 0xB0000044, &w), 0);
    EXPECT_EQ(w, 88u);
    const uint32_t q[2] = {0xA00, 0x3000};
    uint32_t qb[2] = {};
    // The count is in 64-bit units, so 1 covers both words of q.
    ASSERT_EQ(RS_uDbg_WriteMem64(h, 0xB0000028, q, 1), 0);
    ASSERT_EQ(RS_uDbg_ReadMem64(h, 0xB0000028, qb, 1), 0);
    EXPECT_EQ(qb[1], 0x3000u);
    ASSERT_EQ(RS_uDbg_WriteMem32(h, 0x10000000, q, 2), 0);
    // Addresses count bytes: 4 further on lies the second word written, 0x3000.
    ASSERT_EQ(RS_uDbg_ReadMem32(h, 0x10000004, qb, 1), 0);
    EXPECT_EQ(qb[0], 0x3000u);

    uint32_t s[5] = {};
    ASSERT_EQ(RS_uDbg_GetSysMemSize(h, &s[0], &s[1], &s[2], &s[3], &s[4]), 0);
    EXPECT_EQ(s[1], 6u);
    EXPECT_EQ(s[4], 8u << 20);

    // Mask 2 is engine 1 and mask 1 is context 0, the pair read back below. It also puts that
    // context on address 8, where the breakpoint is set later.
    ASSERT_EQ(RS_uDbg_SetUthreadsPC(h, 2, 1, 8), 0);
    ASSERT_EQ(RS_uDbg_SetUengPCs(h, 3, 2, 3, 4, 5), 0);
    uint32_t pcs[4] = {}, pc = 0;
    ASSERT_EQ(RS_uDbg_GetUengPCs(h, 3, pcs), 0);
    EXPECT_EQ(pcs[3], 5u);
    ASSERT_EQ(RS_uDbg_GetUthreadPC(h, 1, 0, &pc), 0);
    EXPECT_EQ(pc, 8u);

    udbg_breakpoint bp{};
    bp.callback = record_hit;
    bp.uEng = 1, bp.ctxMask = 15, bp.uAddr = 8, bp.usrData = 88, bp.onCtxMask = 1, bp.uEngMask = 0x3F;
    ASSERT_EQ(RS_uDbg_SetBreakpoint(h, &bp), 0);
    // A copy, so that the refused call cannot change bp, whose id is compared further down.
    udbg_breakpoint dup = bp;
    EXPECT_EQ(RS_uDbg_SetBreakpoint(h, &dup), UDBG_ERR_BP_EXISTS);
    udbg_breakpoint_list list{};
    ASSERT_EQ(RS_uDbg_ShowBreakpoints(h, 0x02, &list), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.list[0].uAddr, 8);
    EXPECT_EQ(list.list[0].id, bp.id);

    ASSERT_EQ(RS_uDbg_StartUeng(h, 0x3F), 0);  // engine 1, context 0 sits on the breakpoint
    ASSERT_TRUE(wait_for_hits(1));
    EXPECT_EQ(g_hit[0].load(), bp.id);
    EXPECT_EQ(g_hit[1].load(), 1u);
    EXPECT_EQ(g_hit[2].load(), 0u);
    EXPECT_EQ(g_hit[3].load(), 88u);
    // 0 means not active; a running engine is reported as an error code. Engine 1 has stopped at
    // the breakpoint, so the active mask is 0x3F without bit 1, 0x3D.
    EXPECT_EQ(RS_uDbg_IsUengActive(h, 0x02), 0);
    EXPECT_EQ(RS_uDbg_IsUengActive(h, 0x04), UDBG_ERR_UENG_ACTIVE);
    EXPECT_EQ(RS_uDbg_GetActiveUengs(h, 0x3F), 0x3D);
    EXPECT_EQ(RS_uDbg_GetUword(h, 2, 0, &w), UDBG_ERR_UENG_ACTIVE);
    udbg_ueng_status st{};
    ASSERT_EQ(RS_uDbg_GetUengStatus(h, 1, &st), 0);
    EXPECT_EQ(st.breakId, bp.id);
    EXPECT_EQ(st.pc, 8);
    ASSERT_EQ(RS_uDbg_PauseUeng(h, 0x3F, 1200), 0);
    // Cleared while the engines are paused and before engine 1 resumes at the same address; the
    // hit count must still be 1 at the end.
    ASSERT_EQ(RS_uDbg_ClearBreakpoint(h, static_cast<int16_t>(bp.id)), 0);
    ASSERT_EQ(RS_uDbg_ResumeUeng(h, 0x02), 0);
    EXPECT_EQ(RS_uDbg_IsUengActive(h, 0x02), UDBG_ERR_UENG_ACTIVE);
    ASSERT_EQ(RS_CNTL_Pause(h, 0x3F, 0, 0), 0);
    ASSERT_EQ(RS_uDbg_ClearAllBreakpoints(h, 0x3F), 0);
    ASSERT_EQ(RS_uDbg_ResetUeng(h, 0x3F, 0), 0);
    ASSERT_EQ(RS_uDbg_ClrResetUeng(h, 0x3F), 0);
    ASSERT_EQ(RS_uDbg_DefineFreeUstore(h, 0x01, 1924, 124), 0);
    ASSERT_EQ(RS_uDbg_UpdateFreeUstore(h, 0x01), 0);
    uint32_t io = 0x01;
    ASSERT_EQ(RS_uDbg_HopUeng(h, &io, 1), 0);
    EXPECT_EQ(g_hits.load(), 1);

    // A damaged image is refused by the agent, whatever the transport.
    std::vector<uint8_t> bad(2500, 0x01);
    EXPECT_EQ(RS_CNTL_InitUof(h, bad.data(), static_cast<uint32_t>(bad.size())), 0x8201);
    // The last word asked for would be 2040 + 29 = 2069, which is out of range although the first
    // is not.
    EXPECT_EQ(RS_uDbg_GetNumUword(h, 0, 2040, 30, out.data()), UDBG_ERR_ADDRESS);
}

}  // namespace testutil
