// A scripted simulator behind the debug-target interface, for the
// session worker's ordering and waiting: it records every console line,
// holds a line that starts with "hold" until the test releases it, and
// calls the call-backs the way the simulator does for "chip" and "init".
#pragma once

#include "gui/debug/session/dira_target.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The session's worker thread runs console lines in here while the test's thread reads the record
// and steers the holding, so mutex_ guards the lines and the two hold flags, and cv_ signals in
// both directions. A line is recorded first, then perhaps held, then answered through whichever
// call-backs the session has defined. Tests set the result switches before they start a session,
// and use the public call-back pointers to speak as the simulator themselves.
class ScriptedTarget : public CDiraInterface {
public:
    // Each of these makes one step of the session's start fail when changed: initialize_result or
    // define_result set to false, or gui_handle set to a handle such as 5 instead of -1.
    bool initialize_result = true;
    int gui_handle = -1;
    bool define_result = true;

    // Returns a copy made under the lock, so the caller can walk it while the worker appends more
    // lines.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    // The release is remembered: given before the worker reaches a "hold" line, it lets that line
    // through without a stop.
    void Release()
    {
        // Waiters of both kinds share cv_, so all are woken and each rechecks its own flag.
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Waits until a held line has started (no time is asserted: the wait
    // ends as soon as the worker gets there).
    void WaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return holding_; });
    }
    // Counts stop requests only; a held line stays held until Release().
    int stops_at_clk = 0;
    DIRA_CB_TEXT output = nullptr;
    DIRA_CB_INT halt = nullptr;
    DIRA_CB_BREAKPOINT stop = nullptr;

    bool initialize() override { return initialize_result; }
    int get_handle(const char* name, int) override { return std::string(name) == "__gui__" ? gui_handle : 7; }
    bool gui_execute_command(const char* line) override
    {
        const std::string l = line;
        std::unique_lock<std::mutex> lock(mutex_);
        // Recorded before the hold, so Lines() already shows a line that is still running.
        lines_.push_back(l);
        // A match at position 0 only: "hold a" is held, "a hold" is not.
        if (l.rfind("hold", 0) == 0) {
            holding_ = true;
            cv_.notify_all();
            // The wait gives up mutex_, which lets the test call Lines(), WaitHeld() and Release()
            // meanwhile.
            cv_.wait(lock, [this] { return released_; });
            holding_ = false;
            // One release frees one line; without this the next "hold" line would run straight
            // through.
            released_ = false;
        }
        // The call-backs run session code, and mutex_ is not recursive: calling them under the
        // lock would deadlock if they came back to a method that takes it.
        lock.unlock();
        if (l == "chip" && create_chip)
            create_chip("");
        if (l == "init" && init_sim)
            init_sim();
        // The output comes last, so for "init" the session hears init_sim first and then "did
        // init\n".
        if (output)
            output(("did " + l + "\n").c_str());
        return true;
    }
    bool stop_execution_at_clk(int) override
    {
        ++stops_at_clk;
        return true;
    }
    bool Define_Callback_Output_Message(DIRA_CB_TEXT c) override
    {
        // Stored even when define_result makes the call report failure.
        output = c;
        return define_result;
    }
    bool Define_Automatic_Sim_Halt(DIRA_CB_INT c) override
    {
        halt = c;
        return true;
    }
    bool Define_Callback_Create_Chip(DIRA_CB_CHIP_NAME c) override
    {
        create_chip = c;
        return true;
    }
    bool Define_Callback_Init_Sim(DIRA_CB_VOID c) override
    {
        init_sim = c;
        return true;
    }
    bool Define_Callback_Breakpoint(DIRA_CB_BREAKPOINT c) override
    {
        stop = c;
        return true;
    }

    // The rest succeed without effect.
    int find_wildcard_state_name(const char*, char*, int) override { return 0; }
    int get_fifo_handle(const char*, int) override { return -1; }
    bool delete_handle(int) override { return true; }
    bool get_state_info(int, char*, int, int*, int*) override { return true; }
    int get_state_value(int, uint32_t* w) override
    {
        w[0] = 0;
        return 1;
    }
    // Reads through the single form so both agree: three handles give three zero values, three
    // results of 1 and a return of 3. The results array may be null.
    int get_state_values(const int* handles, int count, uint32_t* values, int* results) override
    {
        for (int i = 0; i < count; ++i) {
            const int r = get_state_value(handles[i], &values[i]);
            if (results)
                results[i] = r;
        }
        return count;
    }
    int get_array_state_value(int, int, uint32_t*) override { return 1; }
    int get_fifo_state_value(int, int, uint32_t*) override { return 1; }
    bool set_state_value(int, const uint32_t*) override { return true; }
    bool set_array_state_value(int, int, const uint32_t*) override { return true; }
    bool set_fifo_state_value(int, int, const uint32_t*) override { return true; }
    bool get_fifo_fullness(int, int*, int*) override { return true; }
    bool decompose_ref_packet(const uint32_t*, uint32_t*, int) override { return true; }
    bool get_meta_tag(const uint32_t*, uint32_t*) override { return true; }
    bool get_cam_data(int, int, uint32_t*, int, int*) override { return true; }
    int64_t clock_cycle(int) override { return 0; }
    int64_t clock_cycle_with_remainder(int, double* p) override
    {
        *p = 0;
        return 0;
    }
    // These definitions are accepted but not kept, so the script never calls back for a reset, a
    // restore or a microcode load.
    bool Define_Callback_Default_Go_Clock_Domain(DIRA_CB_INT) override { return true; }
    bool Define_Callback_Sim_Reset(DIRA_CB_VOID) override { return true; }
    bool Define_Callback_Restore(DIRA_CB_VOID) override { return true; }
    bool Define_Callback_Load_Ucode(DIRA_CB_LOAD_UCODE) override { return true; }
    bool Define_Callback_Breakpoint_Event(DIRA_CB_BREAKPOINT) override { return true; }
    bool Define_Callback_State_Transition(int, int, DIRA_CB_STATE_TRANSITION, void*) override { return true; }
    bool Define_Cancel_Callback_State_Transition(int, DIRA_CB_STATE_TRANSITION) override { return true; }
    bool Cancel_State_Transition_Callback(int) override { return true; }
    bool Define_Callback_Set_Prompt(DIRA_CB_TEXT) override { return true; }
    bool init_gui_console() override { return true; }
    bool stop_execution() override { return true; }
    bool get_stat_characteristic(int, DIRA_STAT_CHARACTERISTIC*) override { return true; }
    bool get_stat_bucket_data(int, int, int32_t*, char*, int) override { return true; }
    bool Define_Callback_Ref_Status(DIRA_CB_REF_STATUS) override { return true; }
    bool add_bus_client(const char*, const char*) override { return true; }
    bool register_console_function(const char*, DIRA_CONSOLE_FUNCTION, int, int) override { return true; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool holding_ = false;
    // A flag, not a count: two releases before a held line uses one up still free only one line.
    bool released_ = false;
    DIRA_CB_CHIP_NAME create_chip = nullptr;
    DIRA_CB_VOID init_sim = nullptr;
};
