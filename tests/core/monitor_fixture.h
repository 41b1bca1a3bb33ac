// A monitor on a fresh core, with its printed text captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/core_model.h"
#include "core/monitor/dumps.h"
#include "core/monitor/monitor.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"

inline std::string& monitor_printed()
{
    static std::string text;
    return text;
}

inline void monitor_capture(const char* text)
{
    monitor_printed() += text;
}

class MonitorTest : public ::testing::Test {
public:
    static std::string slurp(const std::string& path)
    {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

protected:
    void SetUp() override
    {
        core = std::make_unique<Core_model>();
        // The monitor's mechanics are checked on signals set by hand, so the
        // core's own issue and fetch boxes stay idle here.
        core->issue_off = true;
        boxes = std::make_unique<Monitor_box_storage>();
        monitor_attach(core.get());
        monitor().boxes = boxes.get();
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = monitor_capture;
        monitor_printed().clear();
        const char* t = getenv("TEST_TMPDIR");
        dir = t ? t : "/tmp";
    }
    void TearDown() override
    {
        if (input)
            fclose(input);
        if (output)
            fclose(output);
        monitor_attach(nullptr);
        schedule.reset();
    }
    // What was printed since the last call.
    std::string take()
    {
        std::string t = monitor_printed();
        monitor_printed().clear();
        return t;
    }
    std::string run(const char* line)
    {
        monitor_printed().clear();
        monitor_execute(line);
        return take();
    }
    // The text the monitor reads from now on.
    void feed(const std::string& text)
    {
        if (input)
            fclose(input);
        const std::string path = dir + "/input.txt";
        {
            std::ofstream f(path);
            f << text;
        }
        input = fopen(path.c_str(), "r");
        monitor().input = input;
    }
    // Dumps to the terminal go to a file that terminal_text() reads.
    void capture_terminal()
    {
        output = fopen((dir + "/terminal.txt").c_str(), "w+");
        monitor().output = output;
    }
    std::string terminal_text()
    {
        fflush(output);
        return slurp(dir + "/terminal.txt");
    }
    void write_file(const std::string& path, const std::string& bytes)
    {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }

    std::unique_ptr<Core_model> core;
    std::unique_ptr<Monitor_box_storage> boxes;
    std::unique_ptr<Schedule> schedule;
    std::string dir;
    FILE* input = nullptr;
    FILE* output = nullptr;
};
