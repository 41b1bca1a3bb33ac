// A fresh schedule for each test, its messages gathered in out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/sim/schedule.h"

namespace core_test {

// Schedule output goes through a callback into one string shared by the whole program, which the
// fixture empties before each test.
inline std::string& schedule_messages()
{
    static std::string text;
    return text;
}

class Schedule_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        schedule = std::make_unique<Schedule>();
        // The lambda captures nothing, so it reaches the string through the function, not through
        // out.
        schedule->callbacks.output_message = [](const char* t) { schedule_messages() += t; };
        schedule->error_handle_mode = 0;
        // The static string outlives each fixture; without this, an earlier test's messages would
        // remain.
        out.clear();
    }
    void TearDown() override { schedule.reset(); }
    std::unique_ptr<Schedule> schedule;
    std::string& out = schedule_messages();
};

}  // namespace core_test
