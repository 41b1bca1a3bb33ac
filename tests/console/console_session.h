// The console in-process with its examine, save and trace commands, for
// tests that run models between console lines: the text printed goes to
// capture, errors neither counted from earlier tests nor stopping a run.
#pragma once

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/err_ctx.h"
#include "console/examine.h"
#include "console/save_cmds.h"
#include "kernel/sim/schedule.h"

namespace console_test {

// Once per test suite.
inline void open_session(void (*capture)(const char*))
{
    install_err_ctx_hooks();
    if (!sched)
        new Schedule;  // the process's one top object
    ASSERT_EQ(register_support_tokens(), 1);
    install_examine_handlers();
    install_save_trace_handlers();
    sched->callbacks.output_message = capture;
}

// Before each test: a model that stands, no error or halt left over.
inline void start_test()
{
    sched->error_count = 0;
    sched->halt = 0;
    sched->error_handle_mode = 0;
    sched->model_initialized = true;
}

}  // namespace console_test
