// A simulator started as the chipsim program starts it, for the chip model
// tests: console commands run through the dispatcher, the output is
// captured, and every test starts without chips or board.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "chip/chip.h"
#include "chip/chip_model.h"
#include "chip/startup.h"
#include "console/console.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace chip_test {

inline std::string& output()
{
    static std::string text;
    return text;
}

inline void capture(const char* text)
{
    output() += text;
}

// The bytes a pin checker's save_state writes, through a file at path.
template <class Checker>
std::string saved_record(Checker& t, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb+");
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    EXPECT_EQ(t.save_state(f), 1);
    std::rewind(f);
    std::string bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(static_cast<char>(c));
    std::fclose(f);
    return bytes;
}

class Simulator_environment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(DIRA_initialize(), 1); }
};

class Chip_model_test : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(sched, nullptr);
        sched->reset();
        sched->error_handle_mode = 0;  // count errors, keep running
        sched->callbacks.output_message = capture;
        output().clear();
    }
    void TearDown() override
    {
        destroy_chip_model();
        sched->reset();
        sched->callbacks.output_message = nullptr;
    }

    static void run(const char* line) { execute_cmd_line(line); }

    static State* state(const char* name) { return dynamic_cast<State*>(find_name(name)); }

    // The value a state shows (a delay line: its output this cycle).
    static uint32_t value(const char* name, int index = 0)
    {
        State* s = state(name);
        EXPECT_NE(s, nullptr) << name;
        uint32_t words[4] = {};
        if (s) {
            EXPECT_EQ(s->read(words, index), 1) << name;
        }
        return words[0];
    }

    static void set(const char* name, int32_t v)
    {
        State* s = state(name);
        ASSERT_NE(s, nullptr) << name;
        ASSERT_EQ(s->write_int(v), 1) << name;
    }

    // chip, SRAM and SDRAM, init: the usual start of a session.
    static void init_one_chip(const char* chip_name = "")
    {
        std::string prefix = *chip_name ? std::string(chip_name) + "." : "";
        run((std::string("chip ") + chip_name).c_str());
        run(("mem_init " + prefix + "sram 4k").c_str());
        run(("mem_init " + prefix + "sdram 1M").c_str());
        run("init");
    }

    static void cycles(int n) { sched->go(n, CLK_CORE); }

    static bool said(const std::string& text) { return output().find(text) != std::string::npos; }

    // Errors reported since the output was last cleared (the tests run with
    // the error-handling mode that goes on without stopping or counting).
    static int errors()
    {
        int n = 0;
        for (size_t p = output().find("%E-ERROR"); p != std::string::npos;
             p = output().find("%E-ERROR", p + 1))
            ++n;
        return n;
    }
};

}  // namespace chip_test
