// The small records a simulation session starts from: which extensions
// the options name (equal when a session would load the same ones), the
// start-up options' setters that mark them modified only on a change, the
// worker thread's stop within a time limit, and the bound on how long the
// output call-back holds the simulator back.
#include "gui/debug/debug_records.h"
#include "gui/debug/session/dira_mgr.h"
#include "gui/shell/project/project.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

CForeignModelOptions Local(std::vector<std::string> dlls)
{
    CForeignModelOptions o;
    o.mode = CForeignModelOptions::kLocalExtension;
    for (const std::string& d : dlls)
        o.AddLocalDll(d, "/p/");
    return o;
}

TEST(ForeignModelOptions, EqualWhenASessionWouldLoadTheSameExtensions)
{
    EXPECT_TRUE(Local({"/p/a.so", "/p/b.so"}) == Local({"/p/a.so", "/p/b.so"}));
    EXPECT_FALSE(Local({"/p/a.so", "/p/b.so"}) == Local({"/p/b.so", "/p/a.so"}));
    EXPECT_FALSE(Local({"/p/a.so"}) == Local({"/p/A.so"}));

    CForeignModelOptions r1 = Local({"/p/a.so"}), r2 = Local({"/p/other.so"});
    r1.SetRemoteSimulation("host");
    r2.SetRemoteSimulation("host");
    EXPECT_TRUE(r1 == r2);  // the library lists do not count in mode 3
    r2.SetRemoteSimulation("Host");
    EXPECT_TRUE(r1 != r2);

    CForeignModelOptions e1, e2;
    e1.SetRemoteExtension("/p/x.so", "n", "/p/");
    e2.SetRemoteExtension("/p/x.so", "m", "/p/");
    EXPECT_FALSE(e1 == e2);

    CForeignModelOptions x1, x2;
    x1.xsw_config = "one";
    x2.xsw_config = "two";
    EXPECT_TRUE(x1 == x2);  // the configuration counts only with the model on
    x1.use_xsw_foreign_model = x2.use_xsw_foreign_model = true;
    EXPECT_FALSE(x1 == x2);

    x1.SetRemoteSimulation("host");
    x1.Reset();
    EXPECT_EQ(x1.mode, CForeignModelOptions::kNoExtension);
    EXPECT_TRUE(x1.remote_sim_node.empty());
    EXPECT_TRUE(x1.use_xsw_foreign_model);
    EXPECT_EQ(x1.xsw_config, "one");
}

TEST(SimStartupOptions, SettersMarkOnlyAChange)
{
    CSimStartupOptions o;
    int told = 0;
    o.on_step_unit_changed = [&told](int) { ++told; };
    o.SetStepUnit(0);
    EXPECT_FALSE(o.modified);
    EXPECT_EQ(told, 0);
    o.SetStepUnit(2);
    EXPECT_TRUE(o.modified);
    EXPECT_EQ(told, 1);

    std::unique_ptr<CScriptFile> s = std::make_unique<CScriptFile>();
    CScriptFile* script = s.get();
    o.modified = false;
    o.AddStartupScript(script);
    o.AddStartupScript(script);
    EXPECT_EQ(o.startup_scripts.size(), 1u);
    o.modified = false;
    o.SetStartupScripts({script});
    EXPECT_FALSE(o.modified);
    o.SetStartupScripts({});
    EXPECT_TRUE(o.modified);
    EXPECT_TRUE(o.startup_scripts.empty());
}

TEST(WorkerThread, AThreadThatIgnoresTheAbortIsReportedAndStaysKnown)
{
    CWorkerThread never_started;
    bool signalled = false;
    std::string error;
    EXPECT_TRUE(never_started.Stop([&] { signalled = true; }, 10, error));
    EXPECT_FALSE(signalled);

    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    CWorkerThread worker;
    worker.Start([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return go; });
        return 7;
    });
    EXPECT_FALSE(worker.Stop([&] { signalled = true; }, 20, error));
    EXPECT_TRUE(signalled);
    EXPECT_EQ(error, "Termination of thread failed");
    EXPECT_TRUE(worker.IsRunning());
    {
        std::lock_guard<std::mutex> hold(m);
        go = true;
    }
    cv.notify_all();
    error.clear();
    EXPECT_TRUE(worker.Stop([] {}, 10000, error));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.ExitCode(), 7);
}

TEST(OutputThrottle, ThirtyMillisecondsPerTextBeyondTheAllowedUpToTheBound)
{
    EXPECT_EQ(CDiraInterfaceMgr::ThrottleDelayMs(5, 5), 0);
    EXPECT_EQ(CDiraInterfaceMgr::ThrottleDelayMs(8, 5), 90);
    EXPECT_EQ(CDiraInterfaceMgr::ThrottleDelayMs(101, 100), 30);
    EXPECT_EQ(CDiraInterfaceMgr::ThrottleDelayMs(100000, 5), CDiraInterfaceMgr::kMaxThrottleMs);
}

}  // namespace
