// The hardware-mode console on a board (qnvagent over ONC RPC on
// loopback): a board session of the threads example started by the real
// hardware debugger, the console attached to it, and a recording stand-in
// for the Command Line window.
#pragma once

#include "gui/debug/hardware/hw_console.h"

#include "../gui_elements/hardware_fixture.h"

class RecordingConsoleWindow : public IConsoleWindow {
public:
    std::string output;
    std::vector<std::string> prompts;
    void AppendOutput(const std::string& text) override { output += text; }
    void SetPrompt(const std::string& prompt) override { prompts.push_back(prompt); }
};

class HwConsoleFixture : public HardwareFixture {
protected:
    CHdwDebugger hw;
    RecordingConsoleWindow window;
    CChip* chip = nullptr;

    // The chips of the project (one unnamed by default) and the engines the
    // build links.
    // Chips after the first have no connection when unconnected_rest is set.
    void StartBoardSession(const std::vector<std::string>& chips = {""},
                           std::initializer_list<int> engines = {0, 2}, bool unconnected_rest = false)
    {
        ASSERT_TRUE(agent.start({}));
        OpenBoardProject(chips, engines);
        if (HasFatalFailure())
            return;
        for (size_t i = 1; unconnected_rest && i < p->Chips().size(); ++i) {
            CHdwConnectionInfo none;
            none.kind = CHdwConnectionInfo::kNone;
            p->Chips()[i]->SetHardwareConnection(none);
        }
        Attach(hw);
        hwconsole::AttachHardwareConsole(hw);
        hwconsole::ConsoleContext().window = &window;
        ASSERT_TRUE(hw.PrepareSession());
        ASSERT_TRUE(hw.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
        chip = p->Chips()[0].get();
        window.output.clear();
        window.prompts.clear();
    }

    void TearDown() override
    {
        hwconsole::ConsoleContext() = {};
        HardwareFixture::TearDown();
    }

    // What one line printed after its echo.
    std::string Run(const std::string& line)
    {
        window.output.clear();
        hwconsole::hw_console_execute_line(line);
        const size_t end = window.output.find('\n');
        return end == std::string::npos ? std::string() : window.output.substr(end + 1);
    }

    // The error report of a message given at the command line without a
    // source position.
    static std::string Error(const std::string& message)
    {
        return "***** %E-ERROR in command line\n" + message;
    }
};
