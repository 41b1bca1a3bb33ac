/*
 * Moves four execution-state colours between a CExecStateColors and the page's colour buttons. The
 * constructor makes the buttons, SetColors paints them and GetColors reads them back into a new
 * record. The position in the buttons array is the only link between a button and its colour, and
 * the page keeps no copy of its own.
 */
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
    const char* labels[4] = {"Instruction executing", "Instruction aborted", "Thread stalled",
                             "MicroEngine Idle"};
    for (int i = 0; i < 4; ++i) {
        // The control id follows the index, 2175 for executing up to 2178 for idle, so labels,
        // SetColors and GetColors must keep one order.
        buttons[static_cast<size_t>(i)] = Named(new CColorBtn(group), 2175 + i);
        grid->addWidget(buttons[static_cast<size_t>(i)], i, 0);
        grid->addWidget(new QLabel(labels[i], group), i, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    layout->addWidget(
        new QLabel("These colors are used for both the thread history lines and the instruction marker "
                   "arrows.",
                   this));
    layout->addStretch(1);
}

void CExecStateColorsPage::SetColors(const CExecStateColors& colors)
{
    const uint32_t shown[4] = {colors.executing, colors.aborted, colors.stalled, colors.idle};
    for (size_t b = 0; b < 4; ++b)
        buttons[b]->SetColor(shown[b]);
}

CExecStateColors CExecStateColorsPage::GetColors() const
{
    CExecStateColors colors;
    colors.executing = buttons[0]->GetColor();
    colors.aborted = buttons[1]->GetColor();
    colors.stalled = buttons[2]->GetColor();
    colors.idle = buttons[3]->GetColor();
    return colors;
}
