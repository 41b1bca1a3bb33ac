// A project made by the project manager with its debug manager (no session)
// folder, its board settings store attached, scripted boxes and choosers,
// and helpers that find a window's controls by their dialog ids.
#pragma once

#include "gui/board/windows/system_config_sheet.h"
#include "gui/debug/chip.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

#include "../gui/gui_test_support.h"
#include "../gui_frame/modal_helper.h"
#include "window_actions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

// Builds a working project for each test and opens the configuration sheet over it, with SetUp
// creating the managers from the bottom up and TearDown closing the project before releasing them.
// A test calls NewProject first, because OpenSheet walks the chips of p. The sheet edits the
// records in copies, so tests read copies to see what a click stored, and put values the sheet
// should open with into the project's chips beforehand.
class BoardWindows : public HostFixture {
protected:
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CBuildMgr> build;
    std::unique_ptr<CProjectMgr> projects;
    std::unique_ptr<CDebugMgr> debug;
    CProject* p = nullptr;

    void SetUp() override
    {
        HostFixture::SetUp();
        settings = std::make_unique<CSettingsStore>(dir + "settings.ini");
        AttachBoardSettings(settings.get());
        build = std::make_unique<CBuildMgr>();
        projects = std::make_unique<CProjectMgr>(build->Settings(), build->Output());
        projects->SetBuildSide(build.get());
        debug = std::make_unique<CDebugMgr>();
        debug->Attach(*projects, *build, nullptr);
    }

    void TearDown() override
    {
        if (projects && projects->GetCurrentProject()) {
            // Goes in front of any answers the test left queued, so that closing takes this No
            // first.
            prompt.answers.push_front(Answer::No);
            projects->CloseProject(false);
        }
        // The project manager was constructed over the build manager's settings and output, so it
        // goes first.
        projects.reset();
        debug.reset();
        build.reset();
        AttachBoardSettings(nullptr);
        HostFixture::TearDown();
    }

    void NewProject(const std::vector<std::string>& chips)
    {
        projects->OnNewProject("board", dir + "board/", chips, 1);
        p = projects->GetCurrentProject();
        ASSERT_NE(p, nullptr);
    }
};

// The System Configuration sheet over copies of the project's chips, shown
// on one of its pages.
class SheetWindows : public BoardWindows {
protected:
    CSystemConfigCopies copies;
    std::unique_ptr<CSystemConfigSheet> sheet;

    void TearDown() override
    {
        // The sheet refers to the project, so it goes before the base class closes it.
        sheet.reset();
        BoardWindows::TearDown();
    }

    CSystemConfigSheet& OpenSheet(int page, CConfigContext context = {}, int chip_type = 1)
    {
        // Destroys the old sheet before its copies are replaced; page references taken from it die
        // here.
        sheet.reset();
        copies = CSystemConfigCopies();
        for (CChip* chip : p->ChipPointers())
            copies.configs.push_back(chip->GetConfigInfo());
        copies.clocks = p->ClockFrequencies();
        copies.chip_type = chip_type;
        // LastPage is shared between sheets: it picks the opening page here and returns to 0
        // below, so no later sheet inherits it.
        CSystemConfigSheet::LastPage() = page;
        sheet = std::make_unique<CSystemConfigSheet>(*p, copies, context);
        sheet->show();
        CSystemConfigSheet::LastPage() = 0;
        return *sheet;
    }
};
