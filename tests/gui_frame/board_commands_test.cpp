// The frame's commands that open the board's sheets: System Configuration
// from the Project menu over the open project.
#include "gui/board/windows/chip_page.h"
#include "gui/board/windows/system_config_sheet.h"

#include "frame_fixture.h"
#include "modal_helper.h"

#include <QLineEdit>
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
    CSystemConfigSheet::LastPage() = 0;
    WhenModal<CSystemConfigSheet>([this](CSystemConfigSheet* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "System Configuration");
        EXPECT_EQ(sheet->parentWidget(), &Frame());
        sheet->ChipPage()->custom->click();
        sheet->ChipPage()->custom_edit->setText("250");
        sheet->OkButton()->click();
    });
    Action(cmd::kSystemConfiguration)->trigger();
    CProject* project = app->Projects().GetCurrentProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->ClockFrequencies().GetCoreClock(), 250);
    EXPECT_TRUE(project->IsModified());
    prompt.answers.push_back(Answer::No);
}

}  // namespace
