// Run-control commands against a scripted microengine: thread stepping,
// goto with addresses, labels and cycle limits, ubreak and debug.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/console.h"
#include "console/err_ctx.h"
#include "console/run_target.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace {

std::string g_out;
void capture(const char* text)
{
    g_out += text;
}

// A microengine whose watched stage holds, in core cycle n, the microword
// n % 16 of context n % 4; every fifth cycle the stage is aborted.
class Fake_fbox : public Run_fbox {
public:
    const char* name() const override { return "f1"; }
    const char* prefix() const override { return "f1."; }
    int number() const override { return 1; }
    bool enabled() const override { return true; }
    uint32_t debug() const override { return debug_; }
    // Stage 2 alone is on, which is what makes "debug /status" print the debug_p2 line as enabled.
    bool debug_stage(int stage) const override { return stage == 2; }
    uint32_t ctx_mask() const override { return 0; }
    // The result is scripted through verilog_: with 0, goto and stepping work, and the goto test
    // sets 2 to provoke the "Insufficient verilog state" refusal.
    int watch_stage(bool p1) override
    {
        p1_ = p1;
        return verilog_;
    }
    void stage(bool* aborted, int* ctx, int* uaddr) const override
    {
        // The stage depends on the clock alone, so stopping points can be worked out beforehand:
        // cycle 7 shows word 7 in context 3, and cycle 10 would show context 2 but is aborted.
        uint32_t n = sched->core_clk_cycle;
        *aborted = n % 5 == 0;
        *ctx = int(n % 4);
        *uaddr = int(n % 16);
    }
    bool has_store() const override { return true; }
    const char* store_name() const override { return "f1.ctl.ustore"; }
    int store_size() const override { return 16; }
    // -1 stands for an unknown label. loop# is the one label, and label_list_text must agree with
    // it on address 7.
    int find_label(const char* label) const override { return std::string(label) == "loop#" ? 7 : -1; }
    std::string label_list_text(int uaddr) const override { return uaddr == 7 ? " (loop#)" : ""; }
    void goto_set(int uaddr, uint32_t mask) override { go_to[uaddr] = mask; }
    bool goto_holds(int uaddr) const override { return go_to.count(uaddr) != 0; }
    void goto_clear_all() override { go_to.clear(); }
    void ubreak_set(int uaddr, uint32_t mask) override
    {
        // A mask of 0 removes the entry, so ubreaks() lists breakpoints with at least one thread
        // bit set.
        if (mask)
            breaks[uaddr] = mask;
        else
            breaks.erase(uaddr);
    }
    std::vector<std::pair<int, uint32_t>> ubreaks() const override { return {breaks.begin(), breaks.end()}; }
    void debug_dump() override { g_out += "[f1 dump]\n"; }

    std::map<int, uint32_t> go_to, breaks;
    uint32_t debug_ = 0;
    int verilog_ = 0;
    bool p1_ = false;
};

class Fake_chip : public Run_chip {
public:
    const char* name() const override { return ""; }
    const char* prefix() const override { return ""; }
    uint32_t fbox_mask() const override { return fbox_mask_; }
    uint32_t ctx_mask() const override { return ctx_mask_; }
    std::vector<Run_fbox*> fboxes() const override { return {fbox}; }
    // The units all report themselves enabled, and the SDRAM controller alone has its debug flag
    // set, so a plain "debug" must dump that unit and no other.
    bool unit(int which, std::string* prefix, bool* enable, uint32_t* debug) const override
    {
        *prefix = which == RUN_UNIT_SRAM ? "sc." : which == RUN_UNIT_SDRAM ? "dc." : "fbi.";
        *enable = true;
        *debug = which == RUN_UNIT_SDRAM;
        return true;
    }
    void unit_debug_dump(int which) override { g_out += "[unit " + std::to_string(which) + " dump]\n"; }
    void reset() override { ++resets; }

    Fake_fbox* fbox = nullptr;
    uint32_t fbox_mask_ = 0x3F, ctx_mask_ = 0xF;
    int resets = 0;
};

class Run_cmds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        install_err_ctx_hooks();
        if (!sched)
            new Schedule;
        ASSERT_EQ(register_support_tokens(), 1);
        sched->callbacks.output_message = capture;
        static Fake_fbox fbox;
        static Fake_chip chip;
        chip.fbox = &fbox;
        // The list keeps the address of the chip, so chip and engine are static objects that stay
        // alive for all tests of the suite.
        run_chips().push_back(&chip);
        chip_ = &chip;
        // ubreak takes the store by name, so a State named as Fake_fbox::store_name() returns has
        // to exist; the breakpoints themselves are kept in the fake. The cast gives the null
        // argument the type void*, which settles the constructor called.
        store_ = new State("f1.ctl.ustore", CONTROL_STORE, 32, static_cast<void*>(nullptr));
    }
    void SetUp() override
    {
        // Time goes back to 0, which the cycle numbers in the tests count on. The engine's debug_
        // flag and the chip's resets counter are not restored here, so tests put them back or
        // compare with an earlier value.
        sched->reset();
        sched->model_initialized = true;
        chip_->fbox_mask_ = 0x3F;
        chip_->ctx_mask_ = 0xF;
        chip_->fbox->go_to.clear();
        chip_->fbox->breaks.clear();
        chip_->fbox->verilog_ = 0;
    }
    std::string run(const std::string& line)
    {
        g_out.clear();
        execute_cmd_line(line.c_str());
        // Adds the stop message to the text returned and clears some of the stop codes, as
        // HaltReport shows, before the next line runs.
        report_stop_reason();
        return g_out;
    }
    static Fake_chip* chip_;
    static State* store_;
};
Fake_chip* Run_cmds::chip_ = nullptr;
State* Run_cmds::store_ = nullptr;

TEST_F(Run_cmds, GoRunsCyclesOfTheDomain)
{
    run("go 10");
    // A core cycle is 6 time units, so 10 cycles give 60. One PCI cycle then adds 12, go without a
    // number one core cycle, and sim counts bare time units: 60, 72, 78, 82.
    EXPECT_EQ(sched->time(), 60u);
    run("go /PCI 1");
    EXPECT_EQ(sched->time(), 72u);
    run("go");
    EXPECT_EQ(sched->time(), 78u);
    std::string out = run("sim 4");
    EXPECT_EQ(out, "cur_time = 82\n");
    sched->model_initialized = false;
    // Refused with its message and without a stop code (a script does not
    // report one until its end), so that the next go runs.
    g_out.clear();
    execute_cmd_line("go 1");
    EXPECT_EQ(g_out, "Model not initialized for simulation.\n");
    EXPECT_EQ(sched->halt, 0u);
    sched->model_initialized = true;
    run("go 1");
    EXPECT_EQ(sched->time(), 84u);  // to the next core cycle start
}

TEST_F(Run_cmds, ThreadStepping)
{
    // Context 2 is valid in cycles 2, 6, 14 (10 is aborted): three steps.
    std::string out = run("go f1/2 3");
    EXPECT_EQ(out, "Stopped at P3 uword addr, 14, of f1 in context 2.\n");
    EXPECT_EQ(sched->core_clk_cycle, 14u);
    EXPECT_EQ(run("go f1/2 0"), "");
    EXPECT_NE(run("go f1/2 -1").find("Number of thread steps cannot be a negative value.\n"),
              std::string::npos);
    EXPECT_NE(run("go f9/1").find("Fbox name, \"f9.\", not found.\n"), std::string::npos);
}

TEST_F(Run_cmds, GotoAddressesLabelsAndLimits)
{
    // Word 7 is first on the stage in cycle 7, in context 3. It comes round every 16 cycles, so
    // the next goto ends in cycle 23 and reports 16 cycles.
    std::string out = run("goto 7#");
    EXPECT_EQ(out, "Stopped at P3 uword addr, 7 (loop#), of f1 in context 3.\n");
    EXPECT_TRUE(chip_->fbox->go_to.empty());  // the goto list is emptied

    out = run("goto loop#, 50");
    EXPECT_EQ(out, "Stopped at P3 uword addr, 7 (loop#), of f1 in context 3 (ran 16 cycles)\n");

    chip_->ctx_mask_ = 0x1;  // context 3 never selected
    // Addresses repeat every 16 cycles and contexts every 4, so word 7 always falls to context 3;
    // with mask 0x1 the goto can end just by its limit of 20 cycles.
    out = run("goto loop#, 20");
    EXPECT_NE(
        out.find("'goto' command stopped at specified max-cycle value of '20' going to label 'loop#'\n"),
        std::string::npos)
        << out;

    chip_->fbox_mask_ = 0;
    uint64_t before = sched->time();
    out = run("goto 3#");
    EXPECT_NE(out.find("No fboxes have been selected"), std::string::npos);
    EXPECT_EQ(sched->time(), before);

    chip_->fbox_mask_ = 0x3F;
    out = run("goto nolabel#");
    EXPECT_NE(out.find("Label, \"nolabel#\", was not found in any enabled ustores.\n"), std::string::npos);
    out = run("goto 99#");
    EXPECT_NE(out.find("Specified uword address 99 is not within legal bounds for Microengine 1.\n"),
              std::string::npos);
    chip_->fbox->verilog_ = 2;
    out = run("goto 3#");
    EXPECT_NE(out.find("Insufficient verilog state"), std::string::npos);
    EXPECT_TRUE(chip_->fbox->go_to.empty());

    // A plain number runs to that core cycle whatever the masks say.
    chip_->fbox_mask_ = 0;
    // 100 cycles of 6 units are 600. The fbox mask of 0, which made an earlier "goto 3#" fail, has
    // no say in this form.
    run("goto 100");
    EXPECT_EQ(sched->time(), 600u);
}

TEST_F(Run_cmds, UbreakSetsRemovesAndLists)
{
    std::string out = run("ubreak");
    EXPECT_EQ(out, "No breakpoints currently enabled for f1.ctl.ustore\n");
    // Mask 0x5 has bits 0 and 2 set, hence threads 0 and 2; mask 2 is thread 1. The label loop#
    // resolves to address 7.
    out = run("ubreak f1.ctl.ustore 3#=0x5 loop#=2");
    EXPECT_EQ(out, "Breakpoint at PC:  3 of f1.ctl.ustore for threads:  0 2 \n"
                   "Breakpoint at PC:  7 (loop#) of f1.ctl.ustore for threads:  1 \n");
    out = run("ubreak * 3#=0");
    EXPECT_EQ(out, "Breakpoint at PC:  7 (loop#) of f1.ctl.ustore for threads:  1 \n");
    // Thread masks go up to 0xF, so 16 is the first value refused; address 40 below lies past the
    // store's 16 words.
    out = run("ubreak f1.ctl.ustore 4#=16");
    EXPECT_NE(out.find("16 is an invalid thread_mask value...must be 0xF <= thread_mask <= 0.\n"),
              std::string::npos);
    out = run("ubreak f1.ctl.ustore 40#=1");
    EXPECT_NE(out.find("Specified micro-address, 40, is out of range.\n"), std::string::npos);
    out = run("ubreak f1.ctl.ustore nope#=1");
    EXPECT_NE(out.find("Label, \"nope#\", not found in f1.ctl.ustore\n"), std::string::npos);
    out = run("ubreak zz_nothing*");
    EXPECT_NE(out.find("\"zz_nothing*\" not found.\n"), std::string::npos);
}

TEST_F(Run_cmds, DebugDisplays)
{
    chip_->fbox->debug_ = 1;
    EXPECT_EQ(run("debug"), "[f1 dump]\n[unit 1 dump]\n");
    std::string out = run("debug /status");
    EXPECT_NE(out.find("f1.art.debug:     enabled  (FBOX info)\n"), std::string::npos);
    EXPECT_NE(out.find("f1.art.debug_p2:  enabled  (FBOX pipe 2 info)\n"), std::string::npos);
    EXPECT_NE(out.find("sc.art.debug:  disabled  (SRAM controller info)\n"), std::string::npos);
    EXPECT_NE(out.find("dc.art.debug:  enabled  (SDRAM controller info)\n"), std::string::npos);
    chip_->fbox->debug_ = 0;
}

TEST_F(Run_cmds, SimResetKeepsSteppingAndResetsChips)
{
    run("go 3");
    // The chip is shared by the tests and its counter is not set back, so the check is for one
    // more than before rather than for 1.
    int before = chip_->resets;
    run("sim_reset");
    EXPECT_EQ(chip_->resets, before + 1);
    EXPECT_EQ(sched->time(), 0u);
}

// A number that does not fit is refused by the command, which then runs
// nothing, instead of being wrapped or dropped.
TEST_F(Run_cmds, NumbersThatDoNotFitAreRefused)
{
    // Some values would pass if cut to 32 bits: 4294967303 is 2^32 + 7 and 4294967299 is 2^32 + 3,
    // both legal addresses after a wrap. 2147483648 and -2147483649 are the first values past
    // either end of the signed range. 2000000000000000000 fits in 64 bits, but at 6 time units a
    // cycle it passes the signed 64-bit limit.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"go 2147483648", "Cycle count, 2147483648, does not fit in 32 bits.\n"},
        {"go -2147483649", "Cycle count, -2147483649, does not fit in 32 bits.\n"},
        {"go f1/2 99999999999", "Number of thread steps, 99999999999, does not fit in 32 bits.\n"},
        {"goto 99999999999999999999",
         "Core cycle, 99999999999999999999, lies beyond the range of simulated time.\n"},
        {"goto 2000000000000000000",
         "Core cycle, 2000000000000000000, lies beyond the range of simulated time.\n"},
        {"goto 7#, 99999999999", "Maximum cycle count, 99999999999, does not fit in 32 bits.\n"},
        {"goto 4294967303#",
         "Specified uword address 4294967303 is not within legal bounds for Microengine 1.\n"},
        {"ubreak f1.ctl.ustore 4294967299#=1", "Specified micro-address, 4294967299, is out of range.\n"},
        {"ubreak f1.ctl.ustore 3#=99999999999",
         "99999999999 is an invalid thread_mask value...must be 0xF <= thread_mask <= 0.\n"},
        {"ubreak f1.ctl.ustore 3#=0x1FFFFFFFF",
         "0x1FFFFFFFF is an invalid thread_mask value...must be 0xF <= thread_mask <= 0.\n"},
    };
    sched->error_handle_mode = 0;
    // Moves time to 12, core cycle 2. The goto to 4294967296 below, cut to 32 bits, would be cycle
    // 0 and so lie in the past.
    run("go 2");
    for (const Case& c : cases) {
        const uint64_t before = sched->time();
        std::string out = run(c.line);
        EXPECT_NE(out.find(c.message), std::string::npos) << c.line << "\n" << out;
        EXPECT_EQ(sched->time(), before) << c.line;
        EXPECT_TRUE(chip_->fbox->breaks.empty()) << c.line;
        EXPECT_TRUE(chip_->fbox->go_to.empty()) << c.line;
    }
    // Time is 64-bit: a core cycle past 2^32 is ahead, not in the past (a
    // double Ctrl-C ends the run after its first slot).
    sched->stop_request_count = 2;
    std::string out = run("goto 4294967296");
    EXPECT_EQ(out.find("in the past"), std::string::npos) << out;
    EXPECT_GT(sched->time(), 12u);
    sched->stop_request = 0;
    // SetUp does not set the error mode, so the tests that follow would otherwise run with the 0
    // set above.
    sched->error_handle_mode = 2;
}

TEST_F(Run_cmds, SimResetPreserveKeepsMicrocodeVersion)
{
    sched->uc_ver_num = 7;
    run("sim_reset /preserve");
    EXPECT_EQ(sched->uc_ver_num, 7);
    run("sim_reset");
    EXPECT_EQ(sched->uc_ver_num, -1);
}

TEST_F(Run_cmds, HaltReport)
{
    struct Case {
        uint32_t code;
        const char* text;
        // What halt holds after the report: codes 2, 4 and 10 are cleared, while 1, 8, 9 and 11
        // stay. Codes 2 and 11 print nothing.
        uint32_t left;
    } cases[] = {
        {1, "Model prematurely stopped by user action.\n", 1},
        {2, "", 0},
        {4, ".ind file execution prematurely stopped due to error condition.\n", 0},
        {8, "Model stopped due to internal program error.\n", 8},
        {9, "Model exiting due to error.\n", 9},
        {10, "Execution aborted by CTRL-C action.\n", 0},
        {11, "", 11},
    };
    for (const auto& c : cases) {
        sched->halt = c.code;
        g_out.clear();
        report_stop_reason();
        EXPECT_EQ(g_out, c.text);
        EXPECT_EQ(sched->halt, c.left);
    }
    // The last row leaves 11 in halt, which must not reach a later test.
    sched->halt = 0;
}

}  // namespace
