// Two master links on one chip: the plug-in creates the switch's buses,
// reports every bus it cannot create and every state it cannot bind, stops
// the run and says it failed.
#include <gtest/gtest.h>

#include "plugin_loader.h"

namespace {

using namespace plugin_test;

TEST(PluginMaster, ReportsEveryBusAndStateItCannotHave)
{
    const Plugin p = load();
    ASSERT_TRUE(p.configure && p.init);
    start_simulator(p);
    // Both links name cpu0: the second set of buses exists already.
    p.configure("xsw_init 1 cpu0/m/cpu0 cpu0/m/cpu0");
    DIRA_ExecuteCommandStr("init");
    const std::string out = take_output();
    for (const char* bus : {"txsel", "fps", "fdat", "eop", "sop", "txasis", "rdybus", "rdyctl", "fbe_l"}) {
        const std::string m = std::string("ERROR: Could not create bus cpu0.xsw.") + bus + "\n";
        const size_t at = out.find(m);
        EXPECT_NE(at, std::string::npos) << m << out;
        EXPECT_EQ(out.find(m, at + 1), std::string::npos) << "once per bus: " << m;
    }
    // The receive fail line of a master link is the chip's: the first link
    // finds it, the second cannot add a client of the same name to it.
    EXPECT_EQ(out.find("Could not obtain handle for cpu0.xsw.rxfail\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Could not add client for cpu0.xsw.rxfail\n"), std::string::npos) << out;
    // The second link's clients have the first link's names.
    EXPECT_NE(out.find("Could not add client for cpu0.xsw.txsel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Foreign model xbar: initialization failed."), std::string::npos) << out;
    EXPECT_EQ(out.find("Simulation initialized."), std::string::npos) << out;
}

}  // namespace
