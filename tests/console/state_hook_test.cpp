// A unit may keep a state lazily: a count stepped only when something
// outside the unit looks at it. Through every way a state is reached
// (examine, deposit, scripts, watches, traces, save and restore, reset,
// the interface, bindings of other units) such a unit must read exactly
// as its twin that steps the count every cycle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/err_ctx.h"
#include "console/examine.h"
#include "console/save_cmds.h"
#include "kernel/dira/dira.h"
#include "kernel/kernel_hooks.h"
#include "kernel/log_file.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"
#include "tests/console/console_session.h"

namespace {

std::string g_out;
void capture(const char* text)
{
    g_out += text;
}

// A 12-bit counter that adds 3 each cycle. Lazy, it only counts the
// cycles and folds them in from its hook; bound by another unit, it steps
// every cycle from then on.
struct Counter {
    explicit Counter(bool lazy_) : lazy(lazy_)
    {
        hook.sync = sync;
        hook.owner = this;
        if (lazy)
            count_state.set_hook(&hook);
    }
    void step()
    {
        odd = sched->core_clk_cycle & 1;
        if (lazy && !bound)
            ++pending;
        else
            count = (count + 3) & 0xFFF;
    }
    static void sync(void* owner, const State* s, int access)
    {
        Counter& c = *static_cast<Counter*>(owner);
        EXPECT_EQ(s, &c.count_state);
        c.count = (c.count + 3 * c.pending) & 0xFFF;
        c.pending = 0;
        if (access == State_hook::BOUND)
            c.bound = true;
    }

    bool lazy;
    bool bound = false;
    uint32_t pending = 0;
    State_hook hook;
    uint32_t odd = 0, count = 0, copy = 0;
    State odd_state{"art.fbox_odd_cycle", MODEL_ARTIFACT, 32, &odd};
    State count_state{"m.count", REGISTER, 12, &count};
    State copy_state{"m.copy", REGISTER, 12, &copy};  // a plain state to assign into
};
Counter* g_counter = nullptr;

class StateHook : public ::testing::Test {
protected:
    static void SetUpTestSuite() { console_test::open_session(capture); }
    void SetUp() override
    {
        console_test::start_test();
        dir = testing::TempDir() + "statehook_" + std::to_string(getpid()) + "_";
    }
    void TearDown() override
    {
        close_all_log_files();
        run("sim_reset");
        kernel_hooks.domain_step[0] = nullptr;
        g_counter = nullptr;
        sched->reset();
    }

public:
    std::string run(const std::string& line)
    {
        g_out.clear();
        execute_cmd_line(line.c_str());
        sched->halt = 0;
        return g_out;
    }
    static State* st(const char* name) { return dynamic_cast<State*>(find_name(name)); }
    static std::string read_file(const std::string& name)
    {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

protected:
    std::string dir;
};

// One way a value is reached; it runs after some cycles, on a counter
// that has cycles waiting when it is lazy.
struct Path {
    const char* name;
    int cycles;
    std::function<std::string(StateHook&)> read;
};

TEST_F(StateHook, LazyCountReadsAsTheEveryCycleTwinThroughEveryPath)
{
    const std::string sav = dir + "hook.sav";
    const std::string vcd = dir + "hook.vcd";
    const std::vector<Path> paths = {
        {"examine", 5, [](StateHook& t) { return t.run("ex m.count"); }},
        {"script value", 2, [](StateHook& t) { return t.run("printf(\"%d\\n\", m.count);"); }},
        {"script assignment", 3,
         [](StateHook& t) {
             t.run("int copy = 0;");
             return t.run("copy = m.count;") + t.run("ex copy");
         }},
        {"State::assign", 1,
         [](StateHook& t) {
             st("m.count")->assign(st("m.copy"));
             return t.run("ex m.copy");
         }},
        {"State_mux", 4,
         [](StateHook&) {
             State_mux m;
             m.init("m.count");
             return std::to_string(m.read());
         }},
        {"interface value", 2,
         [](StateHook&) {
             uint32_t w[2] = {0, 0};
             const DIRA_HANDLE h = DIRA_get_handle("m.count", DIRA_WHOLE_STATE);
             const int r = DIRA_get_state_value(h, w);
             DIRA_delete_handle(h);
             return std::to_string(r) + " " + std::to_string(w[0]);
         }},
        {"save", 3,
         [&](StateHook& t) {
             t.run("save " + sav);
             const std::string bytes = read_file(sav);
             return bytes.size() > 4 ? bytes.substr(4) : std::string("short save");  // less the date
         }},
        {"restore", 3,
         [&](StateHook& t) {
             // Cycles wait from after the save; the restored value must not take them.
             return t.run("restore " + sav) + t.run("ex m.count") + t.run("go 2") + t.run("ex m.count");
         }},
        {"deposit", 2,
         [](StateHook& t) { return t.run("dep m.count = 0x100") + t.run("go 2") + t.run("ex m.count"); }},
        {"script deposit", 2,
         [](StateHook& t) { return t.run("m.count = 0x200;") + t.run("go 2") + t.run("ex m.count"); }},
        {"deposit of bits", 1,
         [](StateHook& t) { return t.run("dep m.count<3:0> = 0") + t.run("go 1") + t.run("ex m.count"); }},
        {"trace", 2,
         [&](StateHook& t) {
             t.run("trace /vcd " + vcd + " m.count");
             t.run("go 5");
             t.run("close " + vcd);
             const std::string text = read_file(vcd);
             const size_t from = text.find("$version");  // after the date
             return from == std::string::npos ? "no trace" : text.substr(from);
         }},
        {"reset", 3, [](StateHook& t) { return t.run("sim_reset") + t.run("go 2") + t.run("ex m.count"); }},
        {"watch", 2,
         [](StateHook& t) {
             t.run("watch(w1, m.count) printf(\"w %d\\n\", m.count);");
             const std::string fired = t.run("go 3");
             State::remove(st("w1"));
             return fired;
         }},
        {"bound by another unit", 2,
         [](StateHook&) {
             const State* s = st("m.count");
             s->sync_bound();
             const uint32_t* word = s->word_ptr();
             std::string seen;
             for (int i = 0; i < 3; ++i) {
                 kernel_hooks.domain_step[0]();  // read by pointer after each step
                 seen += std::to_string(*word) + " ";
             }
             return seen;
         }},
    };
    std::vector<std::string> seen[2];
    std::vector<bool> waiting;
    for (int lazy = 0; lazy < 2; ++lazy) {
        if (lazy) {
            TearDown();
            SetUp();
        }
        run("sim_reset");  // as the way before left the script's definitions
        Counter counter(lazy != 0);
        g_counter = &counter;
        kernel_hooks.domain_step[0] = [] { g_counter->step(); };
        for (const Path& p : paths) {
            const std::string went = run("go " + std::to_string(p.cycles));
            if (lazy)
                waiting.push_back(counter.pending > 0);
            seen[lazy].push_back(went + p.read(*this));
        }
        EXPECT_EQ(sched->error_count, 0) << g_out;
        run("sim_reset");  // the watch goes before the counter
        kernel_hooks.domain_step[0] = nullptr;
        g_counter = nullptr;
    }
    ASSERT_EQ(seen[0].size(), paths.size());
    ASSERT_EQ(seen[1].size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(waiting[i]) << paths[i].name << ": nothing was left to fold";
        EXPECT_EQ(seen[1][i], seen[0][i]) << paths[i].name;
    }
    // The twin's own figures: 5 cycles of 3.
    EXPECT_NE(seen[0][0].find("0x00F"), std::string::npos) << seen[0][0];
}

}  // namespace
