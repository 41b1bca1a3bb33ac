// A host program as a debugger front end writes one: it loads the
// simulator library with dlopen, fetches the interface by name, creates a
// chip through console lines, and reads and writes states from a second
// thread while the first runs the simulation.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/dira/dira.h"

namespace {

// KIT_BINARY_DIR has to be a string literal, because the two parts are joined at compile time.
// Both dlopen and the nm command below use this path, so the symbols listed belong to the library
// under test.
const char* const library_path = KIT_BINARY_DIR "/simcore/libsimcore.so";

// The entries this host uses, fetched by name.
struct Api {
    // Handle from dlopen; fetch() looks names up in it, so load() has to set it first.
    void* lib = nullptr;
    // decltype does not evaluate its operand, so each pointer takes its type from the header
    // without making this program link against the function. A signature changed in dira.h carries
    // over to these fields on the next build.
    decltype(&DIRA_initialize) initialize = nullptr;
    decltype(&DIRA_start_console) start_console = nullptr;
    decltype(&DIRA_init_gui_console) init_gui_console = nullptr;
    decltype(&DIRA_gui_execute_command) gui_execute_command = nullptr;
    decltype(&DIRA_ExecuteCommandStr) execute_command_str = nullptr;
    decltype(&DIRA_get_handle) get_handle = nullptr;
    decltype(&DIRA_delete_handle) delete_handle = nullptr;
    decltype(&DIRA_get_state_value) get_state_value = nullptr;
    decltype(&DIRA_set_state_value) set_state_value = nullptr;
    decltype(&DIRA_import_state) import_state = nullptr;
    decltype(&DIRA_clock_cycle) clock_cycle = nullptr;
    decltype(&DIRA_stop_execution) stop_execution = nullptr;
    decltype(&DIRA_get_gui_mode) get_gui_mode = nullptr;
    decltype(&DIRA_Register_Foreign_Model) register_foreign_model = nullptr;
    decltype(&DIRA_Define_Callback_Output_Message) on_output = nullptr;
    decltype(&DIRA_Define_Callback_Set_Prompt) on_prompt = nullptr;
    decltype(&DIRA_Define_Callback_Create_Chip) on_create_chip = nullptr;
    decltype(&DIRA_Define_Callback_Init_Sim) on_init_sim = nullptr;
    decltype(&DIRA_Define_Callback_Sim_Reset) on_sim_reset = nullptr;
    decltype(&DIRA_Define_Automatic_Sim_Halt) on_halt = nullptr;
    decltype(&DIRA_Define_Callback_Default_Go_Clock_Domain) on_go_domain = nullptr;
    decltype(&DIRA_Define_Cancel_Callback_State_Transition) define_cancel = nullptr;
    decltype(&DIRA_Define_Callback_State_Transition) define_transition = nullptr;
    decltype(&DIRA_define_console_variable) define_console_variable = nullptr;
    decltype(&DIRA_register_console_function) register_console_function = nullptr;

    // F is deduced from the field passed in, so the cast gives the address that field's type and
    // no signature is written twice. A name that is not found fails the running test but does not
    // stop the loading, so one run reports all the absent names.
    template <class F>
    void fetch(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(lib, name));
        EXPECT_NE(f, nullptr) << name;
    }
    bool load()
    {
        // RTLD_NOW resolves the library's undefined functions here, so an unresolved one fails the
        // load and not a later call. RTLD_LOCAL keeps its symbols out of the global lookup, which
        // leaves dlsym on this handle as the way to reach them.
        lib = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        fetch(initialize, "DIRA_initialize");
        fetch(start_console, "DIRA_start_console");
        fetch(init_gui_console, "DIRA_init_gui_console");
        fetch(gui_execute_command, "DIRA_gui_execute_command");
        fetch(execute_command_str, "DIRA_ExecuteCommandStr");
        fetch(get_handle, "DIRA_get_handle");
        fetch(delete_handle, "DIRA_delete_handle");
        fetch(get_state_value, "DIRA_get_state_value");
        fetch(set_state_value, "DIRA_set_state_value");
        fetch(import_state, "DIRA_import_state");
        fetch(clock_cycle, "DIRA_clock_cycle");
        fetch(stop_execution, "DIRA_stop_execution");
        fetch(get_gui_mode, "DIRA_get_gui_mode");
        fetch(register_foreign_model, "DIRA_Register_Foreign_Model");
        fetch(on_output, "DIRA_Define_Callback_Output_Message");
        fetch(on_prompt, "DIRA_Define_Callback_Set_Prompt");
        fetch(on_create_chip, "DIRA_Define_Callback_Create_Chip");
        fetch(on_init_sim, "DIRA_Define_Callback_Init_Sim");
        fetch(on_sim_reset, "DIRA_Define_Callback_Sim_Reset");
        fetch(on_halt, "DIRA_Define_Automatic_Sim_Halt");
        fetch(on_go_domain, "DIRA_Define_Callback_Default_Go_Clock_Domain");
        fetch(define_cancel, "DIRA_Define_Cancel_Callback_State_Transition");
        fetch(define_transition, "DIRA_Define_Callback_State_Transition");
        fetch(define_console_variable, "DIRA_define_console_variable");
        fetch(register_console_function, "DIRA_register_console_function");
        return true;
    }
};

// What the callbacks saw, in order; they run on the simulation thread.
std::mutex events_mutex;
// Both events and output are guarded by events_mutex; go through event(), take_events() and
// take_output(), or take the lock as the output callback does. The two counters below are atomic
// because their callbacks count without the lock.
std::vector<std::string> events;
std::string output;
std::atomic<int> pre_sims{0};
std::atomic<int> post_sims{0};

void event(const std::string& e)
{
    std::lock_guard<std::mutex> g(events_mutex);
    events.push_back(e);
}
// Swapping with an empty vector hands over the events and clears the log in one locked step. Tests
// also call this just to drop what earlier commands left behind.
std::vector<std::string> take_events()
{
    std::lock_guard<std::mutex> g(events_mutex);
    std::vector<std::string> out;
    out.swap(events);
    return out;
}
std::string take_output()
{
    std::lock_guard<std::mutex> g(events_mutex);
    std::string out;
    out.swap(output);
    return out;
}

// The host's own word, registered as a state.
uint32_t host_word = 0;

// Brings the simulator up once: load, callbacks, foreign model, host state, console, then the
// chip. If loading or initialising fails, ready stays false and the tests stop at their first
// assertion.
struct Session {
    Api api;
    bool ready = false;
    std::vector<std::string> startup_events;

    Session()
    {
        if (!api.load() || !api.initialize())
            return;
        // The callbacks are lambdas without captures because only those convert to plain function
        // pointers. That is why the log, the output and the counters live at namespace level and
        // not in Session.
        api.on_output([](const char* t) {
            std::lock_guard<std::mutex> g(events_mutex);
            output += t;
        });
        api.on_prompt([](const char*) { event("prompt"); });
        api.on_create_chip([](const char* chip) { event(std::string("create_chip ") + chip); });
        api.on_init_sim([] { event("init_sim"); });
        api.on_sim_reset([] { event("sim_reset"); });
        api.on_halt([](int code) { event("halt " + std::to_string(code)); });
        api.on_go_domain([](int d) { event("go_domain " + std::to_string(d)); });
        api.get_handle("__gui__", -1);
        // The five hooks are, in order, initialise, pre-sim, post-sim, exit and reset. The model
        // has to be registered before the "init" line, since the startup check expects its
        // initialise hook to run there. The pre-sim and post-sim hooks only count, which keeps
        // thousands of entries out of the event log.
        api.register_foreign_model(
            "counter",
            [] {
                event("fm initialize");
                return 1;
            },
            [] {
                ++pre_sims;
                return 1;
            },
            [] {
                ++post_sims;
                return 1;
            },
            [] {
                event("fm exit");
                return 1;
            },
            [] {
                event("fm reset");
                return 1;
            });
        // The simulator is given the address of host_word, so the variable must outlive it; static
        // storage takes care of that.
        api.import_state("host.word", &host_word, 0);
        api.init_gui_console();
        api.gui_execute_command("chip");
        api.gui_execute_command("mem_init sram 64k");
        api.gui_execute_command("mem_init sdram 1m");
        api.gui_execute_command("init");
        // Keeps the startup events for the test that checks their order, and leaves an empty log
        // for the others.
        startup_events = take_events();
        take_output();
        ready = true;
    }
};

// The static is built on the first call and shared by all tests in the process, so each test also
// works when run alone. The simulator keeps its state between tests, so they compare cycle counts
// with a value read at their start, unless they reset it first.
Session& session()
{
    static Session s;
    return s;
}

TEST(SimcoreLibrary, ExportsTheInterfaceAndNothingElse)
{
    std::string command = std::string("nm -D --defined-only ") + library_path;
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        char addr[64], type[8], name[400];
        // Each width is one less than its array, leaving room for the terminating zero. Lines that
        // do not give three fields are skipped.
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3)
            names.insert(name);
    }
    // A failing nm, for example on a wrong path, must not pass as a library with no stray exports.
    // The check for an empty set guards against the same thing, as the loop below would then test
    // nothing.
    ASSERT_EQ(pclose(nm), 0);
    ASSERT_FALSE(names.empty());
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    for (const std::string& n : names)
        EXPECT_EQ(n.rfind("DIRA_", 0), 0u) << n << " is exported";
    for (const char* n :
         {"DIRA_initialize", "DIRA_start_console", "DIRA_init_gui_console", "DIRA_gui_execute_command",
          "DIRA_get_handle", "DIRA_output_to_console", "DIRA_printf", "DIRA_define_console_variable",
          "DIRA_register_console_function", "DIRA_get_chip_id", "DIRA_Define_Callback_Handle_Deleted",
          "DIRA_decompose_ref_packet"})
        EXPECT_EQ(names.count(n), 1u) << n << " is missing";
}

TEST(SimcoreLibrary, ChipCreationAndInitCallTheHostInOrder)
{
    Session& s = session();
    ASSERT_TRUE(s.ready);
    EXPECT_EQ(s.api.get_gui_mode(), 1);
    // The prompt after each line; the foreign model's initialisation
    // before the host hears that the model is initialised.
    EXPECT_EQ(s.startup_events, (std::vector<std::string>{"prompt", "create_chip ", "prompt", "prompt",
                                                          "prompt", "fm initialize", "init_sim", "prompt"}));
}

TEST(SimcoreLibrary, SecondThreadReadsAndWritesWhileTheFirstRuns)
{
    Session& s = session();
    ASSERT_TRUE(s.ready);
    Api& api = s.api;
    // The handles are fetched before the reader starts, so the thread only reads these variables
    // and a bad handle ends the test while there is no thread to join.
    DIRA_HANDLE cycle = api.get_handle("sim.core_clk_cycle", -1);
    DIRA_HANDLE word = api.get_handle("host.word", -1);
    ASSERT_GE(cycle, 0);
    ASSERT_GE(word, 0);
    uint32_t start = 0;
    ASSERT_EQ(api.get_state_value(cycle, &start), 1);

    std::atomic<bool> done{false};
    // seen and written need no lock: only the reader touches them while it runs, and the main
    // thread looks at them after join().
    std::vector<uint32_t> seen;
    uint32_t written = 0;
    std::thread reader([&] {
        while (!done.load()) {
            uint32_t v = 0;
            if (api.get_state_value(cycle, &v) == 1)
                seen.push_back(v);
            ++written;
            api.set_state_value(word, &written);
            // Creating and deleting a handle on every pass makes the handle table change while the
            // simulation is running.
            DIRA_HANDLE extra = api.get_handle("sim.time", -1);
            api.delete_handle(extra);
        }
    });
    pre_sims = 0;
    post_sims = 0;
    // This call returns when the 3000 cycles are done, so the reader overlaps the whole run and is
    // told to stop only afterwards.
    api.gui_execute_command("go 3000");
    done = true;
    reader.join();

    uint32_t end = 0;
    ASSERT_EQ(api.get_state_value(cycle, &end), 1);
    EXPECT_EQ(end, start + 3000);
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_LE(seen[i - 1], seen[i]) << "cycle went backwards at read " << i;
    // The reader may not get a turn before the run ends, in which case seen is empty and has no
    // front or back.
    if (!seen.empty()) {
        EXPECT_GE(seen.front(), start);
        EXPECT_LE(seen.back(), end);
    }
    uint32_t last = 0;
    ASSERT_EQ(api.get_state_value(word, &last), 1);
    // The last value written must be visible both through the handle and in the variable itself.
    // This also holds if the reader never ran, since both sides are then 0.
    EXPECT_EQ(last, written);
    EXPECT_EQ(host_word, written);
    // One pre-sim and one post-sim per time slot: with the default clocks
    // every slot is a core edge.
    EXPECT_EQ(pre_sims.load(), 3000);
    EXPECT_EQ(pre_sims.load(), post_sims.load());
    api.delete_handle(cycle);
    api.delete_handle(word);
}

TEST(SimcoreLibrary, StopFromAnotherThreadEndsARunWithoutEnd)
{
    Session& s = session();
    ASSERT_TRUE(s.ready);
    Api& api = s.api;
    // Drops events of earlier tests, so that the first one found below comes from this run.
    take_events();
    int64_t from = api.clock_cycle(0);
    // The stopper must exist before the "go -1" line, because that call holds this thread until
    // somebody stops the run.
    std::thread stopper([&] {
        // Waits for the run to get going, then asks it to stop.
        while (api.clock_cycle(0) < from + 50)
            std::this_thread::yield();
        api.stop_execution();
    });
    api.gui_execute_command("go -1");
    stopper.join();
    std::vector<std::string> e = take_events();
    ASSERT_FALSE(e.empty());
    // The halt callback has to come before any prompt, hence the check on the first event only.
    EXPECT_EQ(e.front(), "halt 10");
    EXPECT_GE(api.clock_cycle(0), from + 50);
    // The simulation goes on normally afterwards.
    int64_t at = api.clock_cycle(0);
    api.execute_command_str("go 5");
    EXPECT_EQ(api.clock_cycle(0), at + 5);
}

// A plain int is enough, as the callback is expected on the thread that issues the command. It
// sits at namespace level because the callback cannot capture.
int transitions_seen = 0;

TEST(SimcoreLibrary, StateTransitionCallbacksRunOnTheSimulationThread)
{
    Session& s = session();
    ASSERT_TRUE(s.ready);
    Api& api = s.api;
    DIRA_HANDLE h = api.get_handle("sim.fbus_clk_cycle", -1);
    ASSERT_EQ(api.define_cancel(h, [](DIRA_HANDLE, void*) { return 1; }), 1);
    // Static so that the lambda can read it without a capture. It is assigned in a separate
    // statement because a static initialiser would run only once, even if the test is repeated in
    // one process.
    static std::thread::id sim_thread;
    sim_thread = std::this_thread::get_id();
    transitions_seen = 0;
    ASSERT_EQ(api.define_transition(
                  h, 0,
                  [](DIRA_HANDLE, void*) {
                      EXPECT_EQ(std::this_thread::get_id(), sim_thread);
                      ++transitions_seen;
                      return 1;
                  },
                  nullptr),
              1);
    api.gui_execute_command("go /fbus 4");
    // One call per fbus cycle: the state changes once in each of the four cycles.
    EXPECT_EQ(transitions_seen, 4);
    api.delete_handle(h);
}

TEST(SimcoreLibrary, ResetAndClockDomainReachTheHost)
{
    Session& s = session();
    ASSERT_TRUE(s.ready);
    Api& api = s.api;
    take_events();
    api.gui_execute_command("go_clk_domain fbus");
    api.gui_execute_command("sim_reset");
    // Goes back to fbox, which the host sees as domain 0, so the shared session is not left on
    // fbus for later tests. The expected list also fixes the order within a reset: the host hears
    // of it before the foreign model does.
    api.gui_execute_command("go_clk_domain fbox");
    EXPECT_EQ(take_events(), (std::vector<std::string>{"go_domain 1", "prompt", "sim_reset", "fm reset",
                                                       "prompt", "go_domain 0", "prompt"}));
    EXPECT_EQ(api.clock_cycle(0), 0);
}

int host_add(int a, int b)
{
    return a + b;
}

TEST(SimcoreLibrary, HostDefinedVariablesAndFunctions)
{
    Session& s = session();
    ASSERT_TRUE(s.ready);
    Api& api = s.api;
    // The three results are told apart: 1 for a new variable, -1 for one the host has already
    // defined, and 0 for a name that is a simulator state.
    ASSERT_EQ(api.define_console_variable("host_var"), 1);
    EXPECT_EQ(api.define_console_variable("host_var"), -1);
    EXPECT_EQ(api.define_console_variable("sim.time"), 0);
    DIRA_HANDLE h = api.get_handle("host_var", -1);
    ASSERT_GE(h, 0);
    // Starts at 7 so that the 0 read below shows that a value was really stored.
    uint32_t out = 7;
    EXPECT_EQ(api.get_state_value(h, &out), 1);
    EXPECT_EQ(out, 0u);

    // The cast only makes the pointer fit the registration call. A function may be called only
    // through its real type, so it must be cast back before any call; this test registers it and
    // never runs it.
    auto fn = reinterpret_cast<DIRA_CONSOLE_FUNCTION>(host_add);
    EXPECT_EQ(api.register_console_function("host_add", fn, 0, 2), 1);
    EXPECT_EQ(api.register_console_function("host_add", fn, 0, 2), 0);  // taken
    EXPECT_EQ(api.register_console_function("host_bad", fn, 4, 0), 0);
    EXPECT_GE(api.get_handle("host_add", -1), 0);
    take_output();
}

// The interactive console reads standard input until it ends, then the
// simulator shuts down (the foreign models' exit hooks run). Run in a child
// process: the simulator is gone afterwards.
int console_on_input(const char* input)
{
    // Each failing step returns its own number, so the exit code shown by the death test tells
    // where the child stopped.
    Session& s = session();
    if (!s.ready)
        return 2;
    int fds[2];
    if (pipe(fds) != 0)
        return 3;
    // The whole input is written before anyone reads the pipe, which works while it fits in the
    // pipe's buffer. A longer input would block here for good.
    ssize_t n = write(fds[1], input, std::strlen(input));
    // The console sees the end of its input only when no write end is open, and this process holds
    // one itself. Without this close, start_console() would wait forever.
    close(fds[1]);
    if (n < 0 || dup2(fds[0], 0) < 0)
        return 4;
    take_events();
    if (s.api.start_console() != 1)
        return 5;
    std::vector<std::string> e = take_events();
    bool domain = false, exited = false;
    for (const std::string& x : e) {
        // The exit hook counts only once the domain change has been seen, so the loop checks the
        // order as well as the presence of both events.
        domain |= x == "go_domain 2";
        exited |= x == "fm exit" && domain;
    }
    return domain && exited ? 0 : 6;
}

// googletest runs suites whose names end in DeathTest before the others, so the parent has
// normally not loaded the simulator yet when this one starts.
TEST(SimcoreLibraryDeathTest, StartConsoleRunsUntilInputEndsThenShutsDown)
{
    // The threadsafe style starts the test program afresh for the child, which then builds its own
    // Session. A plain fork would copy only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child without running static destructors or atexit handlers, so nothing
    // touches the simulator after it has shut down, and the exit code is the one from
    // console_on_input().
    EXPECT_EXIT(std::_Exit(console_on_input("go_clk_domain pci\n")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
