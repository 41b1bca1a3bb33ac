// A local debug session whose project names the bus-switch plug-in: with
// the user's consent the session loads libxbarmodel.so from the program's
// folder, hands it the project's configuration line, and the switch's
// buses exist in the simulation it starts; the chips run with it.
#include "scenario.h"

#include <dlfcn.h>

namespace {

class XbarSession : public SessionFixture {};

TEST_F(XbarSession, TheSwitchPluginJoinsTheChipsOfTheSession)
{
    OpenThreadsProject({"cpu0", "cpu1"});
    for (auto& chip : p->Chips()) {
        // The switch's links need chips with their own ZE Rav and ready bus.
        chip->GetConfigInfo().SetFbusName(chip->GetName());
        chip->GetConfigInfo().SetRdybusName(chip->GetName());
    }
    CForeignModelOptions o = debug->Options().Workspace().foreign_models;
    o.use_xsw_foreign_model = true;
    o.xsw_config = "xsw_init 1 cpu0/m/cpu0 cpu1/m/cpu1";
    debug->Options().Workspace().foreign_models = o;
    prompt.answers = {Answer::Yes};  // loading the plug-in

    ASSERT_TRUE(debug->StartDebugging()) << (errors.reports.empty() ? "" : errors.reports.back());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_NE(prompt.asked[0].find("libxbarmodel.so"), std::string::npos) << prompt.asked[0];
    EXPECT_EQ(debug->LocalDebugger().LoadedLibraryCount(), 1);

    // A master link's receive and control buses are the switch's own.
    const std::string log = proj + "xbar.log";
    for (const std::string& line : {"log \"" + log + "\" responses", std::string("examine cpu0.xsw.fdat"),
                                    std::string("examine cpu1.xsw.txsel"), "close \"" + log + "\""})
        ASSERT_TRUE(debug->ExecuteCommand(line, 20000, false)) << line;
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("cpu0.xsw.fdat"), std::string::npos) << text;
    EXPECT_NE(text.find("cpu1.xsw.txsel"), std::string::npos) << text;
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;

    // The chips run with the switch in the cycle until the breakpoint.
    uint32_t sum = 0;
    scenario::RunToDoneAndExamine(*debug, *build, *p, proj + "run.log", sum);
    EXPECT_EQ(sum, 10u);
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
}

}  // namespace
