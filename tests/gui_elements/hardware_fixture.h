// A headless environment around the hardware debugger: the threads
// example built by the real assembler and linker, the board agent qnvagent
// served over ONC RPC on loopback (and over the framed link on a
// pseudo-terminal), the debug client library of the build tree, and
// recording stand-ins for the windows the debugger reports to.
#pragma once

#include "gui/debug/hardware/hdw_debugger.h"
#include "gui/debug/hardware/hw_states.h"

#include "element_fixture.h"
// The session fixture sets the sanitizers' options of this program; the
// agents it starts get those of the debug client's tests.
#define KIT_SANITIZER_OPTIONS_DEFINED
#include "../debugclient/agent_process.h"
#include "../debugclient/agent_sanitizer_options.h"
#include "../debugclient/pty_peer.h"

#include <chrono>
#include <filesystem>
#include <thread>

class RecordingViews : public IHdwDebugViews {
public:
    int stopped_polls = 0, session_starts = 0, watch_refreshes = 0;
    std::vector<bool> run_states;
    std::map<int, std::array<int, 4>> engine_pcs;  // by engine number
    std::map<int, int> active_context;
    std::map<int, std::array<uint32_t, 4>> wakeups, signals;

    void StopPollTimer() override { ++stopped_polls; }
    void OnSessionStart() override { ++session_starts; }
    void ShowRunState(bool running) override { run_states.push_back(running); }
    void UpdateEngineStatus(CMicroEngine& e, bool, int active, const std::array<int, 4>& pcs) override
    {
        engine_pcs[e.GetNumber()] = pcs;
        active_context[e.GetNumber()] = active;
    }
    void UpdateThreadSignals(CMicroEngine& e, const std::array<uint32_t, 4>& w,
                             const std::array<uint32_t, 4>& s) override
    {
        wakeups[e.GetNumber()] = w;
        signals[e.GetNumber()] = s;
    }
    void RefreshWatches() override { ++watch_refreshes; }
};

class HardwareFixture : public ElementFixture {
protected:
    // Members, so that they outlive the project's connections.
    testutil::AgentProcess agent, link_agent;
    RecordingViews views;
    std::string console_out, console_err;

    void SetUp() override
    {
        ElementFixture::SetUp();
        if (!testutil::rpcbind_running())
            GTEST_SKIP() << "rpcbind is not running";
        CHdwInterface::SetLibraryFolder(KIT_BINARY_DIR "/debugclient/");
        // This thread is the one that shows boxes.
        CHdwInterface::ShowPendingReports();
        hwconsole::ConsoleOutput().print = [this](const std::string& t) { console_out += t; };
        hwconsole::ConsoleOutput().error = [this](const std::string& t) { console_err += t; };
    }

    void TearDown() override
    {
        hwconsole::HardwareStates().DeleteAll();
        hwconsole::ConsoleOutput().print = nullptr;
        hwconsole::ConsoleOutput().error = nullptr;
        ElementFixture::TearDown();
    }

    // The threads example, linked for the engines given, each chip reached
    // over the network at the loopback agent.
    void OpenBoardProject(const std::vector<std::string>& chips, std::initializer_list<int> engines)
    {
        OpenThreadsProject(chips);
        if (HasFatalFailure())
            return;
        CAssemblerSettings* a = build->Settings().assembler_targets.at(0).get();
        for (auto& l : build->Settings().linker_targets)
            for (int e : engines) {
                l->SetLinksEngine(e, true);
                l->SetEngineAssembler(e, a);
            }
        ASSERT_TRUE(build->BuildProject(*p, true)) << build->Output().GetText();
        build->UnloadImageFiles();
        ElementServices().project = p;
        for (const auto& chip : p->Chips()) {
            CHdwConnectionInfo info;
            info.kind = CHdwConnectionInfo::kNetwork;
            info.node_name = "localhost";
            chip->SetHardwareConnection(info);
        }
    }

    void Attach(CHdwDebugger& hw)
    {
        hw.AttachMainFrame(&views);
        hw.SetBuildMgr(build.get());
        hw.SetBreakpoints(&debug->Breakpoints());
        hw.SetCatalog(&catalog);
        hw.OnProjectOpened(p);
        ElementServices().debugger = &hw;
    }

    CHdwInterface* Connection(CChip& chip)
    {
        CHdwConnection* c = nullptr;
        chip.HardwareState().GetConnection(c);
        return static_cast<CHdwInterface*>(c);
    }

    // Waits (on the GUI thread) for a posted message of the number.
    std::vector<CPostedMessage> WaitForMessages(int number, int timeout_ms = 30000)
    {
        std::vector<CPostedMessage> got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.empty() && std::chrono::steady_clock::now() < until) {
            got = FrameMessages(number);
            if (got.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return got;
    }
};
