#include "gui/board/windows/exec_colors_page.h"

#include "gui/board/windows/config_widgets.h"
#include "gui/shell/editor/windows/color_btn.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CExecStateColorsPage::CExecStateColorsPage(QWidget* parent) : CPropertyPage("Colors", parent)
{
    setObjectName("162");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Execution state colors", this);
    auto* grid = new QGridLayout(group);
    const char* labels[4] = {"Instruction executing", "Instruction aborted", "Thread stalled", "MicroEngine Idle"};
    for (int i = 0; i < 4; ++i) {
        buttons[static_cast<size_t>(i)] = Named(new CColorBtn(group), 2175 + i);
        grid->addWidget(buttons[static_cast<size_t>(i)], i, 0);
        grid->addWidget(new QLabel(labels[i], group), i, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    layout->addWidget(new QLabel("These colors are used for both the thread history lines and the instruction marker "
                                 "arrows.",
                                 this));
    layout->addStretch(1);
}

void CExecStateColorsPage::SetColors(const CExecStateColors& colors)
{
    buttons[0]->SetColor(colors.executing);
    buttons[1]->SetColor(colors.aborted);
    buttons[2]->SetColor(colors.stalled);
    buttons[3]->SetColor(colors.idle);
}

CExecStateColors CExecStateColorsPage::GetColors() const
{
    CExecStateColors c;
    c.executing = buttons[0]->GetColor();
    c.aborted = buttons[1]->GetColor();
    c.stalled = buttons[2]->GetColor();
    c.idle = buttons[3]->GetColor();
    return c;
}
