// A headless build's managers, wired to each other and to the workspace
// options as the program wires them, and the link of assembled targets.
#pragma once

#include "gui/shell/build/build_mgr.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/workspace_options.h"

#include "gui_test_support.h"

#include <initializer_list>
#include <memory>

class BuildFixture : public HostFixture {
protected:
    std::unique_ptr<CBuildMgr> build;
    std::unique_ptr<CProjectMgr> projects;
    CWorkspaceOptions options;
    CProject* p = nullptr;

    void StartManagers()
    {
        build = std::make_unique<CBuildMgr>();
        projects = std::make_unique<CProjectMgr>(build->Settings(), build->Output());
        projects->SetBuildSide(build.get());
        projects->SetDebugSide(&options);
        build->Attach(projects.get(), &options, nullptr);
        build->ConnectTools();
    }

    void TearDown() override
    {
        projects.reset();
        build.reset();
        HostFixture::TearDown();
    }

    // Engine 0, 1, ... of the first linker target runs the targets in turn.
    void LinkEngines(std::initializer_list<CAssemblerSettings*> targets)
    {
        CLinkerSettings& l = *build->Settings().linker_targets.at(0);
        int engine = 0;
        for (CAssemblerSettings* target : targets) {
            l.SetLinksEngine(engine, true);
            l.SetEngineAssembler(engine, target);
            ++engine;
        }
    }
};
