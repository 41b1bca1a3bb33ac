// The application with its main frame for one test: a copy of the example
// project in a private folder, scripted boxes, and helpers that let the
// posted messages and the idle update run.
#pragma once

#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/frame/application.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/output_bar.h"
#include "gui/shell/frame/status_bar.h"
#include "gui/shell/project/project.h"

#include "../gui/gui_test_support.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class FrameFixture : public ::testing::Test {
protected:
    std::unique_ptr<CForgedesk> app;
    ScriptedPrompt prompt;
    RecordingErrorBox errors;
    std::string dir;  // the example project's copy, ending with "/"

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path p = std::filesystem::path(std::getenv("TEST_TMPDIR")) /
                                  (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
        std::filesystem::path example(KIT_SOURCE_DIR);
        std::filesystem::copy(example / "examples" / "ide", p);
        dir = p.string() + "/";
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(p);
        AppFlags() = CAppFlags{};
    }

    void TearDown() override
    {
        app.reset();
        Host().prompt = nullptr;
        ErrorReporter().SetBox(nullptr);
        std::filesystem::current_path(old_cwd_);
    }

    // Starts the application; the boxes are scripted before any posted
    // message runs.
    void Start(std::vector<std::string> args = {}, bool scripted = true)
    {
        app = std::make_unique<CForgedesk>();
        ASSERT_TRUE(app->InitInstance(args));
        if (scripted)
            Script();
    }

    void Script()
    {
        Host().prompt = &prompt;
        ErrorReporter().SetBox(&errors);
    }

    // Lets the posted messages run.
    static void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    CMainFrame& Frame() { return *app->GetMainFrame(); }
    COutputControlBar& Output() { return *Frame().GetOutputBar(); }
    CFdskStatusBar& Status() { return *Frame().GetStatusBar(); }
    std::string PaneText(COutputControlBar::Pane pane) { return Output().GetPane(pane)->Text().GetText(); }
    QAction* Action(int id) { return Frame().GetAction(id); }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    std::filesystem::path old_cwd_;
};

// A frame with a local session of the example project, built first.
class FrameSessionFixture : public FrameFixture {
protected:
    CDebugMgr& Debug() { return app->DebugMgr(); }
    void StartDebugging()
    {
        Start({dir + "twoengines.fdp"});
        Pump();
        ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
        BeginSession();
    }
    // A session of the open project, built first.
    void BeginSession()
    {
        prompt.answers = {Answer::Yes};  // build first
        ASSERT_TRUE(Debug().StartDebugging()) << testing::PrintToString(errors.reports);
        ASSERT_TRUE(Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
        Pump();
        Frame().UpdateCommands();
    }
    // The session idle and its posts shown, until the condition holds.
    bool WaitFor(const std::function<bool()>& condition)
    {
        if (!Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }
};
