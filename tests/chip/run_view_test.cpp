// Run control on the real microengines: ubreak stops a run (halt code 2, the
// host's Breakpoint callback, the stop message), goto and thread stepping
// watch the pipeline stage, and the ubreak list is kept per control store.
//
// The program is the bundled example, assembled by mcasm into a listing and
// loaded into microengine 0 with load_uc: four contexts, each taking a turn
// after every step of its loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "chip_model_fixture.h"
#include "kernel/ucode/ucode.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using chip_test::Chip_model_test;
using chip_test::output;

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, so nothing here deletes it.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

const std::string source_dir = KIT_SOURCE_DIR;
const std::string binary_dir = KIT_BINARY_DIR;

using program_run::read_file;

// Runs program with args in dir, stdin from input (empty by default); exit
// status and output.
std::pair<int, std::string> run_program(const fs::path& dir, const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::string& input = "/dev/null")
{
    // The program starts with dir as its working directory, so relative names in args mean files
    // there. A status of 125 means the child could not set itself up, 126 that the program could
    // not be executed, and -1 that it did not exit by itself.
    program_run::Run_result r = program_run::run(dir, program, args, input);
    return {r.status, r.out};
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

// One record serves both callbacks. The last field is a context number in breakpoint_hits and a
// thread mask in breakpoint_events, so context 0 is 0 in the first and 1 in the second. The chip
// name is held as a string so that == compares text, not pointers.
struct Hit {
    std::string chip;
    int fbox, uaddr, ctx_or_mask;
    bool operator==(const Hit&) const = default;
};
// These sit outside the fixture because the callbacks set in SetUp capture nothing. They outlive
// each test, so SetUp empties them.
std::vector<Hit> breakpoint_hits;
std::vector<Hit> breakpoint_events;

// The listing is assembled once for the suite, while SetUp builds and loads a chip for each test.
// Tests that loop over cases call TearDown and then SetUp themselves, so each case starts from the
// same state and the pair that GoogleTest calls stays balanced.
class Run_view : public Chip_model_test {
protected:
    static void SetUpTestSuite()
    {
        std::string tmpl = testing::TempDir() + "kit_runview_XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a
        // null character.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        // Set only once the folder exists; TearDownTestSuite takes an empty dir_ to mean that
        // there is nothing to remove.
        dir_ = buf.data();
        fs::copy_file(source_dir + "/examples/e2e/threads.uc", dir_ / "threads.uc");
        auto [status, out] =
            run_program(dir_, binary_dir + "/assembler/mcasm",
                        {"-m", source_dir + "/assembler/data/uword.def", "-o", "threads.list", "threads.uc"});
        ASSERT_EQ(status, 0) << out;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // With the error code argument, a failed removal is ignored instead of throwing out of the
        // suite's teardown.
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip();
        run(("load_uc f0.ctl.ustore " + (dir_ / "threads.list").string() + " *").c_str());
        // Only microengine 0 runs: flush its pipeline, make contexts 1-3 ready.
        for (const char* line :
             {"dep/s f0.art.enable = 1", "dep/s f0.ctl.p0_abort = 1", "dep/s f0.ctl.p1_abort = 1",
              "dep/s f0.ctl.p2_abort = 1", "dep/s f0.ctl.p3_abort = 1",
              "dep/s f0.ctl.thread_trigger_mask_1 = 1", "dep/s f0.ctl.thread_trigger_mask_2 = 1",
              "dep/s f0.ctl.thread_trigger_mask_3 = 1", "dep/s f1.art.enable = 0", "dep/s f2.art.enable = 0",
              "dep/s f3.art.enable = 0", "dep/s f4.art.enable = 0", "dep/s f5.art.enable = 0",
              "dep/s art.fbox_mask = 1", "dep/s art.ctx_mask = 0xF"})
            run(line);
        // Checked before the output is cleared below, so a set-up command that failed is reported
        // together with its text.
        ASSERT_EQ(errors(), 0) << output();
        breakpoint_hits.clear();
        breakpoint_events.clear();
        sched->callbacks.breakpoint = [](const char* chip, int fbox, int uaddr, int ctx) {
            breakpoint_hits.push_back({chip, fbox, uaddr, ctx});
        };
        sched->callbacks.breakpoint_event = [](const char* chip, int fbox, int uaddr, int mask) {
            breakpoint_events.push_back({chip, fbox, uaddr, mask});
        };
        // Cleared last, so a test sees only what its own commands print.
        output().clear();
    }
    void TearDown() override
    {
        sched->callbacks.breakpoint = nullptr;
        sched->callbacks.breakpoint_event = nullptr;
        // TheWatchedStageFollowsTheKeySetting ends with this at 1; without the reset, later tests
        // would stop on P1 instead of P3.
        sched->goto_and_ubreak_key_on_p1 = 0;
        Chip_model_test::TearDown();
    }

    // Looked up on each call, because SetUp builds the chip anew: do not keep the pointer across a
    // TearDown.
    static Ucode* store() { return chip_list()->fboxes[0].ctl.ustore.get(); }
    // Reads the address from the file, not from the simulator, so the expected values do not
    // depend on the lookup under test. A missing label records a failure and gives -1, and the
    // test goes on.
    static int label(const char* name)
    {
        // From the listing's own label lines (":name# address").
        std::string written(name);
        std::istringstream text(read_file(dir_ / "threads.list"));
        for (std::string line; std::getline(text, line);)
            if (line.rfind(":" + written + " ", 0) == 0)
                return std::stoi(line.substr(written.size() + 2));
        ADD_FAILURE() << name;
        return -1;
    }
    // What the console does after every command.
    static uint32_t halt_then_report()
    {
        // Copied before the report, so the caller gets the code the run left, whatever reporting
        // does to it.
        uint32_t h = sched->halt;
        report_stop_reason();
        return h;
    }

    static inline fs::path dir_;
};

TEST_F(Run_view, UbreakStopsTheRunAndASecondGoContinues)
{
    const int loop = label("loop#");
    run("ubreak f0.ctl.ustore loop#=1");
    ASSERT_EQ(errors(), 0) << output();
    // The host is told when the breakpoint is set, before any run; the 1 is the thread mask.
    EXPECT_EQ(breakpoint_events, (std::vector<Hit>{{"", 0, loop, 1}}));

    const std::string stop =
        "Stopped at breakpoint:  P1 uword addr, " + std::to_string(loop) + " (loop#), of f0 in context 0.\n";
    run("go -1");
    EXPECT_EQ(halt_then_report(), 2u) << output();
    EXPECT_EQ(count_of(output(), stop), 1) << output();
    // The same breakpoint as a hit: the last field is now context 0, the one that arrived.
    EXPECT_EQ(breakpoint_hits, (std::vector<Hit>{{"", 0, loop, 0}}));
    EXPECT_EQ(value("f0.art.p3_uaddr"), uint32_t(loop));
    EXPECT_EQ(value("f0.ctl.p3_ctx"), 0u);
    const uint32_t first = sched->core_clk_cycle;

    // Context 0 comes back to its loop: the second run stops there again,
    // later.
    run("go -1");
    EXPECT_EQ(halt_then_report(), 2u) << output();
    // The output is not cleared between the runs, so the count goes from 1 to 2.
    EXPECT_EQ(count_of(output(), stop), 2) << output();
    EXPECT_EQ(breakpoint_hits.size(), 2u);
    EXPECT_GT(sched->core_clk_cycle, first);
}

TEST_F(Run_view, TheThreadMaskChoosesTheContextsThatStop)
{
    // Every context reaches its loop in context order.
    struct Case {
        const char* mask;
        int first_ctx;
    };
    // Bit n of the mask selects context n, and the lowest selected context arrives first: 0xA is
    // binary 1010, contexts 1 and 3, so 1 stops the run. Both decimal and 0x spellings are
    // covered.
    const Case cases[] = {{"1", 0}, {"2", 1}, {"0x4", 2}, {"8", 3}, {"0xA", 1}, {"0xC", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        TearDown();
        SetUp();
        const int loop = label("loop#");
        run((std::string("ubreak f0.ctl.ustore loop#=") + c.mask).c_str());
        run("go -1");
        EXPECT_EQ(halt_then_report(), 2u) << output();
        // Must hold before element 0 is read below.
        ASSERT_EQ(breakpoint_hits.size(), 1u) << output();
        EXPECT_EQ(breakpoint_hits[0], (Hit{"", 0, loop, c.first_ctx}));
        EXPECT_EQ(value("f0.ctl.p3_ctx"), uint32_t(c.first_ctx));
    }
}

TEST_F(Run_view, TheWatchedStageFollowsTheKeySetting)
{
    // P1 sees an instruction two cycles before P3 does.
    const int loop = label("loop#");
    uint32_t stop_cycle[2] = {};
    for (int p1 : {0, 1}) {
        SCOPED_TRACE(p1);
        TearDown();
        SetUp();
        // Set after SetUp, since the TearDown above puts it back to 0.
        sched->goto_and_ubreak_key_on_p1 = uint32_t(p1);
        run("ubreak f0.ctl.ustore loop#=1");
        run("go -1");
        EXPECT_EQ(halt_then_report(), 2u) << output();
        EXPECT_EQ(value(p1 ? "f0.art.p1_uaddr" : "f0.art.p3_uaddr"), uint32_t(loop));
        EXPECT_EQ(value(p1 ? "f0.ctl.p1_ctx" : "f0.ctl.p3_ctx"), 0u);
        stop_cycle[p1] = sched->core_clk_cycle;
    }
    // Both rounds start from the same state, so the cycle counts can be compared directly: index 0
    // is the stop on P3, index 1 the stop on P1.
    EXPECT_EQ(stop_cycle[0], stop_cycle[1] + 2);
}

TEST_F(Run_view, UbreakListsInAddressOrderAndMaskZeroRemoves)
{
    const int loop = label("loop#"), done = label("done#");
    // The expected listing puts loop# first, which is address order only while this holds.
    ASSERT_LT(loop, done);
    // Named in the opposite order to their addresses, to show that the listing sorts them. Mask
    // 0x9 is binary 1001, threads 0 and 3; 6 is 0110, threads 1 and 2.
    run("ubreak f0.ctl.ustore done#=0x9 loop#=6");
    // Searched for as one string, so the order of the two lines and their adjacency are checked as
    // well.
    const std::string listing =
        "Breakpoint at PC:  " + std::to_string(loop) + " (loop#) of f0.ctl.ustore for threads:  1 2 \n" +
        "Breakpoint at PC:  " + std::to_string(done) + " (done#) of f0.ctl.ustore for threads:  0 3 \n";
    EXPECT_NE(output().find(listing), std::string::npos) << output();

    // A pattern applies to every enabled store.
    breakpoint_events.clear();
    output().clear();
    // An address is written like a label, as the number followed by "#".
    run(("ubreak * " + std::to_string(loop) + "#=0").c_str());
    EXPECT_EQ(output().find("(loop#) of f0"), std::string::npos) << output();
    EXPECT_NE(output().find("Breakpoint at PC:  " + std::to_string(done) + " (done#)"), std::string::npos);
    // The host hears of the removal once.
    EXPECT_EQ(breakpoint_events, (std::vector<Hit>{{"", 0, loop, 0}}));

    output().clear();
    run("ubreak f0.ctl.ustore done#=0");
    EXPECT_NE(output().find("No breakpoints currently enabled for f0.ctl.ustore\n"), std::string::npos)
        << output();
    // Nothing is left to stop at.
    run("go 300");
    // Code 0 here, against 2 for a breakpoint stop.
    EXPECT_EQ(halt_then_report(), 0u);
    EXPECT_TRUE(breakpoint_hits.empty());
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Run_view, BadUbreakArgumentsSetNothing)
{
    struct Case {
        const char* line;
        const char* message;
    };
    // With four contexts a mask has four bits, so 16 is the first value too large.
    const Case cases[] = {
        {"ubreak f0.ctl.ustore loop#=16", "16 is an invalid thread_mask value"},
        {"ubreak f0.ctl.ustore loop#=-1", "-1 is an invalid thread_mask value"},
        {"ubreak f0.ctl.ustore 5000#=1", "Specified micro-address, 5000, is out of range."},
        {"ubreak f0.ctl.ustore nowhere#=1", "Label, \"nowhere#\", not found in f0.ctl.ustore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        output().clear();
        run(c.line);
        EXPECT_NE(output().find(c.message), std::string::npos) << output();
        // The list is printed even after a refused argument, and shows that nothing was set.
        EXPECT_NE(output().find("No breakpoints currently enabled for f0.ctl.ustore"), std::string::npos);
    }
    // The events are not cleared between cases, so this covers all four lines.
    EXPECT_TRUE(breakpoint_events.empty());
}

TEST_F(Run_view, GotoStopsAtTheTargetInTheSelectedContexts)
{
    struct Case {
        const char* ctx_mask;
        int ctx;
    };
    const Case cases[] = {{"0xF", 0}, {"2", 1}, {"8", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctx_mask);
        TearDown();
        SetUp();
        const int loop = label("loop#");
        // Has to follow SetUp, which selects all four contexts with 0xF.
        run((std::string("dep/s art.ctx_mask = ") + c.ctx_mask).c_str());
        run("goto loop#");
        EXPECT_NE(output().find("Stopped at P3 uword addr, " + std::to_string(loop) +
                                " (loop#), of f0 in context " + std::to_string(c.ctx) + ".\n"),
                  std::string::npos)
            << output();
        EXPECT_EQ(value("f0.art.p3_uaddr"), uint32_t(loop));
        EXPECT_EQ(value("f0.ctl.p3_ctx"), uint32_t(c.ctx));
        // goto's targets live for the command only, and are no user
        // breakpoints.
        EXPECT_EQ(store()->break_points().count(), 0);
        EXPECT_EQ(store()->event_break_points().count(), 0);
        EXPECT_TRUE(breakpoint_hits.empty());
        EXPECT_TRUE(breakpoint_events.empty());
        EXPECT_EQ(errors(), 0) << output();
    }
}

TEST_F(Run_view, GotoAddressAndMaximum)
{
    const int done = label("done#");
    // Not reached within three cycles.
    run("goto done#, 3");
    EXPECT_NE(output().find("'goto' command stopped at specified max-cycle value of '3' going to "
                            "label 'done#'"),
              std::string::npos)
        << output();
    EXPECT_EQ(store()->break_points().count(), 0);

    output().clear();
    const uint32_t start = sched->core_clk_cycle;
    run(("goto " + std::to_string(done) + "#, 100000").c_str());
    // Unsigned subtraction gives the right distance even if the cycle counter wraps between the
    // two readings.
    const uint32_t ran = sched->core_clk_cycle - start;
    // Agrees with the first goto, which ran out of its three cycles before reaching done#.
    EXPECT_GT(ran, 3u);
    EXPECT_EQ(value("f0.art.p3_uaddr"), uint32_t(done));
    EXPECT_NE(output().find("Stopped at P3 uword addr, " + std::to_string(done) +
                            " (done#), of f0 in context " + std::to_string(value("f0.ctl.p3_ctx")) +
                            " (ran " + std::to_string(ran) + " cycles)\n"),
              std::string::npos)
        << output();

    // No microengine selected: nothing runs.
    output().clear();
    run("dep/s art.fbox_mask = 0");
    const uint32_t cycle = sched->core_clk_cycle;
    run("goto done#");
    EXPECT_NE(output().find("No fboxes have been selected for application of \"goto\""), std::string::npos)
        << output();
    // An unchanged clock shows that the refused goto did not run the chip at all.
    EXPECT_EQ(sched->core_clk_cycle, cycle);
}

TEST_F(Run_view, ThreadSteppingCountsTheThreadsOwnInstructions)
{
    // Context 1 starts at address 0; its fourth instruction branches to
    // ctx1#, which is its fifth.
    const int ctx1 = label("ctx1#");
    struct Case {
        int steps;
        int uaddr;
        const char* labels;
    };
    // The instruction at address 0 counts as the first step, so n steps stop at address n - 1 up
    // to the fourth. The fifth follows the branch to ctx1#.
    const Case cases[] = {{1, 0, ""}, {3, 2, ""}, {4, 3, ""}, {5, ctx1, " (ctx1#)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        TearDown();
        SetUp();
        run(("go f0/1 " + std::to_string(c.steps)).c_str());
        EXPECT_EQ(count_of(output(), "Stopped at "), 1) << output();
        EXPECT_NE(output().find("Stopped at P3 uword addr, " + std::to_string(c.uaddr) + c.labels +
                                ", of f0 in context 1.\n"),
                  std::string::npos)
            << output();
        EXPECT_EQ(value("f0.art.p3_uaddr"), uint32_t(c.uaddr));
        EXPECT_EQ(value("f0.ctl.p3_ctx"), 1u);
    }

    output().clear();
    const uint32_t cycle = sched->core_clk_cycle;
    // Zero steps is accepted and leaves the clock where it was.
    run("go f0/2 0");
    EXPECT_EQ(sched->core_clk_cycle, cycle);
    run("go f9/0 1");
    EXPECT_NE(output().find("Fbox name, \"f9.\", not found."), std::string::npos) << output();
}

// The program as a user runs it: the breakpoint ends the command file's
// run, the console clears the code and the next go typed goes on.
// The listing names its labels with their "#", as the commands write them;
// a listing whose label lines leave it out (an older assembler's) is still
// found by the same commands.
TEST_F(Run_view, LabelLookupsTakeLabelsWithAndWithoutTheirHash)
{
    ASSERT_NE(store()->find_label("loop#"), nullptr);
    // Both addresses come from threads.list and serve both rounds, because bare.list differs only
    // in its label lines.
    const int loop = label("loop#"), done = label("done#");
    for (bool hash : {true, false}) {
        SCOPED_TRACE(hash);
        TearDown();
        SetUp();
        if (!hash) {
            std::istringstream in(read_file(dir_ / "threads.list"));
            std::ofstream out(dir_ / "bare.list");
            for (std::string line; std::getline(in, line);) {
                // Only label lines change: ":loop# 12" becomes ":loop 12". A "#" elsewhere in the
                // listing stays.
                if (line.size() > 1 && line[0] == ':')
                    line.erase(line.find('#'), 1);
                out << line << "\n";
            }
            // Closed here so that the whole listing is on disk before load_uc reads it.
            out.close();
            run(("load_uc f0.ctl.ustore " + (dir_ / "bare.list").string() + " *").c_str());
            // SetUp has already loaded the listing with hashes; a null result proves that this
            // load replaced those labels, so the commands below really meet bare names.
            ASSERT_EQ(store()->find_label("loop#"), nullptr);
            ASSERT_NE(store()->find_label("loop"), nullptr);
        }
        run("ubreak f0.ctl.ustore loop#=1");
        ASSERT_EQ(errors(), 0) << output();
        EXPECT_EQ(breakpoint_events, (std::vector<Hit>{{"", 0, loop, 1}}));
        // Removed first, or the goto could stop at loop# on its way to done#.
        run("ubreak f0.ctl.ustore loop#=0");
        run("goto done#, 100000");
        EXPECT_EQ(errors(), 0) << output();
        EXPECT_EQ(value("f0.art.p3_uaddr"), uint32_t(done));
    }
}

TEST_F(Run_view, ChipsimStopsAtAUbreakFromACommandFile)
{
    const int loop = label("loop#");
    // The stream is a temporary, destroyed at the end of the statement, so the file is complete
    // before chipsim starts. The names inside it are relative to dir_, where chipsim runs.
    std::ofstream(dir_ / "ubreak.cmd")
        << "chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\n"
        << "load_uc f0.ctl.ustore threads.list *\n"
        << "dep/s f0.art.enable = 1\ndep/s f0.ctl.p0_abort = 1\ndep/s f0.ctl.p1_abort = 1\n"
        << "dep/s f0.ctl.p2_abort = 1\ndep/s f0.ctl.p3_abort = 1\n"
        << "dep/s f0.ctl.thread_trigger_mask_3 = 1\n"
        << "ubreak f0.ctl.ustore loop#=8\n"
        << "go -1\n";
    // Given to chipsim as standard input: one more go after the command file's, then exit to end
    // the session.
    std::ofstream(dir_ / "typed.txt") << "go -1\nexit\n";
    auto [status, out] =
        run_program(dir_, binary_dir + "/chip/chipsim", {"-i", "ubreak.cmd"}, (dir_ / "typed.txt").string());
    EXPECT_EQ(status, 0) << out;
    // One stop comes from the command file's go and one from the typed go. Mask 8 is bit 3, hence
    // context 3.
    EXPECT_EQ(count_of(out, "Stopped at breakpoint:  P1 uword addr, " + std::to_string(loop) +
                                " (loop#), of f0 in context 3.\n"),
              2)
        << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

}  // namespace
