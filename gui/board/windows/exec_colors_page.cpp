#include "gui/board/windows/exec_colors_page.h"

#include "gui/board/windows/config_widgets.h"
#include "gui/shell/core/host.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CExecStateColorsPage::CExecStateColorsPage(QWidget* parent) : CPropertyPage("Colors", parent)
{
    setObjectName("162");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Execution state colors", this);
    auto* grid = new QGridLayout(group);
    const char* labels[4] = {"Instruction executing", "Instruction aborted", "Thread stalled", "MicroEngine Idle"};
    for (int i = 0; i < 4; ++i) {
        buttons[static_cast<size_t>(i)] = MakeButton(group, 2175 + i, "");
        buttons[static_cast<size_t>(i)]->setFixedSize(40, 20);
        grid->addWidget(buttons[static_cast<size_t>(i)], i, 0);
        grid->addWidget(new QLabel(labels[i], group), i, 1);
        connect(buttons[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] {
            ColourRef chosen = 0;
            if (!Host().colours || !Host().colours->ChooseColour(Color(i), chosen)) return;
            Color(i) = chosen;
            ShowColors();
        });
    }
    layout->addWidget(group);
    layout->addWidget(new QLabel("These colors are used for both the thread history lines and the instruction marker "
                                 "arrows.",
                                 this));
    layout->addStretch(1);
    ShowColors();
}

uint32_t& CExecStateColorsPage::Color(int button)
{
    switch (button) {
    case 0: return colors_.executing;
    case 1: return colors_.aborted;
    case 2: return colors_.stalled;
    default: return colors_.idle;
    }
}

void CExecStateColorsPage::SetColors(const CExecStateColors& colors)
{
    colors_ = colors;
    ShowColors();
}

void CExecStateColorsPage::ShowColors()
{
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = Color(i);
        buttons[static_cast<size_t>(i)]->setStyleSheet(
            QString("background-color: rgb(%1, %2, %3);").arg(ColourRed(c)).arg(ColourGreen(c)).arg(ColourBlue(c)));
    }
}
