// Every shipped system template's bus-switch command in the simulator, the
// way a debug session starts a system configuration: each chip with its
// own ZE Rav and ready bus, the plug-in configured with the template's
// command, then "init" and a run. The templates join every chip by a
// master link, whose receive fail line the chip provides.
//
// The plug-in initialises once per process, so each template runs in a
// child process of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "plugin_loader.h"

namespace {

using namespace plugin_test;

struct Template {
    std::string command;
    int chips = 0;
};

Template read_template(const std::string& file)
{
    Template t;
    std::ifstream in(std::string(KIT_SOURCE_DIR) + "/gui/board/data/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Xsw Foreign Model Command=", 0) == 0)
            t.command = line.substr(line.find('=') + 1);
        else if (line.rfind("Number of QNV=", 0) == 0)
            t.chips = std::stoi(line.substr(line.find('=') + 1));
    }
    return t;
}

// In the child: initialises and runs the system; what the simulator said
// goes to stderr, the exit code says whether it went through.
[[noreturn]] void run_system(const Template& t)
{
    const Plugin p = load();
    if (!p.configure || !p.init)
        _exit(2);
    DIRA_initialize();
    DIRA_Define_Callback_Output_Message(on_output);
    DIRA_Register_Foreign_Model("xbar", p.init, p.pre, p.post, p.exit, host_reset);
    for (int c = 0; c < t.chips; ++c) {
        const std::string n = "qnv" + std::to_string(c);
        for (const std::string& line : {"chip/fbus=" + n + "/rdybus=" + n + " " + n,
                                        "mem_init " + n + ".sram 4k", "mem_init " + n + ".sdram 1M"})
            DIRA_ExecuteCommandStr(line.c_str());
    }
    take_output();
    p.configure(t.command.c_str());
    DIRA_ExecuteCommandStr("init");
    const std::string init = take_output();
    DIRA_ExecuteCommandStr("go 200");
    const std::string run = take_output();
    std::fprintf(stderr, "%s", (init + run).c_str());
    const bool ok = init.find("Simulation initialized.") != std::string::npos &&
                    (init + run).find("Could not") == std::string::npos &&
                    (init + run).find("ERROR") == std::string::npos &&
                    (init + run).find("failed") == std::string::npos;
    _exit(ok ? 0 : 1);
}

class PluginTemplates : public testing::TestWithParam<const char*> {};

TEST_P(PluginTemplates, SystemGetsThroughInitAndRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Template t = read_template(GetParam());
    ASSERT_FALSE(t.command.empty()) << GetParam();
    ASSERT_GE(t.chips, 2);
    EXPECT_EXIT(run_system(t), testing::ExitedWithCode(0), "Configuring for [124] XSW");
}

INSTANTIATE_TEST_SUITE_P(Shipped, PluginTemplates,
                         testing::Values("xsw_1_switch.fgt", "xsw_2_switches.fgt", "xsw_4_switches.fgt"));

}  // namespace
