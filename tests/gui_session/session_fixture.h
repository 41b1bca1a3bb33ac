// A headless development environment around the debug manager: the
// project and build managers wired to it as the program wires them, a
// project of the bundled threads example built by the real assembler and
// linker with debug information, recording stand-ins for the windows that
// receive the session's posted messages, and the console program run on a
// command file as the independent account of the same simulation.
#pragma once

#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/posted.h"
#include "gui/shell/project/project.h"

#include "../gui/gui_test_support.h"
#include "recording_window.h"

#include <cstdlib>
#include <memory>
#include <vector>

// A session frees the simulator library when it ends, and with it every
// object the simulator kept for the process's life: under LeakSanitizer
// those become leaks in a module that is gone, which it cannot name and
// spends minutes trying to. The leak check is left to the tests that keep
// no library loaded.
// A program that says so itself (the window tests' environment) defines
// KIT_OWN_LSAN_OPTIONS first.
#ifndef KIT_OWN_LSAN_OPTIONS
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}
#endif

class SessionFixture : public HostFixture {
protected:
    std::unique_ptr<CBuildMgr> build;
    std::unique_ptr<CProjectMgr> projects;
    std::unique_ptr<CDebugMgr> debug;
    RecordingWindow frame, command_line;
    CProject* p = nullptr;
    std::string proj;

    void SetUp() override
    {
        HostFixture::SetUp();
        CLocalDiraInterface::SetLibraryFolder(KIT_BINARY_DIR "/simcore/");
        Host().main_frame = &frame;
        Host().command_line = &command_line;
        build = std::make_unique<CBuildMgr>();
        projects = std::make_unique<CProjectMgr>(build->Settings(), build->Output());
        projects->SetBuildSide(build.get());
        debug = std::make_unique<CDebugMgr>();
        debug->Attach(*projects, *build, nullptr);
        build->ConnectTools();
    }

    void TearDown() override
    {
        CloseWithoutSaving();
        projects.reset();
        debug.reset();
        build.reset();
        Host().main_frame = nullptr;
        Host().command_line = nullptr;
        HostFixture::TearDown();
    }

    // The threads example on microengine 0 of every chip named (one
    // assembler target for all, one linker target per chip), built.
    void OpenThreadsProject(const std::vector<std::string>& chips = {""}, const std::string& folder = "e2e")
    {
        OpenExampleProject(KIT_SOURCE_DIR "/examples/e2e/threads.uc", "threads", chips, folder);
    }

    // A project named after the microcode source, which it copies into its
    // folder and places on microengine 0 of every chip named, built.
    void OpenExampleProject(const std::string& source, const std::string& name,
                            const std::vector<std::string>& chips, const std::string& folder)
    {
        proj = dir + folder + "/";
        WriteFile(proj + name + ".uc", ReadFile(source));
        projects->OnNewProject(name, proj, chips, 1);
        p = projects->GetCurrentProject();
        ASSERT_NE(p, nullptr);
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(proj + name + ".uc", proj);
        p->AddSourceFile(f);
        CAssemblerSettings* a = build->Settings().AddAssemblerTarget(std::make_unique<CAssemblerSettings>());
        a->SetRootFile(p->SourceFiles()[0].get(), proj);
        ASSERT_EQ(build->Settings().linker_targets.size(), chips.size());
        for (auto& l : build->Settings().linker_targets) {
            l->SetLinksEngine(0, true);
            l->SetEngineAssembler(0, a);
        }
        ASSERT_TRUE(build->BuildProject(*p, true)) << build->Output().GetText();
    }

    // Closes the project, answering No to saving it.
    bool CloseWithoutSaving()
    {
        if (!projects || !projects->GetCurrentProject())
            return true;
        prompt.answers.push_front(Answer::No);
        return projects->CloseProject(false);
    }

    std::string Listing() const { return proj + "threads.list"; }
    std::string Image() const
    {
        return build->Settings().linker_targets.at(0)->GetOutputFileName(p->GetName(), p->GetDirectory());
    }

    // Runs the console program on a command file in the project folder;
    // its exit code (the simulator's error count).
    int RunChipsim(const std::string& command_file, std::string* output = nullptr)
    {
        const std::string out = proj + "chipsim.out";
        const std::string cmd = "cd '" + proj + "' && " KIT_BINARY_DIR "/chip/chipsim -i '" + command_file +
                                "' </dev/null >'" + out + "' 2>&1";
        const int status = std::system(cmd.c_str());
        if (output)
            *output = ReadFile(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The debug manager's enable rule of a command.
    CCmdUI Update(int id)
    {
        CCmdUI ui;
        ui.id = id;
        EXPECT_TRUE(debug->OnUpdate(ui)) << id;
        return ui;
    }

    std::vector<CPostedMessage> FrameMessages(int number)
    {
        std::vector<CPostedMessage> out;
        for (CPostedMessage& m : frame.Take())
            if (m.number == number)
                out.push_back(std::move(m));
        return out;
    }
};
