// Test fixture for the interface entries: a fresh top object whose output
// is captured, errors printed but neither counted nor stopping anything.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/dira/dira.h"
#include "kernel/dira/dira_handles.h"
#include "kernel/dira/dira_services.h"
#include "kernel/kernel_hooks.h"
#include "kernel/sim/schedule.h"

class DiraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel_hooks = Kernel_hooks{};
        dira_services = Dira_services{};
        schedule = std::make_unique<Schedule>();
        ASSERT_EQ(sched, schedule.get());
        schedule->callbacks.output_message = [](const char* t) { output() += t; };
        schedule->error_handle_mode = 0;
        output().clear();
    }
    void TearDown() override
    {
        schedule.reset();
        kernel_hooks = Kernel_hooks{};
        dira_services = Dira_services{};
    }

    // Everything printed since the last call.
    static std::string take()
    {
        std::string t = output();
        output().clear();
        return t;
    }
    static std::string& output()
    {
        static std::string text;
        return text;
    }
    Handle_table& table() { return *schedule->handles; }

    std::unique_ptr<Schedule> schedule;
};
