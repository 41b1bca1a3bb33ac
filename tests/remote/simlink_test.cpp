// The client library against a real simserver: every export's status with
// and without a connection, values of every width, a console run from the
// client with its call-backs, and the bundled example run remotely.
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <regex>

#include "remote/simlink/simlink.h"
#include "remote_fixture.h"

namespace {

using namespace remote_test;

// The functions from here to cb_int do nothing with what they get: they give the Define exports a
// valid pointer of each type where only the returned status matters.
void cb_text(const char*) {}
const char* cb_input()
{
    // A string literal, so the pointer stays valid after the return.
    return "exit";
}
void cb_load(const char*, int, const char*) {}
void cb_bp(const char*, int, int, int) {}
void cb_st(int, uint32_t) {}
void cb_void() {}
void cb_ref(const RS_REF_STATUS*) {}
void cb_int(int) {}

// Each export once; its result.
std::map<std::string, int> call_every_export()
{
    // The exports share these buffers. The entries of the braced list are evaluated from top to
    // bottom, so initialize comes first and get_handle runs before the calls that use handle 0.
    // The map then sorts by name, so the order of the calls can't be read from it.
    uint32_t w[64] = {1, 2};
    char name[300] = "";
    int a = 0, b = 0;
    double pct = 0;
    RS_STAT_CHARACTERISTIC rec{};
    return {
        {"initialize", RS_DIRA_initialize()},
        {"Define_Callback_Set_Prompt", RS_DIRA_Define_Callback_Set_Prompt(cb_text)},
        {"Define_Callback_Output_Message", RS_DIRA_Define_Callback_Output_Message(cb_text)},
        {"Define_Callback_Get_Console_Input", RS_DIRA_Define_Callback_Get_Console_Input(cb_input)},
        {"get_handle", RS_DIRA_get_handle("sim.time", -1)},
        {"get_fifo_handle", RS_DIRA_get_fifo_handle("no.such.fifo", 0)},
        {"delete_handle", RS_DIRA_delete_handle(123456)},
        {"get_state_value", RS_DIRA_get_state_value(0, w)},
        {"start_of_cycle", RS_DIRA_start_of_cycle(0)},
        {"clock_cycle", RS_DIRA_clock_cycle(0)},
        {"Define_Callback_Create_Chip", RS_DIRA_Define_Callback_Create_Chip(cb_text)},
        {"Define_Callback_Load_Ucode", RS_DIRA_Define_Callback_Load_Ucode(cb_load)},
        {"Define_Callback_Breakpoint", RS_DIRA_Define_Callback_Breakpoint(cb_bp)},
        {"Define_Callback_Breakpoint_Event", RS_DIRA_Define_Callback_Breakpoint_Event(cb_bp)},
        {"Define_Cancel_Callback_State_Transition",
         RS_DIRA_Define_Cancel_Callback_State_Transition(0, cb_st)},
        {"Define_Callback_State_Transition", RS_DIRA_Define_Callback_State_Transition(0, 1, cb_st, 9)},
        {"Cancel_State_Transition_Callback", RS_DIRA_Cancel_State_Transition_Callback(0)},
        {"get_state_info", RS_DIRA_get_state_info(0, name, &a, &b)},
        {"get_array_state_value", RS_DIRA_get_array_state_value(0, 0, w)},
        {"set_state_value", RS_DIRA_set_state_value(123456, w)},
        {"set_array_state_value", RS_DIRA_set_array_state_value(123456, 0, w)},
        {"ExecuteCommandStr", RS_DIRA_ExecuteCommandStr("")},
        {"find_wildcard_state_name", RS_DIRA_find_wildcard_state_name("no.such.*", name, 65)},
        {"Define_Callback_Init_Sim", RS_DIRA_Define_Callback_Init_Sim(cb_void)},
        {"Define_Callback_Sim_Reset", RS_DIRA_Define_Callback_Sim_Reset(cb_void)},
        {"Define_Callback_Restore", RS_DIRA_Define_Callback_Restore(cb_void)},
        {"get_stat_characteristic", RS_DIRA_get_stat_characteristic(0, &rec)},
        {"get_stat_bucket_data", RS_DIRA_get_stat_bucket_data(0, 0, &a, name)},
        {"stop_execution", RS_DIRA_stop_execution()},
        {"get_fifo_state_value", RS_DIRA_get_fifo_state_value(123456, 0, w)},
        {"set_fifo_state_value", RS_DIRA_set_fifo_state_value(123456, 0, w)},
        {"Define_CallbackRef_Status", RS_DIRA_Define_CallbackRef_Status(cb_ref)},
        {"Define_Automatic_Sim_Halt", RS_DIRA_Define_Automatic_Sim_Halt(cb_int)},
        {"clock_cycle_with_remainder", RS_DIRA_clock_cycle_with_remainder(0, &pct)},
        {"Define_Callback_Default_Go_Clock_Domain", RS_DIRA_Define_Callback_Default_Go_Clock_Domain(cb_int)},
        {"stop_execution_at_clk", RS_DIRA_stop_execution_at_clk(0)},
        {"init_gui_console", RS_DIRA_init_gui_console()},
        {"gui_execute_command", RS_DIRA_gui_execute_command("")},
        {"start_console", -100},  // run in its own test
    };
}

TEST(Simlink, WithoutAConnectionNothingIsSentAndTheStatusSaysSo)
{
    // Closing succeeds with nothing open, which also makes sure that the test starts without a
    // connection.
    ASSERT_EQ(Close_Connection("x"), RS_OK);
    for (const auto& [name, result] : call_every_export()) {
        if (name == "start_console")
            continue;
        // These four return a handle or a cycle number, and report failure as -1 instead of a
        // status.
        int want = name == "get_handle" || name == "get_fifo_handle" || name == "clock_cycle" ||
                           name == "clock_cycle_with_remainder"
                       ? -1
                       : RS_NO_CONNECTION;
        EXPECT_EQ(result, want) << name;
    }
    // The map holds only the marker -100 for start_console, so it is called here directly.
    EXPECT_EQ(RS_DIRA_start_console(), RS_NO_CONNECTION);
    EXPECT_EQ(Open_Connection(nullptr, RS_MODE_SIMULATION), RS_NULL_ARGUMENT);
    EXPECT_EQ(Close_Connection(nullptr), RS_NULL_ARGUMENT);
    // The refusal of a long host name is also written to standard error, so capturing starts
    // before the call. 128 characters is one more than the longest name accepted.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open_Connection(std::string(128, 'a').c_str(), RS_MODE_SIMULATION), RS_NO_CONNECTION);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 127 characters"), std::string::npos);
    // A mode that makes no client: still nothing sent.
    EXPECT_EQ(Open_Connection("localhost", 1), RS_OK);
    // Open_Connection returned RS_OK just before, so that result alone does not prove that calls
    // can be sent.
    EXPECT_EQ(RS_DIRA_initialize(), RS_NO_CONNECTION);
    EXPECT_EQ(Close_Connection("localhost"), RS_OK);
}

// Gives each test its own simserver process and a connection to it. A test that needs a chip calls
// model() first; the console test creates its own through its input.
class Connected : public ::testing::Test {
protected:
    void SetUp() override
    {
        server =
            std::make_unique<Child>("simserver_link", std::vector<std::string>{bin + "/remote/simserver"});
        // Opening before the server is registered and accepting would fail, so this polls first.
        // On failure the server's error output is shown.
        ASSERT_TRUE(server->wait_registered(1689)) << server->err();
        ASSERT_EQ(Open_Connection("localhost", RS_MODE_SIMULATION), RS_OK);
    }
    void TearDown() override
    {
        // The result is not checked, since some tests end with their server already gone. The
        // client side closes first, then reset() ends the child and waits for it, so the next test
        // does not meet this process.
        Close_Connection("localhost");
        server.reset();
    }
    // An ASSERT in here returns only from model(), so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well. The lines build on each other and are sent in this order.
    void model()
    {
        ASSERT_EQ(RS_DIRA_initialize(), RS_OK);
        for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init"})
            ASSERT_EQ(RS_DIRA_ExecuteCommandStr(line), RS_OK) << line;
    }
    std::unique_ptr<Child> server;
};

TEST_F(Connected, EveryExportsStatusWithAConnection)
{
    ASSERT_NO_FATAL_FAILURE(model());
    // Handle 123456 was never given out, which is why the calls using it expect RS_FALSE. Exports
    // without an entry in the table below are expected to return RS_OK, so one with another result
    // has to be added there.
    std::map<std::string, int> got = call_every_export();
    // Handle 0 is the first handle the test asked for: sim.time.
    const std::map<std::string, int> want = {{"initialize", RS_OK},
                                             {"get_handle", 0},
                                             {"get_fifo_handle", -1},
                                             {"delete_handle", RS_FALSE},
                                             {"get_state_value", RS_OK},
                                             {"clock_cycle", 0},
                                             {"Cancel_State_Transition_Callback", RS_OK},
                                             {"get_state_info", RS_OK},
                                             {"get_array_state_value", RS_OK},
                                             {"set_state_value", RS_FALSE},
                                             {"set_array_state_value", RS_FALSE},
                                             {"ExecuteCommandStr", RS_OK},
                                             {"find_wildcard_state_name", 0},
                                             {"get_stat_characteristic", RS_NO_CONNECTION},
                                             {"get_stat_bucket_data", RS_FALSE},
                                             {"stop_execution", 1},
                                             {"get_fifo_state_value", RS_FALSE},
                                             {"set_fifo_state_value", RS_FALSE},
                                             {"clock_cycle_with_remainder", 0},
                                             {"stop_execution_at_clk", 1},
                                             {"init_gui_console", 1},
                                             {"gui_execute_command", RS_OK},
                                             {"start_console", -100}};
    for (const auto& [name, result] : got) {
        auto it = want.find(name);
        // The Define exports and start_of_cycle succeed.
        EXPECT_EQ(result, it == want.end() ? RS_OK : it->second) << name;
    }
    // No reply once the server is gone.
    server->stop();
    // The client was not closed, so the status is RS_NO_REPLY and not RS_NO_CONNECTION. Exports
    // that return a handle or a cycle give -1 in both situations.
    EXPECT_EQ(RS_DIRA_initialize(), RS_NO_REPLY);
    EXPECT_EQ(RS_DIRA_get_handle("sim.time", -1), -1);
    EXPECT_EQ(RS_DIRA_clock_cycle(0), -1);
}

TEST_F(Connected, ValuesTravelWhole)
{
    ASSERT_NO_FATAL_FAILURE(model());
    int wide = RS_DIRA_get_handle("fdat_cp", -1);
    ASSERT_GE(wide, 0);
    // get_state_info is not told the size of this buffer, so it has to be large enough for the
    // name.
    char name[65];
    int width = 0, size = 0;
    ASSERT_EQ(RS_DIRA_get_state_info(wide, name, &width, &size), RS_OK);
    EXPECT_STREQ(name, "fdat_cp");
    EXPECT_EQ(width, 64);
    EXPECT_EQ(size, -1);

    // The two words differ, so a lost upper half or swapped words would show in the comparison.
    const uint32_t value[2] = {0xdeadbeefu, 0x01234567u};
    EXPECT_EQ(RS_DIRA_set_state_value(wide, value), RS_OK);
    // A 64-bit state fills two 32-bit words; the third holds a pattern that must survive the read.
    uint32_t back[3] = {0, 0, 0xaaaaaaaau};
    EXPECT_EQ(RS_DIRA_get_state_value(wide, back), RS_OK);
    EXPECT_EQ(back[0], value[0]);
    EXPECT_EQ(back[1], value[1]);
    EXPECT_EQ(back[2], 0xaaaaaaaau) << "wrote past the state's two words";

    int gpr = RS_DIRA_get_handle("f0.dp.gpr_a", -1);
    ASSERT_GE(gpr, 0);
    const uint32_t seven = 7;
    // The value goes in and comes back through the same handle and index 5, as a single word.
    EXPECT_EQ(RS_DIRA_set_array_state_value(gpr, 5, &seven), RS_OK);
    uint32_t got = 0;
    EXPECT_EQ(RS_DIRA_get_array_state_value(gpr, 5, &got), RS_OK);
    EXPECT_EQ(got, 7u);

    // Statistics: a state that is none leaves the record alone.
    RS_STAT_CHARACTERISTIC rec{};
    // A recognisable value is put in first, so that a write to the record would be noticed.
    rec.min = 12345;
    // The connection is alive here: this status also answers a handle whose state is not a
    // statistic. A null record, tried below with the same handle, gets a different status.
    EXPECT_EQ(RS_DIRA_get_stat_characteristic(wide, &rec), RS_NO_CONNECTION);
    EXPECT_EQ(rec.min, 12345);
    EXPECT_EQ(RS_DIRA_get_stat_characteristic(wide, nullptr), RS_NULL_ARGUMENT);

    // The clock at time 30: fbus cycle 2, half of it elapsed.
    ASSERT_EQ(RS_DIRA_ExecuteCommandStr("dep/s sim.time = 30"), RS_OK);
    // Starts at -1, so a percentage that was never written can't pass for a result. The return
    // value is the cycle and pct the elapsed part of it, from 0 to 100.
    double pct = -1;
    EXPECT_EQ(RS_DIRA_clock_cycle_with_remainder(1, &pct), 2);
    EXPECT_EQ(pct, 50.0);

    // Wildcards: a pattern starts, null continues.
    char found[65] = "";
    // The pattern has no wildcard and matches one name, so the call returns 1 and the continuation
    // with null finds nothing more and returns 0. The second call depends on the search begun by
    // the first.
    EXPECT_EQ(RS_DIRA_find_wildcard_state_name("sim.time", found, sizeof found), 1);
    EXPECT_STREQ(found, "sim.time");
    EXPECT_EQ(RS_DIRA_find_wildcard_state_name(nullptr, found, sizeof found), 0);
}

// ---- a console run from the client ------------------------------------------------------

std::mutex g_seen_mutex;
// Guarded, like the containers below, by g_seen_mutex. The call-backs take that mutex themselves,
// so the test must not hold it while start_console runs.
std::string g_output;
std::vector<std::string> g_prompts, g_chips;
std::vector<uint32_t> g_transitions;
std::deque<std::string> g_input;
// Keeps the line alive after on_input returns its c_str(); the pointer is good until the next call
// of on_input changes the string.
std::string g_line;

void on_output(const char* t)
{
    std::lock_guard<std::mutex> h(g_seen_mutex);
    // Appended, so the test can search the whole output however it was divided into messages.
    g_output += t;
}
void on_prompt(const char* p)
{
    std::lock_guard<std::mutex> h(g_seen_mutex);
    g_prompts.push_back(p);
}
void on_chip(const char* c)
{
    std::lock_guard<std::mutex> h(g_seen_mutex);
    g_chips.push_back(c);
}
void on_transition(int, uint32_t user)
{
    std::lock_guard<std::mutex> h(g_seen_mutex);
    // Keeps only the user word, which shows whether the value given at registration comes back
    // unchanged.
    g_transitions.push_back(user);
}
void on_cancel(int, uint32_t) {}
const char* on_input()
{
    std::lock_guard<std::mutex> h(g_seen_mutex);
    // With the list used up it answers "exit", so a console that asks too often ends instead of
    // waiting. The line is copied before pop_front destroys it.
    g_line = g_input.empty() ? "exit" : g_input.front();
    if (!g_input.empty())
        g_input.pop_front();
    return g_line.c_str();
}

TEST_F(Connected, ConsoleRunsOnClientInputAndEnds)
{
    // The if block is spread over three answers, so the console has to collect lines across
    // several input call-backs before it runs them. "go 2" then moves the time on, for the
    // transition call-back.
    g_input = {"chip",
               "printf(\"answer %d\\n\", 6 * 7);",
               "if (1) {",
               "printf(\"in block\\n\");",
               "}",
               "mem_init sram 4k",
               "mem_init sdram 1M",
               "init",
               "go 2",
               "exit"};
    ASSERT_EQ(RS_DIRA_initialize(), RS_OK);
    ASSERT_EQ(RS_DIRA_Define_Callback_Output_Message(on_output), RS_OK);
    ASSERT_EQ(RS_DIRA_Define_Callback_Set_Prompt(on_prompt), RS_OK);
    ASSERT_EQ(RS_DIRA_Define_Callback_Create_Chip(on_chip), RS_OK);
    // All call-backs are defined before start_console, which returns only when the session is
    // over.
    ASSERT_EQ(RS_DIRA_Define_Callback_Get_Console_Input(on_input), RS_OK);
    // Forwarded by the server, with no function here: answered and ignored.
    ASSERT_EQ(RS_DIRA_Define_Callback_Init_Sim(nullptr), RS_OK);
    // The handle is obtained before the console's "chip" line has run, and the transition
    // call-back is tied to it.
    int time = RS_DIRA_get_handle("sim.time", -1);
    ASSERT_GE(time, 0);
    ASSERT_EQ(RS_DIRA_Define_Cancel_Callback_State_Transition(time, on_cancel), RS_OK);
    ASSERT_EQ(RS_DIRA_Define_Callback_State_Transition(time, 1, on_transition, 77), RS_OK);

    EXPECT_EQ(RS_DIRA_start_console(), RS_OK);
    // The server must end by itself with code 0 after the console's exit; no signal is sent. The
    // registration is looked up only after that, when it must be gone.
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_EQ(registered_port(1689), 0);

    std::lock_guard<std::mutex> h(g_seen_mutex);
    EXPECT_NE(g_output.find("answer 42\n"), std::string::npos) << g_output;
    EXPECT_NE(g_output.find("in block\n"), std::string::npos) << g_output;
    // The session ends after exit without an error of its own.
    for (const std::string& said : {g_output, server->out(), server->err()})
        EXPECT_EQ(said.find("already defined"), std::string::npos) << said;
    // The input has one "chip" line, so exactly one creation is reported.
    ASSERT_EQ(g_chips.size(), 1u);
    ASSERT_FALSE(g_prompts.empty());
    // The number of transitions is left open; there must be at least one, or the loop below would
    // check nothing.
    EXPECT_FALSE(g_transitions.empty());
    for (uint32_t u : g_transitions)
        EXPECT_EQ(u, 77u);
    // All lines were asked for, so the console did not stop early.
    EXPECT_TRUE(g_input.empty());
}

pid_t g_doomed = -1;
const char* kill_server_then_answer()
{
    // The check matters because kill with -1 would signal every process this one may signal.
    // Resetting the variable afterwards makes the kill happen once.
    if (g_doomed > 0)
        kill(g_doomed, SIGKILL);
    g_doomed = -1;
    // This answer has no server left to go to, which is what start_console must notice.
    return "chip";
}

TEST_F(Connected, ConsoleEndsWhenTheServerDies)
{
    ASSERT_EQ(RS_DIRA_initialize(), RS_OK);
    ASSERT_EQ(RS_DIRA_Define_Callback_Get_Console_Input(kill_server_then_answer), RS_OK);
    // Taken before the console starts, since the call-back needs it at the first request for
    // input.
    g_doomed = server->pid();
    EXPECT_EQ(RS_DIRA_start_console(), RS_NO_REPLY);
    // alive() also collects the dead child and forgets its pid, so the destructor sends no signal
    // to it later.
    EXPECT_FALSE(server->alive());
    // The library is usable again: a new server, a new connection.
    server = std::make_unique<Child>("simserver_link2", std::vector<std::string>{bin + "/remote/simserver"});
    // A killed server had no chance to unregister, so an old port may still be listed;
    // wait_registered also demands that the port accepts a connection. The new child's name gives
    // it separate output files.
    ASSERT_TRUE(server->wait_registered(1689)) << server->err();
    // Opened without closing the dead connection first: the library has to cope with that.
    ASSERT_EQ(Open_Connection("localhost", RS_MODE_SIMULATION), RS_OK);
    EXPECT_EQ(RS_DIRA_initialize(), RS_OK);
}

// ---- the bundled example, local and remote -------------------------------------------------

TEST_F(Connected, ExampleReadsTheSameRegistersAsALocalRun)
{
    const std::string dir = "e2e_remote";
    ASSERT_TRUE(build_example(dir));

    // Local: chipsim prints what every context computed.
    std::string local = bin + "/local_run.out";
    // Runs inside dir, where the command file's relative name threads.uof can be found. Input
    // comes from /dev/null, so a prompt would meet the end of the file instead of waiting.
    std::string cmd = "cd " + dir + " && " + bin +
                      "/chip/chipsim -i " KIT_SOURCE_DIR "/examples/e2e/run.cmd </dev/null >" + local +
                      " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(local);
    // From engine and context to the sum and fib printed for them.
    std::map<std::pair<int, int>, std::pair<uint32_t, uint32_t>> expected;
    // The numbers are printed signed, and the casts below turn them back into register words: -1
    // becomes 0xffffffff.
    std::regex line(R"(microengine (\d) context (\d):  sum = (-?\d+)  fib = (-?\d+))");
    std::string text = read_file(local);
    for (std::sregex_iterator m(text.begin(), text.end(), line), e; m != e; ++m)
        expected[{std::stoi((*m)[1]), std::stoi((*m)[2])}] = {static_cast<uint32_t>(std::stol((*m)[3])),
                                                              static_cast<uint32_t>(std::stol((*m)[4]))};
    // Two engines with four contexts each. Without this check, output that failed to match would
    // leave the map short, and the lookups at the end would compare against zeros.
    ASSERT_EQ(expected.size(), 8u) << text;

    // Remote: the same command file's lines, from here.
    ASSERT_EQ(RS_DIRA_initialize(), RS_OK);
    std::ifstream in(KIT_SOURCE_DIR "/examples/e2e/run.cmd");
    std::string l;
    while (std::getline(in, l)) {
        // Printing has no part in the comparison, and exit is held back because the registers are
        // still to be read after the loop.
        if (l.empty() || l.rfind("//", 0) == 0 || l.rfind("printf", 0) == 0 || l == "exit")
            continue;
        // The server runs in the test's own directory and not in dir, so the file needs its path.
        // Only this exact line is rewritten.
        if (l == "load_uof_file threads.uof")
            l = "load_uof_file " + dir + "/threads.uof";
        ASSERT_EQ(RS_DIRA_ExecuteCommandStr(l.c_str()), RS_OK) << l;
    }
    for (int engine = 0; engine < 2; ++engine) {
        // Engine 1 gives "f1.dp.", so its registers are f1.dp.gpr_a and f1.dp.gpr_b.
        std::string prefix = "f" + std::to_string(engine) + ".dp.";
        int a = RS_DIRA_get_handle((prefix + "gpr_a").c_str(), -1);
        int b = RS_DIRA_get_handle((prefix + "gpr_b").c_str(), -1);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        for (int ctx = 0; ctx < 4; ++ctx) {
            uint32_t sum = 0, fib = 0;
            // The contexts' values lie 16 registers apart, at 0, 16, 32 and 48: the sum in gpr_a
            // and fib at the same index in gpr_b.
            ASSERT_EQ(RS_DIRA_get_array_state_value(a, 16 * ctx, &sum), RS_OK);
            ASSERT_EQ(RS_DIRA_get_array_state_value(b, 16 * ctx, &fib), RS_OK);
            auto want = expected[{engine, ctx}];
            EXPECT_EQ(sum, want.first) << "engine " << engine << " context " << ctx;
            EXPECT_EQ(fib, want.second) << "engine " << engine << " context " << ctx;
        }
    }
}

}  // namespace
