// The foreign-model dispatch of the variant builds: every model's hook runs
// even after another failed, failures are reported by model name, the
// simulation hooks run under their own error context, and the external
// save/restore routines each get their own copy of the file name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/messages.h"
#include "tests/kernel/dira_fixture.h"
#include "variants/builtin_model.h"
#include "variants/foreign_models.h"

namespace {

// The hooks are plain functions that cannot carry state of their own, so they log here in the
// order they run. The log lives as long as the process, and SetUp empties it so that one test does
// not see another's entries.
std::vector<std::string>& calls()
{
    static std::vector<std::string> c;
    return c;
}

// For these hooks 0 means failure and 1 success, the reverse of a process exit status.
int first_fails()
{
    calls().push_back("first");
    return 0;
}

int second_succeeds()
{
    calls().push_back("second");
    return 1;
}

int reports_an_error()
{
    sim_error("from inside the hook\n");
    return 1;
}

// The name is logged before it is overwritten, since the log needs the text as it arrived. Writing
// through the const pointer shows whether the next routine is handed the same buffer.
int changes_its_name(const char* name, int save)
{
    calls().push_back(std::string(name) + (save ? " save" : " restore"));
    std::memset(const_cast<char*>(name), 'x', std::strlen(name));
    return 0;
}

int reads_its_name(const char* name, int)
{
    calls().push_back(name);
    return 1;
}

class Foreign_models : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        install_foreign_model_calls();
        calls().clear();
    }
    // Takes the next slot of the schedule and puts one hook in all five entries, so a test can
    // dispatch any of the kinds to the same function.
    void add_model(const char* name, Foreign_model_fn hook)
    {
        Foreign_model& m = schedule->foreign_models[schedule->foreign_model_count++];
        m.name = name;
        m.initialize = m.pre_sim = m.post_sim = m.exit = m.reset = hook;
    }
};

TEST_F(Foreign_models, AFailingHookDoesNotStopTheOthers)
{
    add_model("alpha", first_fails);
    add_model("beta", second_succeeds);
    struct Case {
        int which;
        const char* message;
    };
    const Case cases[] = {
        {FM_INITIALIZE, "Foreign model alpha: initialization failed.\n"},
        {FM_PRE_SIM, "Foreign model alpha: pre_sim failed.\n"},
        {FM_POST_SIM, "Foreign model alpha: post_sim failed.\n"},
        {FM_EXIT, "Foreign model alpha: exit failed.\n"},
        {FM_RESET, "Foreign model alpha: reset failed.\n"},
    };
    for (const Case& c : cases) {
        calls().clear();
        take();
        // One failure decides the result: alpha's 0 outweighs beta's 1, though beta still runs.
        EXPECT_EQ(call_foreign_models(c.which), 0);
        EXPECT_EQ(calls(), (std::vector<std::string>{"first", "second"}));
        EXPECT_NE(take().find(c.message), std::string::npos) << c.message;
    }
}

TEST_F(Foreign_models, SimulationHooksRunUnderTheirContext)
{
    // The hook reports an error yet returns 1, so the dispatch still gives 1 and only the message
    // text tells the two kinds of call apart.
    add_model("m", reports_an_error);
    take();
    EXPECT_EQ(call_foreign_models(FM_PRE_SIM), 1);
    EXPECT_NE(take().find("foreign model simulation"), std::string::npos);
    EXPECT_EQ(call_foreign_models(FM_INITIALIZE), 1);
    EXPECT_EQ(take().find("foreign model simulation"), std::string::npos);
}

TEST_F(Foreign_models, SaveRestoreRoutinesGetTheirOwnCopy)
{
    add_model("alpha", second_succeeds);
    schedule->external_save_restore[0] = changes_its_name;
    schedule->external_save_restore[1] = reads_its_name;
    schedule->external_save_restore_count = 2;
    const std::string name(400, 'n');  // longer than any fixed copy
    EXPECT_EQ(call_external_save_restore_models(name.c_str(), 1), 0);
    ASSERT_EQ(calls().size(), 2u);
    // With a shared buffer this entry would be 400 letters x.
    EXPECT_EQ(calls()[1], name);  // untouched by the first routine
    // Two routines, one model: the failure is named by its slot.
    EXPECT_NE(take().find("Foreign model [0] save/restore operation returned with error status.\n"),
              std::string::npos);
    // As many routines as models: by the model's name.
    schedule->external_save_restore_count = 1;
    // A literal may be passed only because the routine that overwrites its argument gets a copy.
    EXPECT_EQ(call_external_save_restore_models("f.sav", 0), 0);
    EXPECT_NE(take().find("Foreign model alpha: save/resotre operation returned with error status.\n"),
              std::string::npos);
    // With no routines nothing can fail, so the result is 1 even though a model is still
    // registered.
    schedule->external_save_restore_count = 0;
    EXPECT_EQ(call_external_save_restore_models("f.sav", 1), 1);
}

TEST_F(Foreign_models, EachBuildStartsWithItsModel)
{
    for (auto build : {variants::Build::EXT, variants::Build::LITE, variants::Build::ROUTE}) {
        // Without this the second build's model would land in slot 1, and slot 0 would still show
        // the first's.
        schedule->foreign_model_count = 0;
        variants::install_builtin_model(build);
        ASSERT_EQ(schedule->foreign_model_count, 1);
        const Foreign_model& m = schedule->foreign_models[0];
        EXPECT_EQ(m.name, "Unnamed");
        EXPECT_EQ(m.pre_sim(), 1);
        EXPECT_EQ(m.post_sim(), 1);
        EXPECT_EQ(m.exit(), 1);
        EXPECT_TRUE(m.initialize && m.reset);
    }
}

}  // namespace
