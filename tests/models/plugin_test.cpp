// The plug-in in a simulator with two chips on slave links: a refused
// configuration, the initialisation that binds the chips' ZE Rav states,
// a run, and the second initialisation that the model refuses.
#include <gtest/gtest.h>

#include "plugin_loader.h"

namespace {

using namespace plugin_test;

TEST(Plugin, ExportsOnlyItsTwoEntryPoints)
{
    const Plugin p = load();
    ASSERT_NE(p.lib, nullptr) << dlerror();
    ASSERT_NE(p.configure, nullptr);
    ASSERT_TRUE(p.init && p.pre && p.post && p.exit);
    EXPECT_EQ(dlsym(p.lib, "_ZN3xsw12parse_configESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
    EXPECT_EQ(p.configure(nullptr), 0);
    // Any length is taken whole; the result counts the terminator.
    const std::string long_text = "xsw_init 1 " + std::string(500, 'c') + "/s/x y/s/y";
    EXPECT_EQ(p.configure(long_text.c_str()), static_cast<int32_t>(long_text.size() + 1));
}

TEST(Plugin, LifecycleInTheSimulator)
{
    const Plugin p = load();
    ASSERT_TRUE(p.configure && p.init);
    start_simulator(p);

    // Hooks before any initialisation touch nothing.
    EXPECT_EQ(p.pre(), 1);
    EXPECT_EQ(p.post(), 1);

    const std::string bad = "xsw_init 2 cpu0/s/cpu0 cpu1/s/cpu1 cpu0/s/cpu0";
    p.configure(bad.c_str());
    DIRA_ExecuteCommandStr("init");
    std::string out = take_output();
    EXPECT_NE(out.find("fbus:0> Invalid XSW configuration string \"" + bad + "\"\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Foreign model xbar: initialization failed."), std::string::npos) << out;
    EXPECT_EQ(out.find("Simulation initialized."), std::string::npos) << out;
    EXPECT_EQ(p.pre(), 1) << "nothing was created, so there is nothing to run";
    EXPECT_EQ(p.post(), 1);

    // The last configuration wins; a refused one left nothing behind.
    p.configure("xsw_init 1 cpu0/m/cpu0 cpu1/m/cpu1");
    p.configure("xsw_init 1 cpu0//s//cpu0 cpu1/s/cpu1");
    DIRA_ExecuteCommandStr("init");
    out = take_output();
    EXPECT_NE(out.find("Configuring for 1 XSW\nfbus:0> Creating XSW 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Simulation initialized."), std::string::npos) << out;
    EXPECT_EQ(out.find("Could not"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;

    ASSERT_EQ(DIRA_ExecuteCommandStr("go 40"), 1);
    out = take_output();
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("Invalid"), std::string::npos) << out;

    // A second initialisation is refused: the bus clients of the first
    // stand for the rest of the process.
    EXPECT_EQ(p.init(), 0);
    EXPECT_NE(take_output().find("already initialised"), std::string::npos);
    ASSERT_EQ(DIRA_ExecuteCommandStr("go 4"), 1);
    EXPECT_EQ(take_output().find("failed"), std::string::npos);

    EXPECT_EQ(p.exit(), 1);
    EXPECT_EQ(take_output(), "foreign_model_exit called\n");
}

}  // namespace
