// The console in-process for the script language tests: lines run as the
// console runs them, the printed text captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/err_ctx.h"
#include "console/examine.h"
#include "console/script/script_values.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace script_test {

inline std::string g_out;
inline void capture(const char* text)
{
    g_out += text;
}

class Script : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        install_err_ctx_hooks();
        if (!sched)
            new Schedule;  // the process's one top object
        ASSERT_EQ(register_support_tokens(), 1);
        install_examine_handlers();
        sched->callbacks.output_message = capture;
    }
    void SetUp() override
    {
        State::reset_all_state(0);
        sched->error_count = 0;
        sched->halt = 0;
        sched->stop_request = 0;
        sched->error_handle_mode = 2;
        g_out.clear();
    }
    // Runs a line as the console does; returns what it printed.
    std::string run(const std::string& line, int* status = nullptr)
    {
        g_out.clear();
        int r = execute_cmd_line(line.c_str());
        if (status)
            *status = r;
        return g_out;
    }
    // The value of a global int variable.
    static int32_t var(const char* name)
    {
        State* s = dynamic_cast<State*>(find_name(name));
        EXPECT_TRUE(s && s->type() == USER_DEFINED_VARIABLE) << name;
        return s && s->object() ? s->object_as<Variable>()->value : 0;
    }
    // Evaluates an expression through a console statement; *ok is false
    // when the statement failed.
    int32_t eval(const std::string& expr, bool* ok = nullptr)
    {
        if (!find_name("__r"))
            run("int __r;");
        uint32_t errors = sched->error_count;
        run("__r = (" + expr + ");");
        if (ok)
            *ok = sched->error_count == errors;
        return var("__r");
    }
    static State* find_state(const char* name) { return dynamic_cast<State*>(find_name(name)); }
    static bool has(const std::string& out, const std::string& text)
    {
        return out.find(text) != std::string::npos;
    }
};

}  // namespace script_test
