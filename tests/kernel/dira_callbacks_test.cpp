// Host callbacks, state-transition callbacks and their order, foreign-model
// tables, clock queries and run control.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/state/array.h"
#include "tests/kernel/dira_fixture.h"

namespace {

using DiraCallbacks = DiraTest;

bool has(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// Shared log of the callbacks below. They are plain function pointers with no access to the
// fixture, so they report here, and a test must clear the log before it relies on the contents.
std::vector<std::string> calls;

// Like the other empty functions here, this serves as an address to compare; the setter test does
// not call it.
void on_text(const char*) {}
void on_int(int v)
{
    calls.push_back("halt " + std::to_string(v));
}
void on_void() {}
void on_chip(const char*) {}
void on_break(const char* chip, int fbox, int uaddr, int ctx)
{
    calls.push_back(std::string("break ") + chip + " " + std::to_string(fbox) + " " + std::to_string(uaddr) +
                    " " + std::to_string(ctx));
}

TEST_F(DiraCallbacks, EachSetterFillsItsSlotAndNullClearsIt)
{
    Host_callbacks& c = schedule->callbacks;
    EXPECT_EQ(DIRA_Define_Callback_Create_Chip(on_chip), 1);
    EXPECT_EQ(c.create_chip, on_chip);
    EXPECT_EQ(DIRA_Define_Callback_Init_Sim(on_void), 1);
    EXPECT_EQ(c.init_sim, on_void);
    EXPECT_EQ(DIRA_Define_Automatic_Sim_Halt(on_int), 1);
    EXPECT_EQ(c.automatic_sim_halt, on_int);
    EXPECT_EQ(DIRA_Define_Callback_Sim_Reset(on_void), 1);
    EXPECT_EQ(c.sim_reset, on_void);
    EXPECT_EQ(DIRA_Define_Callback_Restore(on_void), 1);
    EXPECT_EQ(c.restore, on_void);
    EXPECT_EQ(DIRA_Define_Callback_Breakpoint_Event(on_break), 1);
    EXPECT_EQ(c.breakpoint_event, on_break);
    EXPECT_EQ(DIRA_Define_Callback_Breakpoint(on_break), 1);
    EXPECT_EQ(c.breakpoint, on_break);
    EXPECT_EQ(DIRA_Define_Callback_Default_Go_Clock_Domain(on_int), 1);
    EXPECT_EQ(c.default_go_clock_domain, on_int);
    EXPECT_EQ(DIRA_Define_Callback_Set_Prompt(on_text), 1);
    EXPECT_EQ(c.set_prompt, on_text);
    EXPECT_EQ(DIRA_Define_Callback_Handle_Deleted(on_int), 1);
    EXPECT_EQ(c.handle_deleted, on_int);
    // A lambda without captures converts to a plain function pointer. Its address has no name to
    // compare with, so the check is only that the slot was filled.
    EXPECT_EQ(DIRA_Define_Callback_Load_Ucode([](const char*, int, int) {}), 1);
    EXPECT_NE(c.load_ucode, nullptr);
    EXPECT_EQ(DIRA_Define_Callback_Ref_Status([](const char*, uint32_t*) {}), 1);
    EXPECT_NE(c.ref_status, nullptr);
    EXPECT_EQ(DIRA_Define_Callback_Get_Console_Input([](char*, int) { return 0; }), 1);
    EXPECT_NE(c.get_console_input, nullptr);
    // Null is a valid argument: the setter still returns 1, and the slot is empty afterwards.
    EXPECT_EQ(DIRA_Define_Callback_Init_Sim(nullptr), 1);
    EXPECT_EQ(c.init_sim, nullptr);
}

TEST_F(DiraCallbacks, HaltsAndBreakpointsReachTheHost)
{
    calls.clear();
    DIRA_Define_Automatic_Sim_Halt(on_int);
    DIRA_Define_Callback_Breakpoint(on_break);
    schedule->set_halt(HALT_USER);  // the user's own halt is not announced
    schedule->set_halt(HALT_NOT_INITIALIZED);
    // Clears the halt left by the calls above, so that the breakpoint starts from a schedule that
    // is not halted.
    schedule->halt = 0;
    schedule->core_clk_cycle = 7;
    // The log holds nothing from the two set_halt calls. Both entries come from this hit, the halt
    // notice first and the breakpoint callback after it.
    EXPECT_EQ(schedule->breakpoint_hit("chipA", "chipA.", "f3", 3, 40, "", 2), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"halt 7", "break chipA 3 40 2"}));
}

// ---- state transitions --------------------------------------------------------

uint32_t word_a = 0, word_b = 0, word_c = 0;
// Their addresses are handed over as user data, so a log entry tells which definition fired: "cb
// 2" stands for user_b.
int user_a = 1, user_b = 2, user_c = 3;

int record(DIRA_HANDLE, void* user)
{
    calls.push_back("cb " + std::to_string(*static_cast<int*>(user)));
    return 1;
}
// One test defines its callback with null user data, so null is logged as 0 instead of being
// dereferenced.
int cancel_record(DIRA_HANDLE, void* user)
{
    calls.push_back("cancel " + std::to_string(user ? *static_cast<int*>(user) : 0));
    return 1;
}

// Core cycles 2 and 4 change the words.
void core_step()
{
    // Reads the global schedule pointer, because a step hook takes no arguments.
    if (sched->core_clk_cycle == 2) {
        word_a = 1;
        word_b = 1;
        word_c = 1;
    }
    if (sched->core_clk_cycle == 4)
        word_b = 2;
}

class DiraTransitions : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        calls.clear();
        ASSERT_EQ(DIRA_import_state("t.a", &word_a, 0), 1);
        ASSERT_EQ(DIRA_import_state("t.b", &word_b, 0), 1);
        ASSERT_EQ(DIRA_import_state("t.c", &word_c, 0), 1);
        a = DIRA_get_handle("t.a", -1);
        b = DIRA_get_handle("t.b", -1);
        c = DIRA_get_handle("t.c", -1);
        // A transition callback is refused on a handle that has no cancel callback, so the handles
        // get theirs here and the tests can define transitions directly.
        for (DIRA_HANDLE h : {a, b, c})
            ASSERT_EQ(DIRA_Define_Cancel_Callback_State_Transition(h, cancel_record), 1);
        kernel_hooks.domain_step[CLK_CORE] = core_step;
        schedule->model_initialized = true;
    }
    void TearDown() override
    {
        // find_name returns a base type, hence the cast. If a name is already gone, the cast
        // yields null and the delete does nothing.
        for (const char* n : {"t.a", "t.b", "t.c"})
            delete dynamic_cast<State*>(find_name(n));
        DiraTest::TearDown();
    }
    DIRA_HANDLE a = -1, b = -1, c = -1;
};

TEST_F(DiraTransitions, CancelCallbackMustComeFirst)
{
    uint32_t w = 0;
    ASSERT_EQ(DIRA_import_state("t.d", &w, 0), 1);
    DIRA_HANDLE d = DIRA_get_handle("t.d", -1);
    // Walks through the refusals in order: no cancel callback yet, a null cancel callback, then a
    // null transition callback. Only after a valid cancel callback is in place does the same
    // definition succeed.
    EXPECT_EQ(DIRA_Define_Callback_State_Transition(d, 0, record, &user_a), 0);
    EXPECT_TRUE(has(take(), "The callback function to cancel callbacks for \"t.d\" must be defined "
                            "before the state transition callback is defined.\n"));
    EXPECT_EQ(DIRA_Define_Cancel_Callback_State_Transition(d, nullptr), 0);
    EXPECT_TRUE(has(take(), "Cancelling callback function ptr for \"t.d\" state transitions was "
                            "NULL.\n"));
    EXPECT_EQ(DIRA_Define_Cancel_Callback_State_Transition(d, cancel_record), 1);
    EXPECT_EQ(DIRA_Define_Callback_State_Transition(d, 0, nullptr, &user_a), 0);
    EXPECT_TRUE(has(take(), "Callback function ptr for \"t.d\" state transitions was NULL.\n"));
    EXPECT_EQ(DIRA_Define_Callback_State_Transition(d, 0, record, &user_a), 1);
    // A handle that was never given out returns 0.
    EXPECT_EQ(DIRA_Define_Callback_State_Transition(999, 0, record, &user_a), 0);
    // The state refers to the local w, so it has to go before w does.
    delete dynamic_cast<State*>(find_name("t.d"));
}

TEST_F(DiraTransitions, WholeArrayHandlesTakeNoCallback)
{
    Array arr("t.arr", 4, 32, ARRAY);
    // Index -1 asks for the array as a whole and 2 for a single element. Only the second has one
    // value whose change can be followed.
    DIRA_HANDLE whole = DIRA_get_handle("t.arr", -1);
    DIRA_HANDLE elem = DIRA_get_handle("t.arr", 2);
    // The cancel callback is accepted for both handles, so the refusal below concerns the
    // transition callback alone.
    for (DIRA_HANDLE h : {whole, elem})
        ASSERT_EQ(DIRA_Define_Cancel_Callback_State_Transition(h, cancel_record), 1);
    EXPECT_EQ(DIRA_Define_Callback_State_Transition(whole, 0, record, &user_a), 0);
    EXPECT_TRUE(has(take(), "Cannot specify a callback on array, \"t.arr\", because handle is not "
                            "associated to a specific array element.\n"));
    EXPECT_EQ(DIRA_Define_Callback_State_Transition(elem, 0, record, &user_a), 1);
    // An element that becomes valid is a change.
    schedule->go(1, CLK_CORE);
    arr.write_lw(2, 0);
    schedule->go(1, CLK_CORE);
    EXPECT_TRUE(calls.empty());  // written between runs: the run's first sample sees it
    // Takes the place of core_step. The two runs above used cycles 1 and 2, so the run of three
    // below covers 3 to 5 and includes the write in cycle 4. The hook cannot capture arr and finds
    // it by name.
    kernel_hooks.domain_step[CLK_CORE] = [] {
        if (sched->core_clk_cycle == 4)
            static_cast<Array*>(dynamic_cast<State*>(find_name("t.arr"))->object())->write_lw(2, 5);
    };
    schedule->go(3, CLK_CORE);
    EXPECT_EQ(calls, (std::vector<std::string>{"cb 1"}));
}

TEST_F(DiraTransitions, HigherPriorityFirstEqualOnesInDefinitionOrder)
{
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(a, 5, record, &user_a), 1);
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(b, 9, record, &user_b), 1);
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(c, 5, record, &user_c), 1);
    // In cycle 2, b leads with priority 9, then a and c follow in the order of their definition,
    // as both have 5. The last "cb 2" is b's change in cycle 4.
    schedule->go(5, CLK_CORE);
    // Cycle 2: all three change; cycle 4: only b.
    EXPECT_EQ(calls, (std::vector<std::string>{"cb 2", "cb 1", "cb 3", "cb 2"}));
}

TEST_F(DiraTransitions, RedefiningMovesTheEntryAndCancellingCallsBackOnce)
{
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(a, 5, record, &user_a), 1);
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(b, 9, record, &user_b), 1);
    // Defining a second time for the same handle replaces the entry instead of adding one: the
    // count stays 2, and a now has priority 10 and user_c.
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(a, 10, record, &user_c), 1);
    EXPECT_EQ(table().transition_count(), 2);
    EXPECT_EQ(DIRA_Cancel_State_Transition_Callback(b), 1);
    // The results differ by cause: 1 for a callback removed, -1 for a valid handle without one,
    // and 0 for an unknown handle.
    EXPECT_EQ(DIRA_Cancel_State_Transition_Callback(b), -1);
    EXPECT_EQ(DIRA_Cancel_State_Transition_Callback(12345), 0);
    schedule->go(5, CLK_CORE);
    // b was cancelled twice but the log has a single "cancel 2", and b's later changes are silent.
    // a fires once, in cycle 2, with the user data of its second definition.
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel 2", "cb 3"}));
}

TEST_F(DiraTransitions, ChangesBeforeTheRunDoNotFire)
{
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(a, 0, record, &user_a), 1);
    word_a = 99;  // the run takes its first sample here
    schedule->go(1, CLK_CORE);
    EXPECT_TRUE(calls.empty());
    // Set between runs, so this change itself does not fire; it only gives the next run a first
    // sample of 0.
    word_a = 0;
    schedule->go(1, CLK_CORE);  // cycle 2 sets it to 1 again: a change
    EXPECT_EQ(calls, (std::vector<std::string>{"cb 1"}));
}

// Carries b's handle to release_self, which receives only its own handle and the user pointer.
DIRA_HANDLE self_release_handle = -1;
int release_self(DIRA_HANDLE h, void*)
{
    calls.push_back("released");
    // Runs while the callbacks of this cycle are being called, so the table must cope with entries
    // that vanish during its loop.
    DIRA_Cancel_State_Transition_Callback(h);
    DIRA_delete_handle(h);
    // Dropping b's handle also removes its callback, but without a call to b's cancel function:
    // the log below has "cancel 0" from a and no "cancel 2".
    DIRA_delete_handle(self_release_handle);
    return 1;
}

TEST_F(DiraTransitions, ACallbackMayDropItsOwnHandle)
{
    self_release_handle = b;
    // Both words change in cycle 2, and the higher priority makes sure that a's callback runs
    // before b's.
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(a, 9, release_self, nullptr), 1);
    ASSERT_EQ(DIRA_Define_Callback_State_Transition(b, 5, record, &user_b), 1);
    schedule->go(5, CLK_CORE);
    // a's callback dropped a and b before b's turn came; with both gone
    // the loop has nothing left to sample.
    EXPECT_EQ(calls, (std::vector<std::string>{"released", "cancel 0"}));
    EXPECT_EQ(table().transition_count(), 0);
    // With no entries left the hook is taken out, so the schedule has no state callbacks to run.
    EXPECT_EQ(kernel_hooks.run_state_callbacks, nullptr);
}

// ---- foreign models -----------------------------------------------------------------

int ok_hook()
{
    return 1;
}

TEST_F(DiraCallbacks, AtMostTenForeignModels)
{
    // One null hook is enough to refuse the whole model; the count stays 0.
    EXPECT_EQ(DIRA_Register_Foreign_Model("m", ok_hook, ok_hook, nullptr, ok_hook, ok_hook), 0);
    EXPECT_EQ(schedule->foreign_model_count, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(DIRA_Register_Foreign_Model(i == 0 ? nullptr : "model", ok_hook, ok_hook, ok_hook, ok_hook,
                                              ok_hook),
                  1);
    // The first model was registered with a null name, which is replaced by this text.
    EXPECT_EQ(schedule->foreign_models[0].name, "Unnamed");
    EXPECT_EQ(schedule->foreign_models[1].name, "model");
    // The model beyond the limit is dropped with a message, yet the call returns 1. The result
    // alone therefore does not tell a caller that the model was added.
    EXPECT_EQ(DIRA_Register_Foreign_Model("eleventh", ok_hook, ok_hook, ok_hook, ok_hook, ok_hook), 1);
    EXPECT_TRUE(has(take(), "DIRA_Register_Foreign_Model(): A maximum of 10 foreign models is "
                            "allowed."));
    EXPECT_EQ(schedule->foreign_model_count, 10);
}

TEST_F(DiraCallbacks, OlderSingleModelFormOnlyWhileNoneIsRegistered)
{
    EXPECT_EQ(DIRA_Define_Callback_Foreign_Model_Calls(ok_hook, ok_hook, ok_hook, ok_hook, ok_hook), 1);
    EXPECT_EQ(schedule->foreign_model_count, 1);
    EXPECT_EQ(schedule->foreign_models[0].name, "Unnamed");
    // Unlike the eleventh registration above, a second use of the older form returns 0.
    EXPECT_EQ(DIRA_Define_Callback_Foreign_Model_Calls(ok_hook, ok_hook, ok_hook, ok_hook, ok_hook), 0);
    EXPECT_TRUE(has(take(), "DIRA_Define_Callback_Foreign_Model_Calls() is for backwards "
                            "compatibility only. To register multiple foreign models, please use "
                            "DIRA_Register_Foreign_Model()\n"));
    EXPECT_EQ(schedule->foreign_model_count, 1);
}

TEST_F(DiraCallbacks, AtMostTenExternalSaveRestoreCallbacks)
{
    auto cb = [](const char*, int) { return 1; };
    // The eleventh call also returns 1, but only ten callbacks are kept.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(DIRA_Define_Callback_External_Save_Restore(cb), 1);
    EXPECT_EQ(schedule->external_save_restore_count, 10);
    EXPECT_TRUE(has(take(), "DIRA_Define_Callback_External_Save_Restore(): A maximum of 10 "
                            "callbacks is allowed."));
}

// ---- clocks -----------------------------------------------------------------------------

TEST_F(DiraCallbacks, ClockQueries)
{
    schedule->set_time(30);
    double pct = -1;
    // Cycle 2 at 50 percent fits a period of 12, as 30 / 12 = 2.5. Clock 0 stands exactly at a
    // cycle start, so its remainder is 0 and DIRA_start_of_cycle answers 1 for it.
    EXPECT_EQ(DIRA_clock_cycle_with_remainder(1, &pct), 2);
    EXPECT_DOUBLE_EQ(pct, 50.0);
    EXPECT_EQ(DIRA_clock_cycle_with_remainder(0, &pct), 5);
    EXPECT_DOUBLE_EQ(pct, 0.0);
    // Without a place for the remainder the call returns -1 and no cycle number.
    EXPECT_EQ(DIRA_clock_cycle_with_remainder(1, nullptr), -1);
    EXPECT_EQ(DIRA_clock_cycle(2), 2);
    EXPECT_EQ(DIRA_start_of_cycle(0), 1);
    EXPECT_EQ(DIRA_start_of_cycle(1), 0);
    // Drops whatever was printed so far, so the checks below see only the messages of invalid
    // clock types.
    take();
    EXPECT_EQ(DIRA_clock_cycle(3), -1);
    EXPECT_TRUE(has(take(), "Unexpected clock type encountered in DIRA_clock_cycle.\n"));
    EXPECT_EQ(DIRA_clock_cycle_with_remainder(-1, &pct), -1);
    EXPECT_TRUE(has(take(), "Unexpected clock type encountered in DIRA_clock_cycle.\n"));
    // The answer 0 is the same as for a clock in the middle of a cycle; only the message tells the
    // two apart.
    EXPECT_EQ(DIRA_start_of_cycle(5), 0);
    EXPECT_TRUE(has(take(), "Invalid clock type passed to Schedule::new_clock_cycle()\n"));
    // A clock with period 0 has no cycles to count, and the query answers 0.
    schedule->pci_clk_period = 0;
    EXPECT_EQ(DIRA_clock_cycle(2), 0);
}

// ---- run control ------------------------------------------------------------------------

TEST_F(DiraCallbacks, StopRequestsActOnlyWhileACommandExecutes)
{
    // Outside a command both requests return 1 but record nothing, so a stop cannot linger and end
    // a later run.
    EXPECT_EQ(DIRA_stop_execution(), 1);
    EXPECT_EQ(DIRA_stop_execution_at_clk(1), 1);
    EXPECT_EQ(schedule->stop_request, 0);
    EXPECT_EQ(schedule->stop_request_count, 0);

    schedule->command_depth = 1;  // a command without a run
    EXPECT_EQ(DIRA_stop_execution(), 1);
    EXPECT_EQ(schedule->stop_request, 1);
    // A plain stop sets stop_request at once and leaves the counter for clock-bound requests
    // alone.
    EXPECT_EQ(schedule->stop_request_count, 0);
    EXPECT_EQ(DIRA_stop_execution_at_clk(7), 0);
    EXPECT_TRUE(has(take(), "Unexpected clock type encountered in DIRA_stop_execution_at_clk.\n"));
}

// Runs in each core step but makes its request only in cycle 5, in the middle of a PCI cycle.
void stop_at_pci_from_cycle_5()
{
    if (sched->core_clk_cycle == 5)
        DIRA_stop_execution_at_clk(CLK_PCI);
}

TEST_F(DiraCallbacks, StopAtClockEndsTheRunAtTheNextCycleStartOfThatDomain)
{
    calls.clear();
    DIRA_Define_Automatic_Sim_Halt(on_int);
    kernel_hooks.domain_step[CLK_CORE] = stop_at_pci_from_cycle_5;
    schedule->model_initialized = true;
    // The run is started directly and not through a command. Without this depth the stop request
    // would be ignored.
    schedule->command_depth = 1;
    // The count of -1 sets no number of cycles to run, so the stop request is what ends this run.
    schedule->go(-1, CLK_CORE);
    // Asked at time 30; the PCI clock (period 12) next starts at 36.
    EXPECT_EQ(schedule->time(), 36u);
    EXPECT_EQ(schedule->halt, static_cast<uint32_t>(HALT_STOPPED));
    EXPECT_EQ(calls, (std::vector<std::string>{"halt 10"}));
    EXPECT_EQ(schedule->stop_request, 1);
    // The pending clock request has been used up, while stop_request stays set after the run.
    EXPECT_EQ(schedule->stop_request_count, 0);
}

TEST_F(DiraCallbacks, ExecuteCommandStrHoldsTheLockForTheWholeCommand)
{
    // Static, because the hook is a plain function pointer and its lambda cannot capture locals.
    // They keep their contents, hence the clear.
    static std::vector<std::string> lines;
    static bool others_locked_out = false;
    lines.clear();
    kernel_hooks.execute_line = [](const char* line) {
        lines.push_back(line);
        bool got = false;
        // The attempt is made from a second thread, because one from the thread that holds the
        // lock would not show whether others are kept out.
        std::thread other([&got] {
            // A blocking lock would hang here: the command waits for this thread in join while it
            // holds the lock itself.
            got = sched->lock.try_lock();
            if (got)
                sched->lock.unlock();
        });
        // Waiting for the thread first means that got has its final value when it is read below.
        other.join();
        others_locked_out = !got;
        return 1;
    };
    EXPECT_EQ(DIRA_ExecuteCommandStr("go 10"), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"go 10"}));
    EXPECT_TRUE(others_locked_out);
    // A null command returns 1 without reaching the hook, so the number of lines stays 1.
    EXPECT_EQ(DIRA_ExecuteCommandStr(nullptr), 1);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(DiraCallbacks, ExitRequestAndCtrlC)
{
    EXPECT_EQ(DIRA_exit_transactor(), 1);
    EXPECT_TRUE(schedule->exit_request);
    static int installs = 0;
    kernel_hooks.install_ctrl_c = [](int) {
        ++installs;
        return 1;
    };
    EXPECT_EQ(DIRA_set_ctrl_c_handler(1), 1);
    // The handler is already on, so the hook is not called again. Turning it off does go through
    // the same hook, which brings the count to 2.
    EXPECT_EQ(DIRA_set_ctrl_c_handler(1), 1);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(DIRA_set_ctrl_c_handler(0), 1);
    EXPECT_EQ(installs, 2);
}

}  // namespace
