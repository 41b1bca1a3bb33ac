// Microengine branches, aborts, context arbitration and thread signals.
#include <gtest/gtest.h>

#include "fbox_rig.h"

using namespace fbox_test;

namespace {

// Increments relative GPR A register r of the running context.
uint32_t inc_word(uint32_t r)
{
    return (r << 21) | (r << 12) | (1u << 7) | (1u << 5) | (1u << 4) | 14;
}

// A branch (or jump) at address 0 to 8; counting words at 1..7 and at the
// target; a self-loop at 9.
void load_branch_program(Rig& rig, uint32_t branch)
{
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load(0, branch);
    for (uint32_t r = 1; r <= 7; ++r)
        rig.load(static_cast<int>(r), inc_word(r));
    rig.load(8, inc_word(8));
    rig.load(9, branch_word(12, 0, 0, 0, 9));
}

// How many of the fall-through words 1..7 executed (each at most once).
int fall_through_executed(Rig& rig)
{
    int n = 0;
    for (uint32_t r = 1; r <= 7; ++r) {
        EXPECT_LE(rig.gpr_a(r), 1u) << r;
        n += static_cast<int>(rig.gpr_a(r));
    }
    return n;
}

// The words-lost table: a taken branch guessed not taken keeps as many of
// the words behind it as its defer count allows, by decision stage.
TEST(FboxBranch, WordsLostByDecisionStageAndDefer)
{
    struct Case {
        uint32_t stage, defer;
        int executed;
    } cases[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 0}, {0, 3, 0},  // p1
        {1, 0, 0}, {1, 1, 1}, {1, 2, 2},             // p2, guess wrong
        {2, 0, 0}, {2, 1, 1}, {2, 2, 2}, {2, 3, 3},  // p3, guess wrong
    };
    for (const Case& c : cases) {
        Rig rig;
        // Stage 0 branches always; the later ones on zero, which is set.
        const uint32_t mask = c.stage == 0 ? 12 : 0;
        load_branch_program(rig, branch_word(mask, c.stage, c.defer, 0, 8));
        rig.start();
        rig.f.ctl.cc_zero = 1;
        rig.cycle(20);
        EXPECT_EQ(fall_through_executed(rig), c.executed) << c.stage << "/" << c.defer;
        EXPECT_EQ(rig.gpr_a(8), 1u) << c.stage << "/" << c.defer;
        EXPECT_EQ(rig.take(), "");
    }
}

TEST(FboxBranch, CorrectGuessLosesNothing)
{
    for (uint32_t stage : {1u, 2u}) {
        // Not taken (zero clear), guessed not taken: straight on.
        Rig rig;
        load_branch_program(rig, branch_word(0, stage, 0, 0, 8));
        rig.load(8, NOP);
        rig.start();
        rig.cycle(20);
        EXPECT_EQ(fall_through_executed(rig), 7) << stage;
    }
    // Taken and guessed taken, decided in p3 with defer 1: the slot word
    // runs, then the target.
    Rig rig;
    load_branch_program(rig, branch_word(0, 2, 1, 1, 8));
    rig.start();
    rig.f.ctl.cc_zero = 1;
    rig.cycle(20);
    EXPECT_EQ(fall_through_executed(rig), 1);
    EXPECT_EQ(rig.gpr_a(8), 1u);
}

// Guessed taken but not taken: the target words fetched meanwhile and the
// defer slot are dropped, and the fall-through runs from its first word.
TEST(FboxBranch, WrongTakenGuessReturnsToTheFallThrough)
{
    Rig rig;
    load_branch_program(rig, branch_word(1, 2, 1, 1, 8));  // not zero: false
    rig.load(15, branch_word(12, 0, 0, 0, 15));
    rig.load(7, branch_word(12, 0, 0, 0, 15));
    rig.start();
    rig.f.ctl.cc_zero = 1;
    rig.cycle(30);
    for (uint32_t r = 1; r <= 6; ++r)
        EXPECT_EQ(rig.gpr_a(r), 1u) << r;
    EXPECT_EQ(rig.gpr_a(8), 0u);
}

TEST(FboxBranch, ComputedJumpLosesWordsByDefer)
{
    for (uint32_t defer = 0; defer < 4; ++defer) {
        Rig rig;
        // Jump to GPR A r0 of context 0 (zero) plus 8.
        load_branch_program(rig, jump_word(0x00, 8, defer));
        rig.start();
        rig.cycle(20);
        EXPECT_EQ(fall_through_executed(rig), static_cast<int>(defer)) << defer;
        EXPECT_EQ(rig.gpr_a(8), 1u) << defer;
    }
}

// A branch decided in p1 sees the codes that the word in p3 is producing.
TEST(FboxBranch, EarlyDecisionBypassesTheConditionCodes)
{
    Rig rig;
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.set_gpr_a(0, 5);
    rig.set_gpr_b(0, 5);
    rig.load(0, alu_word(0x0F, 0x00, 0x00, 8));  // 5 - 5: zero
    rig.load(1, NOP);
    rig.load(2, branch_word(0, 0, 0, 0, 8));  // on zero, decided in p1
    rig.load(3, inc_word(3));
    rig.load(8, inc_word(8));
    rig.load(9, branch_word(12, 0, 0, 0, 9));
    rig.start();
    rig.cycle(20);
    EXPECT_EQ(rig.gpr_a(8), 1u);
    EXPECT_EQ(rig.gpr_a(3), 0u);
}

TEST(FboxBranch, ContextMaskBranches)
{
    for (uint32_t mask : {8u, 9u}) {
        Rig rig;
        // Branch when the context is (8) or is not (9) context 0.
        load_branch_program(rig, branch_word(mask, 0, 0, 0, 8, 0));
        rig.start();
        rig.cycle(20);
        EXPECT_EQ(rig.gpr_a(1), mask == 8 ? 0u : 1u) << mask;
    }
}

TEST(FboxBranch, TestBranchDecisionTable)
{
    struct Case {
        uint32_t mask, z, n, c;
        bool taken;
    } cases[] = {{0, 1, 0, 0, true},  {0, 0, 0, 0, false}, {1, 0, 0, 0, true},  {2, 0, 1, 0, true},
                 {3, 0, 1, 0, false}, {4, 0, 0, 1, true},  {5, 0, 0, 1, false}, {6, 0, 0, 0, true},
                 {6, 1, 0, 0, false}, {6, 0, 1, 0, false}, {7, 0, 1, 0, true},  {7, 0, 0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(test_branch_decision(c.mask, c.z, c.n, c.c), c.taken) << c.mask;
    Rig rig;
    EXPECT_FALSE(test_branch_decision(10, 1, 1, 1));
    EXPECT_TRUE(rig.saw("Unexpected branch condition detected in test_branch_decision.\n"));
}

// A signal test is taken while the signal has not arrived; an arrived
// signal is consumed.
TEST(FboxBranch, ExtendedBranchOnTheSramSignal)
{
    for (bool pending : {true, false}) {
        Rig rig;
        load_branch_program(rig, ext_branch_word(0, 2, 0, 0, 8));
        rig.load(7, branch_word(12, 0, 0, 0, 7));
        rig.start();
        if (pending)
            rig.f.ctl.enabled_signals_0 = SIG_SELF | SIG_SRAM;
        rig.cycle(20);
        EXPECT_EQ(rig.gpr_a(8), pending ? 0u : 1u) << pending;
        EXPECT_EQ(rig.gpr_a(1), pending ? 1u : 0u) << pending;
        EXPECT_EQ(rig.f.ctl.enabled_signals_0, static_cast<uint32_t>(SIG_SELF)) << pending;
    }
}

// A signal test decided in p1 consumes the signal of the context whose word
// it is, not that of the (older) word in p3.
TEST(FboxBranch, EarlySignalTestUsesItsOwnContext)
{
    Rig rig;
    rig.start();
    Fbox_ctl& c = rig.f.ctl;
    c.p1_uword = ext_branch_word(0, 0, 0, 0, 8);
    c.p1_ctx = 1;
    c.p3_ctx = 2;
    c.enabled_signals_1 = SIG_SELF | SIG_SRAM;
    c.enabled_signals_2 = SIG_SELF | SIG_SRAM;
    fbox_decode_p1(rig.f);
    fbox_branch_and_abort_logic(rig.f);
    EXPECT_EQ(c.p1_select_branch, 0u);
    EXPECT_EQ(c.clr_sig_mask_1, static_cast<uint32_t>(SIG_SRAM));
    EXPECT_EQ(c.clr_sig_mask_2, 0u);
}

TEST(FboxBranch, ExtendedConditionsWithoutAModelReport)
{
    Rig rig;
    rig.start();
    struct Case {
        uint32_t type;
        const char* message;
    } cases[] = {{11, "GET_Q_AVAIL flag not yet implemented.\n"},
                 {12, "PUT_Q_AVAIL flag not yet implemented.\n"},
                 {15, "Parity error function not yet implemented.\n"},
                 {9, "Unexpected extended branch type detected in extended_branch_decision()\n"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(extended_branch_decision(rig.f, c.type, 0));
        EXPECT_TRUE(rig.saw(c.message)) << c.type;
    }
    // The FBI's conditions read idle (0) while it is not modelled.
    EXPECT_FALSE(extended_branch_decision(rig.f, 13, 0));
    EXPECT_FALSE(extended_branch_decision(rig.f, 14, 0));
}

// Contexts 0 and 2 ready, the search starting at 1: 2 is chosen and the
// next search starts at 3, with context 0 (in p1) recorded as the last.
TEST(FboxBranch, RoundRobinPicksTheFirstReadyFromTheStart)
{
    Rig rig;
    rig.start();
    Fbox_ctl& c = rig.f.ctl;
    c.thread_trigger_mask_0 = c.thread_trigger_mask_2 = SIG_SELF;
    c.enabled_signals_0 = c.enabled_signals_2 = SIG_SELF;
    c.ctx_arb_cntl_csr = 1;
    c.p1_ctx = 0;
    c.p1_piped_abort = 0;
    c.p1_enable_ctx_arb_in_p1 = 1;
    c.p1_wakeup_event = SIG_SELF;
    fbox_context_arbitration(rig.f);
    EXPECT_EQ(c.thread0_ready, static_cast<uint32_t>(SIG_SELF));
    EXPECT_EQ(c.thread1_ready, 0u);
    EXPECT_EQ(c.new_ctx, 2u);
    EXPECT_EQ(c.p1_select_new_ctx, 1u);
    EXPECT_EQ(c.ctx_arb_cntl_slave, 3u);
    EXPECT_EQ(c.clr_sig_mask_2, static_cast<uint32_t>(SIG_SELF));
    EXPECT_EQ(c.p0_abort, 1u);
    // A disabled context is never ready.
    c.ctx_enables_csr = 0xB;
    fbox_context_arbitration(rig.f);
    EXPECT_EQ(c.new_ctx, 0u);
}

// Four contexts on the same loop take turns in order 0, 1, 2, 3, 0 ...
TEST(FboxBranch, ContextsTakeTurnsInRoundRobinOrder)
{
    Rig rig;
    rig.load_fixture("loop.txt");
    rig.start();
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
    std::vector<uint32_t> order;
    for (int i = 0; i < 120; ++i) {
        rig.cycle();
        if (!rig.f.ctl.p1_abort && (order.empty() || order.back() != rig.f.ctl.p1_ctx))
            order.push_back(rig.f.ctl.p1_ctx);
    }
    ASSERT_GE(order.size(), 12u);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i % 4) << i;
    // Each context counts in its own register.
    const uint32_t r1 = rig.gpr_a(1);
    EXPECT_GE(r1, 3u);
    for (uint32_t ctx = 1; ctx < 4; ++ctx)
        EXPECT_LE(r1 - rig.gpr_a(ctx * 16 + 1), 1u) << ctx;
    EXPECT_GT(rig.f.stat.time_slice_thread2->samples(), 2);
    EXPECT_EQ(rig.take(), "");
}

// A context whose only wake-up event is SELF goes on when nobody else is
// ready, and one that waits for a signal sleeps until it arrives.
TEST(FboxBranch, SleepingContextWakesOnItsSignal)
{
    Rig rig;
    Delay* done_fbox = rig.line("sc.sram_sdone_fbox", 3, 7);
    Delay* done_ctx = rig.line("sc.sram_sdone_ctx", 2, 0);
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load(0, ctx_arb_word(SIG_SRAM));
    rig.load(1, inc_word(1));
    rig.load(2, branch_word(12, 0, 0, 0, 2));
    rig.start();
    rig.cycle(30);
    EXPECT_EQ(rig.gpr_a(1), 0u);
    EXPECT_EQ(rig.f.ctl.p2_retry_ctx_arb_in_p2, 1u);  // idle
    EXPECT_EQ(rig.f.ctl.thread_trigger_mask_0, static_cast<uint32_t>(SIG_SRAM));
    const int32_t idle_before = rig.f.stat.compute_cycles->bucket(12);
    EXPECT_GT(idle_before, 20);

    // The SRAM controller signals microengine 0, context 0.
    rig.begin_cycle();
    done_fbox->drive(0);
    done_ctx->drive(0);
    rig.end_cycle();
    EXPECT_EQ(rig.f.ctl.set_sig_mask_0, 0u);  // the line's output comes a cycle later
    rig.cycle();
    EXPECT_EQ(rig.f.ctl.set_sig_mask_0, static_cast<uint32_t>(SIG_SRAM));
    rig.cycle();
    EXPECT_EQ(rig.f.ctl.enabled_signals_0 & SIG_SRAM, 0u);  // pending from the second edge
    rig.cycle(10);
    EXPECT_EQ(rig.gpr_a(1), 1u);
    EXPECT_EQ(rig.f.ctl.enabled_signals_0, static_cast<uint32_t>(SIG_SELF));  // consumed
    EXPECT_EQ(rig.f.stat.time_slice_threads_idle->samples(), 1);
    EXPECT_EQ(rig.take(), "");
}

TEST(FboxBranch, SignalRaisedTwiceBeforeUseIsReported)
{
    Rig rig;
    Delay* done_fbox = rig.line("sc.sram_sdone_fbox", 3, 7);
    Delay* done_ctx = rig.line("sc.sram_sdone_ctx", 2, 0);
    Delay* dc_fbox = rig.line("dc.sdram_sdone_fbox", 3, 7);
    Delay* dc_ctx = rig.line("dc.sdram_sdone_ctx", 2, 0);
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load(0, branch_word(12, 0, 0, 0, 0));
    rig.start();
    auto signal = [&](Delay* f, Delay* c, uint32_t ctx) {
        rig.begin_cycle();
        f->drive(0);
        c->drive(ctx);
        rig.end_cycle();
        rig.cycle(3);
    };
    signal(done_fbox, done_ctx, 1);
    EXPECT_EQ(rig.take(), "");
    signal(done_fbox, done_ctx, 1);
    EXPECT_TRUE(rig.saw("The following thread1 signal(s) for f0 was set a second time before "
                        "being used the first time:  SRAM \n"));
    EXPECT_TRUE(rig.saw("ERROR"));
    EXPECT_EQ(rig.f.ctl.enabled_signals_1, static_cast<uint32_t>(SIG_SELF | SIG_SRAM));
    rig.take();
    // SDRAM: a warning, which the parameter silences.
    signal(dc_fbox, dc_ctx, 2);
    signal(dc_fbox, dc_ctx, 2);
    EXPECT_TRUE(rig.saw("WARNING"));
    EXPECT_TRUE(rig.saw("thread2 signal(s) for f0 was set a second time"));
    rig.take();
    sim_params.suppress_outstanding_sig_warn = 1;
    signal(dc_fbox, dc_ctx, 2);
    sim_params.suppress_outstanding_sig_warn = 0;
    EXPECT_EQ(rig.take(), "");
}

// A context line beyond 3 from a faulty unit cannot reach past the four
// contexts' signal words.
TEST(FboxBranch, ContextLineIsTakenModuloFour)
{
    Rig rig;
    Delay* done_fbox = rig.line("sc.sram_sdone_fbox", 3, 7);
    Delay* done_ctx = rig.line("sc.sram_sdone_ctx", 2, 0);
    rig.load(0, branch_word(12, 0, 0, 0, 0));
    rig.start();
    rig.begin_cycle();
    done_fbox->drive(0);
    done_ctx->drive(6);
    rig.end_cycle();
    rig.cycle();
    EXPECT_EQ(rig.f.ctl.set_sig_mask_2, static_cast<uint32_t>(SIG_SRAM));
}

// While reset is held every context is disabled and nothing fetched runs;
// afterwards the microengine idles until a context is enabled and ready,
// which then resumes at its saved address.
TEST(FboxBranch, ResetDisablesContextsAndTheEngineIdlesAfterIt)
{
    Rig rig;
    rig.load_fixture("loop.txt");
    rig.start();
    rig.cycle(10);
    const uint32_t count = rig.gpr_a(1);
    EXPECT_GT(count, 0u);
    rig.reset_level = 1;
    rig.cycle(3);
    EXPECT_EQ(rig.f.ctl.ctx_enables_csr, 0u);
    EXPECT_EQ(rig.f.ctl.p0_abort, 1u);
    EXPECT_EQ(rig.f.ctl.next_addr, rig.f.ctl.pc_ctx_0 & 0x3FF);
    rig.reset_level = 0;
    rig.cycle(20);
    EXPECT_EQ(rig.f.ctl.p2_retry_ctx_arb_in_p2, 1u);
    const uint32_t held = rig.gpr_a(1);
    EXPECT_LE(held - count, 2u);
    // Enable context 0 and let it wake on SELF (written from outside, as a
    // deposit writes: the engine looks at what it kept again).
    rig.f.ctl.ctx_enables_csr = 1;
    rig.f.ctl.thread_trigger_mask_0 = SIG_SELF;
    note_state_write();
    rig.cycle(20);
    EXPECT_GT(rig.gpr_a(1), held + 2);
}

// Both reference latches full: a reference word waits in p1 and the
// program counter holds; it goes on once a latch is free.
TEST(FboxBranch, ReferenceWordStallsWhileBothLatchesAreFull)
{
    Rig rig;
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    const uint32_t sram_read = 0xA0000008u;  // memory reference, SRAM
    rig.load(2, sram_read);
    rig.start();
    rig.f.ctl.ref_latch_ping_valid = rig.f.ctl.ref_latch_pong_valid = 1;
    rig.cycle(8);
    EXPECT_EQ(rig.f.ctl.p1_uword, sram_read);
    EXPECT_EQ(rig.f.ctl.p1_stall, 1u);
    EXPECT_EQ(rig.f.ctl.p1_abort, 1u);
    EXPECT_EQ(rig.f.art.p1_uaddr, 2u);
    const uint32_t pc = rig.f.ctl.p0_addr;
    rig.cycle(3);
    EXPECT_EQ(rig.f.ctl.p0_addr, pc);
    EXPECT_GT(rig.f.stat.compute_cycles->bucket(2), 5);  // context 0 stalled
    rig.f.ctl.ref_latch_pong_valid = 0;
    rig.cycle(2);
    EXPECT_EQ(rig.f.ctl.p1_stall, 0u);
    EXPECT_GT(rig.f.art.p1_uaddr, 2u);
}

// On the 2048-word store an unconditional branch decided in p1 carries the
// segment bit (bit 17) into the fetch address.
TEST(FboxBranch, UnconditionalBranchChangesTheSegment)
{
    Rig rig(3);
    rig.load(0, branch_word(12, 0, 0, 0, 0x405));
    rig.load(0x405, inc_word(5));
    rig.load(0x406, branch_word(12, 0, 0, 0, 0x406));
    rig.load(5, inc_word(6));
    rig.start();
    rig.cycle(12);
    EXPECT_EQ(rig.gpr_a(5), 1u);
    EXPECT_EQ(rig.gpr_a(6), 0u);
    EXPECT_EQ(rig.f.ctl.ACTIVE_SEG_BIT_R, 1u);
    EXPECT_EQ(rig.f.art.p1_uaddr & 0x400, 0x400u);
    // The saved program counter keeps the segment in bit 10.
    EXPECT_EQ(rig.f.ctl.pc_ctx_0 & 0x400, 0x400u);
    // The same words on the 1024-word store stay in segment 0.
    Rig small;
    small.load(0, branch_word(12, 0, 0, 0, 0x405));
    small.load(5, inc_word(6));
    small.load(6, branch_word(12, 0, 0, 0, 6));
    small.start();
    small.cycle(12);
    EXPECT_EQ(small.gpr_a(6), 1u);
    EXPECT_EQ(small.f.ctl.ACTIVE_SEG_BIT_R, 0u);
}

}  // namespace
