// The debug library on the simulated chip: a breakpoint patch stops the
// threads program of examples/e2e at the patched word, its context's PC
// reads as that word, clearing it restores the word and the program runs
// on to its results; refusals while an engine runs; the handle table; the
// memory and register functions; and, without a chip, the patch words and
// the free-store allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/variants/harness_fixture.h"
#include "variants/debug_lib.h"

namespace {

using namespace harness_test;
using namespace debug_lib;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new Simulator_environment);

std::atomic<int> hits{0};
std::atomic<int> hit_id{-1}, hit_engine{-1}, hit_context{-1};

void record_hit(int id, int engine, int context, int32_t)
{
    hit_id = id;
    hit_engine = engine;
    hit_context = context;
    ++hits;
}

class Debug_lib : public Harness_chip {
protected:
    static void SetUpTestSuite() { uof_ = build_example(scratch_dir() / "dbg", "e2e", "threads"); }
    static void TearDownTestSuite() { fs::remove_all(scratch_dir()); }
    void SetUp() override
    {
        Harness_chip::SetUp();
        ASSERT_FALSE(uof_.empty());
        debug_lib::reset_for_test();
        set_notice(record_hit);
        hits = 0;
        hit_id = hit_engine = hit_context = -1;
    }
    void TearDown() override
    {
        debug_lib::reset_for_test();
        set_notice(nullptr);
        Harness_chip::TearDown();
    }
    // The value a console expression gives.
    static int value(const std::string& expression)
    {
        {
            std::lock_guard<std::mutex> hold(output_lock());
            output().clear();
        }
        run("printf(\"=%d=\\n\", " + expression + ");");
        const std::string t = text();
        const size_t a = t.find('='), b = t.find('=', a + 1);
        EXPECT_NE(b, std::string::npos) << expression << t;
        return b == std::string::npos ? -9999 : std::stoi(t.substr(a + 1, b - a - 1));
    }
    // A handle, with the threads program loaded on microengine 0 (the
    // engines stopped by the handle's set-up).
    int load()
    {
        const int h = value("newDbg()");
        EXPECT_EQ(h, 0);
        EXPECT_EQ(value("UcLo_LoadObjFileTest(\"" + uof_ + "\", 0)"), 0);
        EXPECT_EQ(value("UcLo_WriteUImageAllTest(0)"), 0);
        return h;
    }
    static inline std::string uof_;
};

TEST_F(Debug_lib, BreakpointStopsAtThePatchedWordAndIsRestored)
{
    const int h = load();
    // loop# + 1 of the program: alu[t, fib, +, next].
    const int at = 17;
    ASSERT_EQ(value("getUword(0, 0, 17)"), 0);
    const int original = value("uWord(0)");
    ASSERT_EQ(value("startEngines(0, 1)"), 0);
    // The engine runs: no breakpoint may be set now.
    EXPECT_EQ(value("setBreak(0, 0, 0, 0, 17)"), E_RUNNING);
    ASSERT_EQ(value("pauseThreads(0, 1, 100, 0)"), 0);
    ASSERT_EQ(value("setBreak(0, 0, 0, 0, 17)"), 0) << text();
    ASSERT_EQ(value("getUword(0, 0, 17)"), 0);
    EXPECT_EQ(static_cast<uint32_t>(value("uWord(0)")), branch_to(48));  // into the first patch block
    ASSERT_EQ(value("resumeThreads(0, 1, 0)"), 0);
    ASSERT_TRUE(clock_until([] { return hits.load() > 0; })) << text();
    EXPECT_EQ(hit_id.load(), 0);
    EXPECT_EQ(hit_engine.load(), 0);
    EXPECT_EQ(hit_context.load(), 0);
    // Stopped, context 0 in the patch, which reads as the breakpoint's word.
    EXPECT_EQ(value("isUengActive(0, 1)"), 0x8106);
    ASSERT_EQ(value("getUthreadPC(0, 0, 0)"), 0);
    EXPECT_EQ(value("getPC(0)"), at);
    ASSERT_EQ(value("showBreak(0, 1)"), 0);
    run("listBreak(0);");
    EXPECT_TRUE(said("Breakpoint: id=0, uEng=0, activeCtxMask=0x0, uAddr=0x11\n")) << text();

    ASSERT_EQ(value("clrBreak(0)"), 0);
    ASSERT_EQ(value("getUword(0, 0, 17)"), 0);
    EXPECT_EQ(value("uWord(0)"), original);
    ASSERT_EQ(value("getUthreadPC(0, 0, 0)"), 0);
    EXPECT_EQ(value("getPC(0)"), at);
    // The program runs on to its results: context 0 sums 1..4, and F(4).
    ASSERT_EQ(value("cont(0)"), 0);
    run("go 3000");
    ASSERT_EQ(value("pauseThreads(0, 1, 100, 0)"), 0);
    ASSERT_EQ(value("getRelGpr(\"a\", 0, 0, 0, 0)"), 0);
    EXPECT_EQ(value("data32(0)"), 10);
    ASSERT_EQ(value("getRelGpr(\"B\", 0, 0, 0, 0)"), 0);
    EXPECT_EQ(value("data32(0)"), 3);
    EXPECT_EQ(hits.load(), 1);
    EXPECT_EQ(errors(), 0) << text();
    (void)h;
}

// A breakpoint for context 3 only (type 3): the other contexts pass it.
TEST_F(Debug_lib, BreakpointOfOneContext)
{
    load();
    ASSERT_EQ(value("setBreak(0, 0, 3, 3, 17)"), 0);
    EXPECT_EQ(value("setBreak(0, 0, 3, 3, 17)"), E_BREAKPOINT_THERE);
    ASSERT_EQ(value("startEngines(0, 1)"), 0);
    ASSERT_TRUE(clock_until([] { return hits.load() > 0; })) << text();
    EXPECT_EQ(hit_context.load(), 3);
    ASSERT_EQ(value("getUthreadPC(0, 0, 3)"), 0);
    EXPECT_EQ(value("getPC(0)"), 17);
    ASSERT_EQ(value("clrAllBreak(0, 1)"), 0);
    EXPECT_EQ(errors(), 0) << text();
}

TEST_F(Debug_lib, HandleTableAndMemory)
{
    for (int i = 0; i < HANDLES; ++i)
        EXPECT_EQ(value("newDbg()"), i);
    EXPECT_EQ(value("newDbg()"), -1);
    EXPECT_TRUE(said("Sorry, maximum debug objects exceeded\n"));
    EXPECT_EQ(value("getCSR(10, 0)"), -1);
    EXPECT_TRUE(said("Invalid debug handle\n"));
    // Each newDbg destroyed the handle before: the slots stay taken, and
    // only the last answers; the eleventh destroyed that one too.
    EXPECT_EQ(value("getCSR(0, 0x10000040)"), -1);
    EXPECT_EQ(value("getCSR(9, 0x10000040)"), -1);
    EXPECT_EQ(value("delDbg(9)"), 0);
    EXPECT_EQ(value("newDbg()"), 9);
    EXPECT_EQ(value("getCSR(9, 0x10000040)"), 0);

    // (A write is posted: the SRAM has it a few cycles after the bus.)
    EXPECT_EQ(value("AMBA_Read(0x10000040, 0x1234)"), 1);
    EXPECT_TRUE(clock_until([] { return sram(0x10) == 0x1234u; }));
    EXPECT_EQ(value("getMem64(9, 0x1004)"), E_NOT_ALIGNED);
    EXPECT_EQ(value("getMem64(9, 0)"), E_BAD_ARGUMENT);
    EXPECT_EQ(value("setMem64(9, 0x10000048, 0x11, 0x22)"), 0);
    EXPECT_TRUE(clock_until([] { return sram(0x12) == 0x22u && sram(0x13) == 0x11u; }));
    EXPECT_EQ(value("setCount(2)"), 0);
    EXPECT_EQ(value("getMem32(9, 0x10000040)"), 0);
    EXPECT_EQ(value("data32(0)"), 0x1234);
    EXPECT_EQ(value("setCount(1)"), 0);
    EXPECT_EQ(value("getMem64(9, 0x10000048)"), 0);
    EXPECT_EQ(value("getData64Lo(0)"), 0x22);
    EXPECT_EQ(value("getData64Hi(0)"), 0x11);
}

TEST_F(Debug_lib, RegistersOfAStoppedEngine)
{
    load();
    EXPECT_EQ(value("setRelGpr(\"b\", 0, 0, 2, 7, 0x5A5A)"), 0);
    EXPECT_EQ(value("getRelGpr(\"b\", 0, 0, 2, 7)"), 0);
    EXPECT_EQ(value("data32(0)"), 0x5A5A);
    EXPECT_EQ(value("setRelSramRdXfer(0, 0, 1, 4, 77)"), 0);
    EXPECT_EQ(value("getRelSramRdXfer(0, 0, 1, 4)"), 0);
    EXPECT_EQ(value("data32(0)"), 77);
    EXPECT_EQ(value("setRelSdramRdXfer(0, 0, 1, 2, 0x600D)"), 0) << text();
    EXPECT_EQ(value("getRelSdramRdXfer(0, 0, 1, 2)"), 0) << text();
    EXPECT_EQ(value("getData64Lo(0)"), 0x600D);
    EXPECT_EQ(static_cast<uint32_t>(value("getData64Hi(0)")), 0xCCCCCCCCu);
    EXPECT_EQ(value("getRelGpr(\"a\", 0, 6, 0, 0)"), E_BAD_ARGUMENT);
    EXPECT_EQ(errors(), 0) << text();
}

// A hop lets one context run to its next swap, then the engine stops; the
// contexts that did not run keep their place. The program has run to its
// end; every context is sent back to start# (where the sum starts again
// from its count n = 4 + context): the one that hops sums its first term,
// n, and stops at its first swap.
TEST_F(Debug_lib, HopRunsToTheNextSwap)
{
    load();
    ASSERT_EQ(value("startEngines(0, 1)"), 0);
    run("go 300");
    ASSERT_EQ(value("pauseThreads(0, 1, 100, 0)"), 0);
    const int start = 12;  // start# of the program
    ASSERT_EQ(value("setUthreadsPC(0, 1, 15, 12)"), 0);
    ASSERT_EQ(value("hopUeng(0, 1, 100)"), 0);
    EXPECT_EQ(value("isUengActive(0, 1)"), 0x8106);
    int hopped = -1, others = 0;
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(value("getUthreadPC(0, 0, " + std::to_string(c) + ")"), 0);
        const int pc = value("getPC(0)");
        if (pc == start) {
            ++others;
            continue;
        }
        EXPECT_EQ(hopped, -1) << "a second context ran";
        hopped = c;
        EXPECT_GT(pc, start);
        EXPECT_LT(pc, 24);  // in the loop, not in the hop patch
    }
    ASSERT_NE(hopped, -1);
    EXPECT_EQ(others, 3);
    ASSERT_EQ(value("getRelGpr(\"a\", 0, 0, " + std::to_string(hopped) + ", 0)"), 0);
    EXPECT_EQ(value("data32(0)"), 4 + hopped);
    EXPECT_EQ(value("hopUeng(0, 0, 100)"), E_BAD_ARGUMENT);
    EXPECT_EQ(errors(), 0) << text();
}

// The CNTL functions: the system object starts the engines, a pause
// stops them (and closes their message gate), a reset holds them.
TEST_F(Debug_lib, ControlFunctions)
{
    load();
    ASSERT_EQ(value("CNTLStart(0, 1)"), 0);
    EXPECT_EQ(value("isUengActive(0, 1)"), E_RUNNING);
    EXPECT_EQ(value("getActiveUengs(0, 63)"), 1);
    EXPECT_EQ(value("CNTLPause(0, 1)"), 0);
    run("go 100");
    EXPECT_EQ(value("isUengActive(0, 1)"), 0x8106);
    EXPECT_EQ(value("CNTLReset(0, 1)"), 0);
    EXPECT_TRUE(said("The Current debug handle = 0x")) << text();
    EXPECT_EQ(value("isUengActive(0, 1)"), 0x8109);
    EXPECT_EQ(value("setUengPCs(0, 0, 5)"), 0x8109);
    EXPECT_EQ(errors(), 0) << text();
}

// ---- without a chip ----

TEST(Debug_patch, ContextSkipsByTheMask)
{
    const uint32_t patch = 48, a = (patch + 10) << 7;
    struct Case {
        uint32_t mask;
        uint32_t w0, w1;
    };
    const Case cases[] = {
        {0x8, 0xDE000000, 0xF2000007u | 3u << 23 | a},                                // context 3 only
        {0x3, 0xF0000007u + 2 * 0x00800000u + a, 0xF0000007u + 3 * 0x00800000u + a},  // 2 and 3 skip
        {0xB, 0xDE000000, 0xF0000007u + 2 * 0x00800000u + a},                         // 2 skips
        {0xF, 0xDE000000, 0xDE000000},
    };
    for (const Case& c : cases) {
        uint32_t w[PATCH_WORDS];
        ASSERT_TRUE(breakpoint_patch(17, patch, 0x12345678, c.mask, w)) << c.mask;
        EXPECT_EQ(w[0], c.w0) << c.mask;
        EXPECT_EQ(w[1], c.w1) << c.mask;
        EXPECT_EQ(w[2], 0xE0100508u);
        EXPECT_EQ(w[6], 0xE1003C02u);
        EXPECT_EQ(w[7], 0xE00C0104u);
        EXPECT_EQ(w[10], 0x12345678u);
        EXPECT_EQ(w[13], 0xF8000007u | 18u << 7);
    }
    uint32_t w[PATCH_WORDS];
    EXPECT_FALSE(breakpoint_patch(17, patch, 0, 0, w));
    EXPECT_EQ(branch_to(0x5A3), 0xF8000007u | 0x5A3u << 7);  // above 1024: 11 bits
    EXPECT_EQ(branch_to(0x3A3), 0xF8000007u | 0x3A3u << 7);
}

TEST(Debug_patch, FreeStoreGivesBlocksRoundRobin)
{
    Ustore_allocator a(Free_ustore{48, 724, 0, 0}, PATCH_WORDS);
    EXPECT_EQ(a.blocks(0), 51);
    EXPECT_EQ(a.blocks(1), 0);
    EXPECT_EQ(a.allocate(0), 48);
    EXPECT_EQ(a.allocate(0), 62);
    a.release(48);
    EXPECT_EQ(a.allocate(0), 76);  // round robin goes on before it comes back
    for (int i = 3; i < 51; ++i)
        a.allocate(0);
    EXPECT_EQ(a.allocate(0), 48);
    EXPECT_EQ(a.allocate(0), -1);
    EXPECT_EQ(a.allocate(2), -1);
    Ustore_allocator b(Free_ustore{0, 0, 1024, 28}, PATCH_WORDS);
    EXPECT_EQ(b.allocate(1), -1);
    EXPECT_EQ(b.allocate(0), 1024);
    EXPECT_EQ(b.allocate(2), 1038);
}

}  // namespace
