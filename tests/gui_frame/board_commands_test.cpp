// The frame's commands that open the board's sheets: System Configuration
// from the Project menu over the open project, Simulation > Options over
// the project's and the debug manager's settings.
#include "gui/board/windows/chip_page.h"
#include "gui/board/windows/foreign_model_page.h"
#include "gui/board/windows/sim_options_sheet.h"
#include "gui/board/windows/system_config_sheet.h"

#include "frame_fixture.h"
#include "modal_helper.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

namespace {

using BoardCommands = FrameFixture;

TEST_F(BoardCommands, SystemConfigurationOpensTheSheetOverTheProject)
{
    Start();
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kSystemConfiguration)->isEnabled());
    // The page opened last outlives the sheet, so it is set here to start on the first page
    // whatever ran before.
    CSystemConfigSheet::LastPage() = 0;
    WhenModal<CSystemConfigSheet>([this](CSystemConfigSheet* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "System Configuration");
        EXPECT_EQ(sheet->parentWidget(), &Frame());
        // The custom choice is made before the frequency is typed. OK then has to carry the 250
        // into the project's core clock.
        sheet->ChipPage()->custom->click();
        sheet->ChipPage()->custom_edit->setText("250");
        sheet->OkButton()->click();
    });
    Action(cmd::kSystemConfiguration)->trigger();
    CProject* project = app->Projects().GetCurrentProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->ClockFrequencies().GetCoreClock(), 250);
    EXPECT_TRUE(project->IsModified());
    // The project is left modified, so a No is queued for the question about saving when it is
    // closed.
    prompt.answers.push_back(Answer::No);
}

TEST_F(BoardCommands, SimulationOptionsOpensTheSheetOverTheProject)
{
    Start();
    QAction* simulation = nullptr;
    // The menu has no command id to look it up by, so it is found by its title, ampersand
    // included.
    for (QAction* a : Frame().menuBar()->actions())
        if (a->text() == "&Simulation")
            simulation = a;
    ASSERT_NE(simulation, nullptr);
    // Statistics, Reset Statistics, Execution Coverage, a separator, the
    // Simulation State submenu, Export Startup Script, a separator,
    // Options, then the device simulator's submenu.
    ASSERT_EQ(simulation->menu()->actions().size(), 9);
    // Indexes start at 0, so 7 is the eighth of the nine entries listed above.
    EXPECT_EQ(simulation->menu()->actions()[7], Action(cmd::kSimulationOptions));
    EXPECT_EQ(Action(cmd::kSimulationOptions)->text(), "&Options...");
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kSimulationOptions)->isEnabled());
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kSimulationOptions)->isEnabled());
    // Makes the sheet open on page 6. The cast in the handler is unchecked and holds only while
    // that index is the PCI transactor page.
    CSimOptionsSheet::LastPage() = 6;
    WhenModal<CSimOptionsSheet>([this](CSimOptionsSheet* sheet) {
        EXPECT_EQ(sheet->parentWidget(), &Frame());
        static_cast<CPCITransactorConfigPage*>(sheet->GetPage(6))->device_sim->click();
        sheet->OkButton()->click();
    });
    Action(cmd::kSimulationOptions)->trigger();
    // Put back so that a later sheet does not open on page 6.
    CSimOptionsSheet::LastPage() = 0;
    EXPECT_TRUE(app->Projects().GetCurrentProject()->QzBusMgr().device_sim_enabled);
    prompt.answers.push_back(Answer::No);
}

}  // namespace
