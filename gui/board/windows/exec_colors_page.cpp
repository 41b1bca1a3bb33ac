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

namespace {

// The record's colour of each button: executing is the record's second.
constexpr size_t kRecordIndex[4] = {1, 0, 2, 3};

}  // namespace

void CExecStateColorsPage::SetColors(const std::array<uint32_t, 4>& colors)
{
    for (size_t b = 0; b < 4; ++b) buttons[b]->SetColor(colors[kRecordIndex[b]]);
}

std::array<uint32_t, 4> CExecStateColorsPage::GetColors() const
{
    std::array<uint32_t, 4> colors{};
    for (size_t b = 0; b < 4; ++b) colors[kRecordIndex[b]] = buttons[b]->GetColor();
    return colors;
}
