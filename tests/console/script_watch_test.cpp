// Watch statements run by the event loop after the time slots in which a
// watched state changed.
#include "tests/console/script_fixture.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "console/script/script_watch.h"
#include "kernel/state/array.h"

using script_test::Script;

namespace {

uint32_t g_reg = 0;
int bump_reg()
{
    ++g_reg;
    return 1;
}

Array* g_meta = nullptr;
int change_meta()
{
    Data v(352, 0);
    v.raw_words()[10] = 5;  // the top word only
    g_meta->write(1, v);
    return 1;
}

class Watches : public Script {
protected:
    void SetUp() override
    {
        Script::SetUp();
        reg = std::make_unique<State>("wreg", REGISTER, 32, &g_reg);
        g_reg = 0;
        sched->clear_events();
        sched->set_time(0);
        sched->set_default_clocks();
        sched->model_initialized = true;
    }
    void TearDown() override
    {
        State::reset_all_state(0);
        reg.reset();
        sched->clear_events();
        sched->model_initialized = false;
    }
    // Runs the loop over one slot that bumps the register (at t) and
    // slots that do not.
    void run_slot_with_change(uint64_t at)
    {
        sched->add_event(static_cast<uint32_t>(at - sched->time()), bump_reg, 0);
        sched->sim(static_cast<int64_t>(at + 1), 0);
    }
    std::unique_ptr<State> reg;
};

TEST_F(Watches, RunsOnceAfterAChange)
{
    run("int runs;");
    EXPECT_EQ(run("watch(w1, wreg) runs++;"), "Watch, \"w1\", defined.\n");
    sched->sim(7, 0);
    EXPECT_EQ(var("runs"), 0);  // slots without a change run nothing
    run_slot_with_change(9);
    EXPECT_EQ(var("runs"), 1);
    sched->sim(40, 0);
    EXPECT_EQ(var("runs"), 1);
}

TEST_F(Watches, PriorityOrderAndEnable)
{
    run("int order;");
    run("watch(p5/priority=5, wreg) order = order * 10 + 5;");
    run("watch(p0, wreg) order = order * 10 + 1;");
    run("watch(p5b/priority=5, wreg) order = order * 10 + 6;");
    run_slot_with_change(5);
    EXPECT_EQ(var("order"), 651);
    run("p5 = 0;");
    run("p0 = 0;");
    run("p5b = 0;");
    EXPECT_EQ(run("examine p0"), "Watch \"p0\" currently disabled; evaluation priority = 0; "
                                 "defined as:\nwatch(p0, wreg) order = order * 10 + 1;\n");
    run("order = 0;");
    run_slot_with_change(20);
    EXPECT_EQ(var("order"), 0);
    run("p0 = 1;");
    sched->sim(40, 0);  // the first sample of the command sees the old change
    EXPECT_EQ(var("order"), 0);
}

// Watches of one priority run newest first; a save and a restore keep that
// order, so the restored session runs them as before and saves the same.
TEST_F(Watches, RestoreKeepsTheOrderOfEqualPriorities)
{
    run("int order;");
    run("watch(p5/priority=5, wreg) order = order * 10 + 5;");
    run("watch(p0, wreg) order = order * 10 + 1;");
    run("watch(p5b/priority=5, wreg) order = order * 10 + 6;");
    auto saved = [] {
        FILE* f = std::tmpfile();
        EXPECT_EQ(save_watches(f), 1);
        std::rewind(f);
        std::string bytes;
        for (int c; (c = std::fgetc(f)) != EOF;)
            bytes.push_back(static_cast<char>(c));
        return std::make_pair(f, bytes);
    };
    auto [f, first] = saved();
    free_all_watches();
    std::rewind(f);
    ASSERT_EQ(rest_watches(f), 1);
    std::fclose(f);
    auto [g, again] = saved();
    std::fclose(g);
    EXPECT_EQ(again, first);
    run_slot_with_change(5);
    EXPECT_EQ(var("order"), 651);
}

TEST_F(Watches, DefinitionErrorsLeaveNothing)
{
    Array arr("warr", 8, 32, ARRAY);
    std::string out = run("watch(wa, warr) wreg = 1;");
    EXPECT_TRUE(has(out, "Array specification required for watching arrayed state, \"warr\".\n"));
    EXPECT_TRUE(has(out, "Watch statement not properly defined.\n"));
    EXPECT_EQ(find_name("wa"), nullptr);
    EXPECT_EQ(run("watch(wa, warr[3]) wreg = 1;"), "Watch, \"wa\", defined.\n");
    EXPECT_TRUE(has(run("watch(wreg, warr[3]) wreg = 1;"),
                    "State name, \"wreg\", already exists and so cannot define a watch.\n"));
    EXPECT_TRUE(has(run("watch(wb, nosuch) wreg = 1;"), "nosuch is not a valid state name to watch.\n"));
    State::reset_all_state(0);
}

TEST_F(Watches, WideElementsAreSampledWhole)
{
    // Meta entries are 352 bits wide: the sample holds all eleven words.
    Array meta("wmeta", 4, 352, ARRAY);
    Data v(352, 0);
    meta.write(1, v);
    run("int seen;");
    ASSERT_EQ(run("watch(wm, wmeta[1]) seen++;"), "Watch, \"wm\", defined.\n");
    Watch* w = find_name("wm") ? dynamic_cast<State*>(find_name("wm"))->object_as<Watch>() : nullptr;
    ASSERT_TRUE(w);
    EXPECT_GE(w->watched[0].last.size(), 11u);
    g_meta = &meta;
    sched->add_event(5, change_meta, 0);
    sched->sim(10, 0);
    EXPECT_EQ(var("seen"), 1);
    State::reset_all_state(0);
}

TEST_F(Watches, WatchThatResetsEverythingIsSafe)
{
    run("watch(wr, wreg) cmd(\"sim_reset\");");
    run_slot_with_change(5);
    EXPECT_EQ(find_name("wr"), nullptr);
}

}  // namespace
