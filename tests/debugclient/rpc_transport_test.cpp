// The debug client over ONC RPC against our board agent (a child process):
// every export, breakpoints with their call-backs, the connection rules,
// refusal, time-out and an agent that goes away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "agent_process.h"
#include "debugclient/dbglink.h"
#include "debugclient/rpc_target.h"

namespace {

// The fixture starts an agent process, opens a connection to it and makes a debug target with
// RS_uDbg_InitLib; tests then check status codes and outputs of the client calls. The order is
// fixed: open, InitLib, other target calls, then DeleLib or close. Breakpoint hits arrive while
// the test thread sleeps, so on_hit leaves them in these atomics and wait_hits polls the count.
// The connection, the call time-out and the counter are process-wide, which is why the fixture
// resets or closes them around each test.
std::atomic<int> g_hits{0};
// The latest hit's id, engine, context and user value, in that order; a further hit overwrites
// them.
std::atomic<uint32_t> g_hit_args[4];

// Stores the arguments before raising the count, so a test that has seen the new count also reads
// that hit's arguments.
int on_hit(uint16_t id, uint8_t e, uint8_t c, uint32_t usr)
{
    g_hit_args[0] = id, g_hit_args[1] = e, g_hit_args[2] = c, g_hit_args[3] = usr;
    g_hits++;
    return 0;
}

// Polls every 10 ms, for about 5 s at most. The count runs from SetUp, not from the previous call,
// and more than n hits also pass, so tests compare g_hits where the exact number matters.
bool wait_hits(int n)
{
    for (int i = 0; i < 500 && g_hits.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_hits.load() >= n;
}

// h_ is null when there is nothing to close. A test that closes the connection itself must set h_
// back to null, or TearDown would close it a second time.
class RpcClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE(testutil::rpcbind_running()) << "rpcbind is not running (scripts/test.sh starts it)";
        g_hits = 0;
        // Some tests lower this process-wide limit to 1 s; it is set again here so the next test
        // does not inherit it.
        dbglink::rpc_set_call_timeout(15);
    }
    void TearDown() override
    {
        if (h_)
            Close_EtherNet_Connection(h_);
    }
    // Starts the agent first, because opening needs it registered. The arguments go to the agent,
    // for example to keep it silent on chosen procedures. No target exists yet; that takes
    // InitLib.
    void connect(const std::vector<std::string>& agent_args = {})
    {
        ASSERT_TRUE(agent_.start(agent_args));
        ASSERT_EQ(Open_EtherNet_Connection("localhost", &h_), 0);
        ASSERT_NE(h_, nullptr);
    }
    // The usual start: a connection and a target without a table of free control store.
    void init()
    {
        connect();
        ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    }

    // Members are destroyed after TearDown, so the agent object still exists while the connection
    // is being closed.
    testutil::AgentProcess agent_;
    udbg_handle_t h_ = nullptr;
};

TEST_F(RpcClient, MicrostoreReadWriteAndFillPattern)
{
    init();
    uint32_t w = 0;
    // Reads take an engine number, writes take an engine mask: engine 0 here is mask 1 in the call
    // below.
    ASSERT_EQ(RS_uDbg_GetUword(h_, 0, 1023, &w), 0);
    EXPECT_EQ(w, 0xE00C0004u);
    ASSERT_EQ(RS_uDbg_SetUword(h_, 1, 1023, 0xCAFECAFE), 0);
    ASSERT_EQ(RS_uDbg_GetUword(h_, 0, 1023, &w), 0);
    EXPECT_EQ(w, 0xCAFECAFEu);
    // A mask writes every engine it names.
    ASSERT_EQ(RS_uDbg_SetUword(h_, 0x28, 7, 0x12345678), 0);
    // Mask 0x28 has bits 3 and 5 set.
    for (uint32_t e : {3u, 5u}) {
        ASSERT_EQ(RS_uDbg_GetUword(h_, e, 7, &w), 0);
        EXPECT_EQ(w, 0x12345678u);
    }
    // Engine 4 lies between the two and must keep the fill pattern: the mask is not a range.
    ASSERT_EQ(RS_uDbg_GetUword(h_, 4, 7, &w), 0);
    EXPECT_EQ(w, 0xE00C0004u);

    std::vector<uint32_t> out(30), in(30);
    // Every word differs (word 2 is 0x02020202), so a lost or shifted word would show in the
    // comparison.
    for (uint32_t i = 0; i < 30; ++i)
        in[i] = i * 0x01010101u;
    ASSERT_EQ(RS_uDbg_SetNumUword(h_, 1, 100, 30, in.data()), 0);
    ASSERT_EQ(RS_uDbg_GetNumUword(h_, 0, 100, 30, out.data()), 0);
    EXPECT_EQ(out, in);
    // Out of the store: the agent's status comes through unchanged.
    EXPECT_EQ(RS_uDbg_GetNumUword(h_, 0, 2040, 30, out.data()), UDBG_ERR_ADDRESS);
}

TEST_F(RpcClient, RegistersTransferRegistersCsrsAndMemory)
{
    init();
    const uint32_t four[4] = {0, 1, 2, 0xFFFFFFFF};
    uint32_t got[4] = {};
    // Engine 0, context 0, bank 1, starting at register 2.
    ASSERT_EQ(RS_uDbg_PutRelGPR(h_, 0, 0, 1, 2, four, 4), 0);
    ASSERT_EQ(RS_uDbg_GetRelGPR(h_, 0, 0, 1, 2, got, 4), 0);
    EXPECT_EQ(std::vector<uint32_t>(got, got + 4), std::vector<uint32_t>(four, four + 4));
    // The other bank and another context are untouched.
    ASSERT_EQ(RS_uDbg_GetRelGPR(h_, 0, 0, 0, 2, got, 1), 0);
    EXPECT_EQ(got[0], 0u);
    ASSERT_EQ(RS_uDbg_GetRelGPR(h_, 0, 1, 1, 2, got, 1), 0);
    EXPECT_EQ(got[0], 0u);

    // The four transfer-register kinds are four separate files.
    using Put = int32_t (*)(udbg_handle_t, uint32_t, uint32_t, uint32_t, const uint32_t*, uint32_t);
    using Get = int32_t (*)(udbg_handle_t, uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t);
    const struct {
        Put put;
        Get get;
        uint32_t value;
    } kinds[] = {{RS_uDbg_PutRelSRAM_WrXfer, RS_uDbg_GetRelSRAM_WrXfer, 0xCAFECAFE},
                 {RS_uDbg_PutRelSRAM_RdXfer, RS_uDbg_GetRelSRAM_RdXfer, 0xABCDABCD},
                 {RS_uDbg_PutRelSDRAM_WrXfer, RS_uDbg_GetRelSDRAM_WrXfer, 0x11112222},
                 {RS_uDbg_PutRelSDRAM_RdXfer, RS_uDbg_GetRelSDRAM_RdXfer, 0x33334444}};
    // All four are written before any is read. If two kinds shared storage, a later write would
    // spoil an earlier value, which write-then-read pairs would miss.
    for (const auto& k : kinds)
        ASSERT_EQ(k.put(h_, 2, 1, 5, &k.value, 1), 0);
    for (const auto& k : kinds) {
        uint32_t v = 0;
        ASSERT_EQ(k.get(h_, 2, 1, 5, &v, 1), 0);
        EXPECT_EQ(v, k.value);
    }

    uint32_t csr = 1;
    ASSERT_EQ(RS_uDbg_SetCSR(h_, 0xB0000044, 88), 0);
    ASSERT_EQ(RS_uDbg_GetCSR(h_, 0xB0000044, &csr), 0);
    EXPECT_EQ(csr, 88u);

    const uint32_t m64[4] = {0xA00, 0x3000, 7, 8};
    uint32_t r64[4] = {};
    // The count is in 64-bit units: 2 covers the four words of m64.
    ASSERT_EQ(RS_uDbg_WriteMem64(h_, 0xC0000000, m64, 2), 0);
    ASSERT_EQ(RS_uDbg_ReadMem64(h_, 0xC0000000, r64, 2), 0);
    EXPECT_EQ(std::vector<uint32_t>(r64, r64 + 4), std::vector<uint32_t>(m64, m64 + 4));
    uint32_t r32[3] = {9, 9, 9};
    // Starting 4 bytes in skips the first word, so the result is 0x3000, 7, 8. This fixes the word
    // order within a 64-bit unit: the first array word sits at the lower address.
    ASSERT_EQ(RS_uDbg_ReadMem32(h_, 0xC0000004, r32, 3), 0);
    EXPECT_EQ(r32[0], 0x3000u);
    EXPECT_EQ(r32[1], 7u);
    EXPECT_EQ(r32[2], 8u);
    // A request for no words still goes out and copies nothing.
    uint32_t untouched = 0x5A5A;
    EXPECT_EQ(RS_uDbg_ReadMem32(h_, 0x10000000, &untouched, 0), 0);
    EXPECT_EQ(untouched, 0x5A5Au);

    uint32_t s[5] = {};
    ASSERT_EQ(RS_uDbg_GetSysMemSize(h_, &s[0], &s[1], &s[2], &s[3], &s[4]), 0);
    // 64 MiB, that is 67108864 bytes; the next value is 8 MiB.
    EXPECT_EQ(s[2], 64u << 20);
    EXPECT_EQ(s[3], 8u << 20);
}

TEST_F(RpcClient, RunControlProgramCountersAndRunningRefusals)
{
    init();
    // Both selectors are masks: 2 is engine 1 and 1 is context 0. The read below takes plain
    // numbers for the same pair.
    ASSERT_EQ(RS_uDbg_SetUthreadsPC(h_, 2, 1, 8), 0);
    uint32_t pc = 0, pcs[4] = {};
    ASSERT_EQ(RS_uDbg_GetUthreadPC(h_, 1, 0, &pc), 0);
    EXPECT_EQ(pc, 8u);
    // One counter per context, contexts 0 to 3, for engine number 1.
    ASSERT_EQ(RS_uDbg_SetUengPCs(h_, 1, 2, 3, 4, 5), 0);
    ASSERT_EQ(RS_uDbg_GetUengPCs(h_, 1, pcs), 0);
    EXPECT_EQ(std::vector<uint32_t>(pcs, pcs + 4), (std::vector<uint32_t>{2, 3, 4, 5}));

    EXPECT_EQ(RS_uDbg_IsUengActive(h_, 2), 0);
    ASSERT_EQ(RS_uDbg_StartUeng(h_, 0x3F), 0);
    // The active status is the answer for a running engine here, not a failure of the call.
    EXPECT_EQ(RS_uDbg_IsUengActive(h_, 2), UDBG_ERR_UENG_ACTIVE);
    // Returns the running engines among those asked about: 0x06 asks for engines 1 and 2.
    EXPECT_EQ(RS_uDbg_GetActiveUengs(h_, 0x06), 0x06);
    // A running engine refuses what needs it paused; the outputs stay.
    uint32_t w = 0x77;
    EXPECT_EQ(RS_uDbg_GetUword(h_, 1, 0, &w), UDBG_ERR_UENG_ACTIVE);
    EXPECT_EQ(w, 0x77u);
    EXPECT_EQ(RS_uDbg_SetUthreadsPC(h_, 2, 1, 3), UDBG_ERR_UENG_ACTIVE);
    EXPECT_EQ(RS_uDbg_GetRelGPR(h_, 1, 0, 0, 0, &w, 1), UDBG_ERR_UENG_ACTIVE);
    // Mask 2 pauses engine 1, so of mask 0x06 just engine 2 (0x04) is left running.
    ASSERT_EQ(RS_uDbg_PauseUeng(h_, 2, 1200), 0);
    EXPECT_EQ(RS_uDbg_GetActiveUengs(h_, 0x06), 0x04);
    ASSERT_EQ(RS_uDbg_ResumeUeng(h_, 2), 0);
    EXPECT_EQ(RS_uDbg_GetActiveUengs(h_, 0x3F), 0x3F);

    udbg_ueng_status st{};
    ASSERT_EQ(RS_uDbg_GetUengStatus(h_, 1, &st), 0);
    EXPECT_EQ(st.state & 1, 1);
    // One enable bit for each of the four contexts.
    EXPECT_EQ(st.enables, 0x0F);
    EXPECT_EQ(st.breakId, 0xFF);  // travels sign-extended, arrives whole

    ASSERT_EQ(RS_CNTL_Pause(h_, 0x3F, 0, 5000), 0);
    EXPECT_EQ(RS_uDbg_GetActiveUengs(h_, 0x3F), 0);
    uint32_t io = 0x3;
    // io is both input and output: the engine mask goes in and an answer word replaces it.
    ASSERT_EQ(RS_uDbg_HopUeng(h_, &io, 1), 0);
    EXPECT_EQ(io, 0x3u);  // the agent's first answer word comes back
    ASSERT_EQ(RS_uDbg_GetUengPCs(h_, 1, pcs), 0);
    // Context 0 of engine 1 was set to 2 above, so one hop takes it to 3.
    EXPECT_EQ(pcs[0], 3u);
    ASSERT_EQ(RS_CNTL_Start(h_, 1, 0), 0);
    ASSERT_EQ(RS_CNTL_Resume(h_, 2, 0), 0);
    // Start brought back engine 0 and Resume engine 1, hence mask 0x03.
    EXPECT_EQ(RS_uDbg_GetActiveUengs(h_, 0x3F), 0x03);
    ASSERT_EQ(RS_CNTL_Reset(h_, 0x3F, 0, 0), 0);
    EXPECT_EQ(RS_uDbg_GetActiveUengs(h_, 0x3F), 0);
    ASSERT_EQ(RS_uDbg_ResetUeng(h_, 0x3F, 0), 0);
    ASSERT_EQ(RS_uDbg_ClrResetUeng(h_, 0x3F), 0);
    io = 4;
    ASSERT_EQ(RS_CNTL_Hop(h_, &io, 2, 0), 0);
    EXPECT_EQ(io, 4u);

    const uint32_t fifo[4] = {1, 2, 3, 4};
    uint32_t rx[4] = {9, 9, 9, 9};
    EXPECT_EQ(RS_uDbg_WriteFIFO_Tx(h_, 1, 2, fifo, 2, 0), 0);
    EXPECT_EQ(RS_uDbg_ReadFIFO_Rx(h_, 1, 2, rx, 2), 0);
    // rx was preset to 9, so a 0 in the last word shows that a count of 2 fills four 32-bit words.
    EXPECT_EQ(rx[3], 0u);
}

TEST_F(RpcClient, FreeControlStoreTableAndImageLoad)
{
    // Connects without init, because this test passes its own table to InitLib.
    connect();
    udbg_free_ustore t{};
    for (int e = 0; e < 6; ++e) {
        // Rows hold start and length in pairs, one column per engine. The regions are words 900 to
        // 1023 and 1924 to 2047, the second ending exactly at 2048.
        t.row[0][e] = 900, t.row[1][e] = 124;
        t.row[2][e] = 1924, t.row[3][e] = 124;
    }
    ASSERT_EQ(RS_uDbg_InitLib(h_, &t), 0);
    // Update fills the defined free region with the unused-word pattern.
    ASSERT_EQ(RS_uDbg_SetUword(h_, 1, 1930, 0x1234), 0);
    ASSERT_EQ(RS_uDbg_UpdateFreeUstore(h_, 1), 0);
    uint32_t w = 0;
    // Word 1930 lies inside the second region, so its 0x1234 must have been overwritten by the
    // fill.
    ASSERT_EQ(RS_uDbg_GetUword(h_, 0, 1930, &w), 0);
    EXPECT_EQ(w, 0xE00C0004u);
    // A region past the store: the DefineFreeUstore status comes through.
    EXPECT_EQ(RS_uDbg_DefineFreeUstore(h_, 1, 2000, 100), UDBG_ERR_ADDRESS);

    // An image is checked by the agent: a damaged one is refused.
    std::vector<uint8_t> bad(64, 0xFF);
    EXPECT_EQ(RS_CNTL_InitUof(h_, bad.data(), static_cast<uint32_t>(bad.size())), 0x8201);
}

TEST_F(RpcClient, BreakpointsSetListHitAndClear)
{
    init();
    udbg_breakpoint bp{};
    bp.callback = on_hit;
    // usrData is carried through to on_hit unchanged. uEng is an engine number, while ctxMask 15
    // names all four contexts.
    bp.uEng = 2, bp.ctxMask = 15, bp.uAddr = 13, bp.usrData = 88, bp.onCtxMask = 1, bp.uEngMask = 0x3F;
    ASSERT_EQ(RS_uDbg_SetBreakpoint(h_, &bp), 0);
    // SetBreakpoint writes the assigned id into the structure; later hits and the clear call refer
    // to it.
    uint16_t first = bp.id;
    udbg_breakpoint dup = bp;
    // The same engine and address a second time is refused.
    EXPECT_EQ(RS_uDbg_SetBreakpoint(h_, &dup), UDBG_ERR_BP_EXISTS);
    udbg_breakpoint other = bp;
    other.uEng = 3, other.uAddr = 5;
    ASSERT_EQ(RS_uDbg_SetBreakpoint(h_, &other), 0);
    EXPECT_NE(other.id, first);

    udbg_breakpoint_list list{};
    ASSERT_EQ(RS_uDbg_ShowBreakpoints(h_, 0x3F, &list), 0);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.list[0].uAddr, 13);
    EXPECT_EQ(list.list[0].uEng, 2);
    EXPECT_EQ(list.list[0].ctxMask, 15);
    // Mask 0x08 is engine 3, so the breakpoint on engine 2 is left out.
    ASSERT_EQ(RS_uDbg_ShowBreakpoints(h_, 0x08, &list), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.list[0].uEng, 3);

    // Context 0 of engine 2 parked on the breakpoint: running it hits.
    ASSERT_EQ(RS_uDbg_SetUthreadsPC(h_, 0x04, 0x1, 13), 0);
    // The breakpoint, not the test, must stop the engine here.
    ASSERT_EQ(RS_uDbg_StartUeng(h_, 0x04), 0);
    ASSERT_TRUE(wait_hits(1));
    EXPECT_EQ(g_hit_args[0].load(), first);
    EXPECT_EQ(g_hit_args[1].load(), 2u);
    EXPECT_EQ(g_hit_args[2].load(), 0u);
    EXPECT_EQ(g_hit_args[3].load(), 88u);
    EXPECT_EQ(RS_uDbg_IsUengActive(h_, 0x04), 0);  // stopped at the breakpoint

    // The id is stored unsigned but the clear call takes a signed 16-bit value.
    ASSERT_EQ(RS_uDbg_ClearBreakpoint(h_, static_cast<int16_t>(first)), 0);
    ASSERT_EQ(RS_uDbg_ResumeUeng(h_, 0x04), 0);
    // With the breakpoint gone, the engine resumes from the same address and keeps running.
    EXPECT_EQ(RS_uDbg_IsUengActive(h_, 0x04), UDBG_ERR_UENG_ACTIVE);
    ASSERT_EQ(RS_uDbg_PauseUeng(h_, 0x3F, 0), 0);
    ASSERT_EQ(RS_uDbg_ClearAllBreakpoints(h_, 0x3F), 0);
    ASSERT_EQ(RS_uDbg_ShowBreakpoints(h_, 0x3F, &list), 0);
    EXPECT_EQ(list.count, 0);
    // Leaves time for a stray second hit to arrive before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_hits.load(), 1);
}

TEST_F(RpcClient, ConnectionRules)
{
    connect();
    // A non-null start value shows that a failed open sets the handle to null.
    udbg_handle_t second = reinterpret_cast<udbg_handle_t>(1);
    // One connection at a time: a second open fails while the first exists, and the first keeps
    // working.
    EXPECT_EQ(Open_EtherNet_Connection("localhost", &second), UDBG_ERR_CONNECTION);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(Open_PCI_Connection("3", &second), UDBG_ERR_CONNECTION);
    EXPECT_EQ(second, nullptr);

    uint32_t w = 0;
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_HANDLE);  // before InitLib
    EXPECT_EQ(RS_uDbg_DeleLib(h_), UDBG_ERR_HANDLE);
    EXPECT_EQ(RS_uDbg_GetUword(nullptr, 0, 0, &w), UDBG_ERR_HANDLE);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    // One target per connection as well; the refused call leaves the existing target intact.
    EXPECT_EQ(RS_uDbg_InitLib(h_, nullptr), UDBG_ERR_HANDLE);
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), 0);  // the first target still works
    // A non-null pointer that no open call returned is refused like a null one.
    int bogus = 0;
    EXPECT_EQ(RS_uDbg_GetUword(&bogus, 0, 0, &w), UDBG_ERR_HANDLE);

    // After DeleLib the same connection opens a new debug context.
    ASSERT_EQ(RS_uDbg_DeleLib(h_), 0);
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_HANDLE);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), 0);

    // Keeps the old value to check that a second close of the same handle is refused.
    udbg_handle_t closed = h_;
    ASSERT_EQ(Close_EtherNet_Connection(h_), 0);
    h_ = nullptr;
    EXPECT_EQ(Close_EtherNet_Connection(closed), UDBG_ERR_CONNECTION);
    EXPECT_EQ(Close_Rtos_Connection(nullptr), UDBG_ERR_CONNECTION);
}

TEST_F(RpcClient, RefusedWhenNoAgentIsRegistered)
{
    // No agent running: rpcbind has no program 1691.
    testing::internal::CaptureStderr();
    udbg_handle_t h = reinterpret_cast<udbg_handle_t>(1);
    EXPECT_EQ(Open_EtherNet_Connection("localhost", &h), UDBG_ERR_CONNECTION);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    // Finding the text at position 0 checks that the message begins with the host name; the rest
    // is left open.
    EXPECT_EQ(err.rfind("localhost: ", 0), 0u) << err;
    // The failed open leaves no connection behind.
    ASSERT_TRUE(agent_.start({}));
    EXPECT_EQ(Open_EtherNet_Connection("localhost", &h_), 0);
}

TEST_F(RpcClient, AgentThatDoesNotAnswer)
{
    // The numbers are procedures the agent leaves unanswered. The calls that time out below are
    // GetUword, GetCSR and SetCSR.
    connect({"--no-answer", "13", "--no-answer", "25", "--no-answer", "26"});
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    // Short waits only for the calls that get no answer: a loaded machine may
    // take more than a second over the ones that do.
    dbglink::rpc_set_call_timeout(1);
    // A marker: a call that times out must leave its output alone.
    uint32_t w = 0x5A;
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_NO_ANSWER);
    EXPECT_EQ(w, 0x5Au);
    // A missing answer is a failure for the CSR calls too.
    EXPECT_EQ(RS_uDbg_GetCSR(h_, 0xB0000044, &w), UDBG_ERR_NO_ANSWER);
    EXPECT_EQ(w, 0x5Au);
    EXPECT_EQ(RS_uDbg_SetCSR(h_, 0xB0000044, 1), UDBG_ERR_NO_ANSWER);
    // The connection stays usable, and late answers do not confuse it.
    dbglink::rpc_set_call_timeout(15);
    uint32_t pcs[4] = {9, 9, 9, 9};
    EXPECT_EQ(RS_uDbg_GetUengPCs(h_, 0, pcs), 0);
    // A late answer taken for this one would show as a wrong status or value.
    EXPECT_EQ(pcs[0], 0u);
}

TEST_F(RpcClient, OpenRequestWithoutAnswerFailsInitialisation)
{
    // Lowered before InitLib, because the open request is what goes unanswered.
    dbglink::rpc_set_call_timeout(1);
    connect({"--no-answer", "1"});
    // InitLib reports its own status, not the no-answer status of the request inside it.
    EXPECT_EQ(RS_uDbg_InitLib(h_, nullptr), UDBG_ERR_INIT);
    uint32_t w = 0;
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_HANDLE);  // no target was kept
}

TEST_F(RpcClient, AgentGoneMidSession)
{
    init();
    uint32_t w = 0;
    ASSERT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), 0);
    agent_.kill_now();
    w = 0x42;
    // A dead agent gives the same status as a silent one, and the output again keeps its value.
    EXPECT_EQ(RS_uDbg_GetUword(h_, 0, 0, &w), UDBG_ERR_NO_ANSWER);
    EXPECT_EQ(w, 0x42u);
    EXPECT_EQ(RS_uDbg_StartUeng(h_, 1), UDBG_ERR_NO_ANSWER);
    // Closing works without the agent and frees the single connection for the tests that follow.
    EXPECT_EQ(Close_EtherNet_Connection(h_), 0);
    h_ = nullptr;
}

// Returns what the command wrote to stdout, or an empty string if it could not be started. The
// exit status is dropped, and stderr is included just when the command redirects it.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

// Asks the local port mapper for program 1692, version 1, over TCP. Zero means not registered;
// otherwise the port is in host byte order.
unsigned short callback_port()
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&local, 1692, 1, IPPROTO_TCP);
}

TEST_F(RpcClient, CallbackServiceIsRegisteredWhileATargetExists)
{
    init();
    // rpcinfo often lives in /usr/sbin, which a plain user's PATH may lack. Its errors are merged
    // in so that a failure shows them.
    std::string out = run("PATH=\"$PATH:/usr/sbin\" rpcinfo -t localhost 1692 1 2>&1");
    EXPECT_NE(out.find("program 1692 version 1 ready and waiting"), std::string::npos) << out;
    // Closing takes the registration away; a new target makes it again.
    ASSERT_EQ(Close_EtherNet_Connection(h_), 0);
    h_ = nullptr;
    EXPECT_EQ(callback_port(), 0);
    ASSERT_EQ(Open_EtherNet_Connection("localhost", &h_), 0);
    ASSERT_EQ(RS_uDbg_InitLib(h_, nullptr), 0);
    EXPECT_NE(callback_port(), 0);
    // DeleLib alone is enough to unregister, even with the connection still open.
    ASSERT_EQ(RS_uDbg_DeleLib(h_), 0);
    EXPECT_EQ(callback_port(), 0);
}

// A program that ends with its target still there leaves no registration
// behind either.
TEST_F(RpcClient, CallbackServiceIsUnregisteredAtExit)
{
    ASSERT_TRUE(agent_.start({}));
    const pid_t child = fork();
    if (child == 0) {
        udbg_handle_t h = nullptr;
        // The child also checks its own registration; without that, finding none afterwards would
        // prove nothing.
        const bool made = Open_EtherNet_Connection("localhost", &h) == 0 &&
                          RS_uDbg_InitLib(h, nullptr) == 0 && callback_port() != 0;
        // std::exit runs the exit handlers and static destructors, which _exit would skip. It does
        // not destroy the fixture, so the child's copy of agent_ is not torn down.
        std::exit(made ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // The child must have ended before the port mapper is asked, or its registration could still
    // be there legitimately.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child made no target";
    EXPECT_EQ(callback_port(), 0);
}

// A client of the call-back program, its socket bound to a chosen source
// address.
CLIENT* callback_client(const char* source)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Zero is the same in both byte orders, so the test below still recognises a missing
    // registration.
    local.sin_port = htons(static_cast<uint16_t>(pmap_getport(&local, 1692, 1, IPPROTO_TCP)));
    if (local.sin_port == 0)
        return nullptr;
    sockaddr_in server = local;
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source, &src.sin_addr);
    // Binding before connecting fixes the source address the service sees. The port is left 0 for
    // the system to choose, and on Linux any 127.x.x.x address can be bound this way.
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return nullptr;
    }
    netbuf nb{sizeof server, sizeof server, &server};
    CLIENT* c = clnt_vc_create(fd, &nb, 1692, 1, 0, 0);
    // The socket was made here, so the client would not close it by itself; this setting makes
    // clnt_destroy do so.
    if (c)
        clnt_control(c, CLSET_FD_CLOSE, nullptr);
    return c;
}

// The call-back's arguments as four 32-bit words. encode_hit sends them in this order, the order
// of on_hit's parameters.
struct Hit_args {
    u_int id, e, c, usr;
};
// Stops at the first field that cannot be encoded and reports false.
bool_t encode_hit(XDR* x, void* p)
{
    auto* h = static_cast<Hit_args*>(p);
    return xdr_u_int(x, &h->id) && xdr_u_int(x, &h->e) && xdr_u_int(x, &h->c) && xdr_u_int(x, &h->usr);
}
// Sends one word where the service reads four, to make its decoding fail.
bool_t encode_short(XDR* x, void* p)
{
    return xdr_u_int(x, static_cast<u_int*>(p));
}
// The library's routine type has a different signature, so a plain function needs this cast.
xdrproc_t as_proc(bool_t (*f)(XDR*, void*))
{
    return reinterpret_cast<xdrproc_t>(f);
}
xdrproc_t void_proc()
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
}

TEST_F(RpcClient, CallbackServiceAnswersAndAcceptsOnlyTheAgent)
{
    init();
    udbg_breakpoint bp{};
    bp.callback = on_hit;
    // No engine is started in this test; the breakpoint is there so that hits sent by hand carry
    // an id that leads to on_hit.
    bp.uEng = 1, bp.uAddr = 3, bp.onCtxMask = 1;
    ASSERT_EQ(RS_uDbg_SetBreakpoint(h_, &bp), 0);

    CLIENT* c = callback_client("127.0.0.1");
    ASSERT_NE(c, nullptr);
    timeval tv{5, 0};
    // Procedure 0 does no work, so its success shows the service is reachable and answering.
    EXPECT_EQ(clnt_call(c, 0, void_proc(), nullptr, void_proc(), nullptr, tv), RPC_SUCCESS);
    EXPECT_EQ(clnt_call(c, 5, void_proc(), nullptr, void_proc(), nullptr, tv), RPC_PROCUNAVAIL);
    u_int one = 7;
    EXPECT_EQ(clnt_call(c, 1, as_proc(encode_short), reinterpret_cast<char*>(&one), void_proc(), nullptr, tv),
              RPC_CANTDECODEARGS);
    // Arguments that fail to decode must not reach on_hit.
    EXPECT_EQ(g_hits.load(), 0);
    // A well-formed hit from the agent's host is delivered; no reply comes.
    Hit_args hit{bp.id, 1, 2, 4660};
    // With a zero time-out clnt_call sends the request and returns without waiting for a reply.
    timeval zero{0, 0};
    clnt_call(c, 1, as_proc(encode_hit), reinterpret_cast<char*>(&hit), void_proc(), nullptr, zero);
    ASSERT_TRUE(wait_hits(1));
    // The value comes from the message: the breakpoint's own usrData is 0 here.
    EXPECT_EQ(g_hit_args[3].load(), 4660u);
    timeval short_wait{1, 0};
    EXPECT_EQ(
        clnt_call(c, 1, as_proc(encode_hit), reinterpret_cast<char*>(&hit), void_proc(), nullptr, short_wait),
        RPC_TIMEDOUT);  // never answered
    clnt_destroy(c);
    // The timed-out call was delivered too; a missing reply says nothing about delivery.
    ASSERT_TRUE(wait_hits(2));

    // From an address that is not the agent's: not delivered.
    c = callback_client("127.0.0.2");
    ASSERT_NE(c, nullptr);
    clnt_call(c, 1, as_proc(encode_hit), reinterpret_cast<char*>(&hit), void_proc(), nullptr, zero);
    // This answer on the same connection shows that the address can reach the service, so the hit
    // was dropped, not lost on the way.
    EXPECT_EQ(clnt_call(c, 0, void_proc(), nullptr, void_proc(), nullptr, tv), RPC_SUCCESS);
    clnt_destroy(c);
    // Gives a wrongly accepted hit time to be counted before the check that the total is still 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_hits.load(), 2);
}

}  // namespace
