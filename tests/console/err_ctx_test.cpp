/*
 * Drives the error-context stack and the Ctrl-C handling of the simulator through real schedule
 * runs, with output, halts and status displays captured in file-scope variables. Some cases push
 * contexts and check the name that error messages carry. The others feed the handler presses with
 * made-up times, either from a hook inside a run or from outside one, where a poll then picks the
 * press up. The context stack is reached by static calls, so each case must leave it empty for the
 * next.
 */
#include "console/err_ctx.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/sim/schedule.h"

namespace {

std::string out;
std::vector<int> halts;
int status_shown = 0;

void capture(const char* text)
{
    out += text;
}

// Press times are counted in nanoseconds, so 500 * ms is half a second.
constexpr int64_t ms = 1000000;

class ErrCtxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are global: they are wiped first, then installed, and show_status is replaced
        // last so that the installation cannot overwrite the counting stub.
        kernel_hooks = Kernel_hooks{};
        install_err_ctx_hooks();
        kernel_hooks.show_status = [] {
            ++status_shown;
            return 1;
        };
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        schedule->callbacks.automatic_sim_halt = [](int code) { halts.push_back(code); };
        schedule->model_initialized = true;
        schedule->error_handle_mode = 0;
        out.clear();
        halts.clear();
        status_shown = 0;
        // Several cases use the same press times, such as 1000 ms, so each must start with no
        // earlier press on record.
        ctrl_c_forget();
    }
    void TearDown() override
    {
        // A case that fails halfway, or leaves a context stacked, must not change the depth that
        // the next one sees.
        while (Err_ctx::depth() > 0)
            Err_ctx::pop();
        schedule.reset();
    }
    std::unique_ptr<Schedule> schedule;
};

TEST_F(ErrCtxTest, NestedContextsNameTheInnermost)
{
    EXPECT_STREQ(Err_ctx::current_name(), "console input");
    Err_ctx outer("script file, \"%s\"", "outer.ind");
    Err_ctx inner("script file, \"%s\"", "inner.ind");
    outer.push();
    inner.push();
    sim_error("in inner\n");
    EXPECT_NE(out.find("in script file, \"inner.ind\"\n"), std::string::npos);
    out.clear();
    Err_ctx::pop();
    sim_error("in outer\n");
    EXPECT_NE(out.find("in script file, \"outer.ind\"\n"), std::string::npos);
    Err_ctx::pop();
    EXPECT_STREQ(Err_ctx::current_name(), "console input");
}

TEST_F(ErrCtxTest, OwnerMayGoWhileItsCopyIsStacked)
{
    {
        Err_ctx owner("watch function, \"%s\"", "w1");
        owner.push();
    }
    EXPECT_STREQ(Err_ctx::current_name(), "watch function, \"w1\"");
    // Destroying the owner while its copy is stacked must not report anything either.
    EXPECT_EQ(out, "");
    Err_ctx::pop();
}

TEST_F(ErrCtxTest, PopOnEmptyStackIsReported)
{
    EXPECT_EQ(Err_ctx::pop(), 0);
    EXPECT_NE(out.find("Attempted a pop on Err_ctx stack when stack was empty.\n"), std::string::npos);
}

TEST_F(ErrCtxTest, ScopePopsOnEveryPath)
{
    Err_ctx ctx("command line");
    auto run = [&ctx](bool early) {
        Err_ctx_scope scope(ctx);
        if (early)
            return 1;
        return 2;
    };
    run(true);
    run(false);
    EXPECT_EQ(Err_ctx::depth(), 0);
}

TEST_F(ErrCtxTest, DescriptionIsCutAndSaved)
{
    std::string long_name(300, 'n');
    Err_ctx ctx("%s", long_name.c_str());
    // The 300-character name is cut to 199 characters rather than refused.
    EXPECT_EQ(std::string(ctx.description()).size(), 199u);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    Err_ctx saved("user-defined function, \"%s\"", "f");
    EXPECT_EQ(saved.save_state(f), 1);
    // The stream was just written, so it must be repositioned before it can be read.
    rewind(f);
    Err_ctx restored;
    EXPECT_EQ(restored.rest_state(f), 1);
    EXPECT_STREQ(restored.description(), "user-defined function, \"f\"");
    fclose(f);
}

TEST_F(ErrCtxTest, SimulationRunsInsideItsContext)
{
    // Static, so that the hook can write to it without capturing anything.
    static std::string seen;
    kernel_hooks.domain_step[0] = [] { seen = Err_ctx::current_name(); };
    schedule->go(1, CLK_CORE);
    EXPECT_EQ(seen, "simulation");
    EXPECT_EQ(Err_ctx::depth(), 0);
}

TEST_F(ErrCtxTest, QuickDoublePressDuringRunHalts)
{
    // Presses half a second apart, made from inside the run.
    kernel_hooks.run_watches = [](int sampling) {
        // The times tested are multiples of 6 because one core step advances time by 6; an
        // equality test on another value would never match.
        if (!sampling && sched->time() == 12)
            ctrl_c_handler_at(CTRL_C_EVENT, 1000 * ms);
        if (!sampling && sched->time() == 18)
            ctrl_c_handler_at(CTRL_C_EVENT, 1500 * ms);
        return 1;
    };
    // No step count ends this run: the press at time 12 shows the status, and the one at 18, 500
    // ms later, halts it with code 10.
    schedule->go(-1, CLK_CORE);
    EXPECT_EQ(schedule->halt, 10u);
    EXPECT_EQ(halts, std::vector<int>{10});
    EXPECT_EQ(schedule->time(), 18u);
    EXPECT_EQ(status_shown, 1);
    EXPECT_EQ(schedule->stop_request, 1);
}

TEST_F(ErrCtxTest, SlowPressesShowStatusTwiceAndRunGoesOn)
{
    kernel_hooks.run_watches = [](int sampling) {
        if (!sampling && sched->time() == 12)
            ctrl_c_handler_at(CTRL_C_EVENT, 1000 * ms);
        if (!sampling && sched->time() == 18)
            ctrl_c_handler_at(CTRL_C_EVENT, 3000 * ms);
        return 1;
    };
    // Here the presses are 2000 ms apart, so each counts as a first press, and the run completes
    // its 10 steps, 10 * 6 = 60.
    schedule->go(10, CLK_CORE);
    EXPECT_EQ(status_shown, 2);
    EXPECT_EQ(schedule->halt, 0u);
    EXPECT_EQ(schedule->time(), 60u);
}

TEST_F(ErrCtxTest, PressesOutsideRunRecordForTheConsole)
{
    EXPECT_EQ(ctrl_c_handler_at(CTRL_C_EVENT, 5000 * ms), 1);
    EXPECT_EQ(status_shown, 0);  // the handler itself never prints
    EXPECT_EQ(ctrl_c_poll(), 1);
    EXPECT_EQ(status_shown, 1);
    EXPECT_EQ(ctrl_c_poll(), 0);
    EXPECT_EQ(schedule->stop_request, 0);
    // A quick second press aborts every command file.
    ctrl_c_handler_at(CTRL_C_EVENT, 5400 * ms);
    // The poll consumed the request but not the time of the press, so 400 ms later still counts as
    // a double press.
    EXPECT_EQ(schedule->stop_request, 1);
    EXPECT_EQ(ctrl_c_handler_at(CTRL_C_EVENT + 1, 9000 * ms), 0);
}

TEST_F(ErrCtxTest, WithoutSimulatorTheEventIsLeftToTheSystem)
{
    schedule.reset();
    EXPECT_EQ(ctrl_c_handler_at(CTRL_C_EVENT, 1000 * ms), 0);
}

TEST_F(ErrCtxTest, SigintGoesThroughTheHandler)
{
    EXPECT_EQ(set_ctrl_c_handler(1), 1);
    EXPECT_TRUE(schedule->ctrl_c_installed);
    // raise returns only after the handler has run, so the poll below already finds the press.
    // Without the handler installed, SIGINT would end the test process.
    raise(SIGINT);
    EXPECT_EQ(ctrl_c_poll(), 1);
    EXPECT_EQ(set_ctrl_c_handler(0), 1);
    EXPECT_FALSE(schedule->ctrl_c_installed);
}

}  // namespace
