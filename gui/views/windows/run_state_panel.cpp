/*
 * Places a row of controls along the top and stacks the shown trees below it, again whenever the
 * size or the choice of trees changes.
 */
#include "gui/views/windows/run_state_panel.h"

#include "gui/views/queue_status.h"

#include <QResizeEvent>

CRunStatePanel::CRunStatePanel(QWidget* parent) : QWidget(parent)
{
    // The button-face colour behind the controls and between the trees.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void CRunStatePanel::SetShown(const std::array<bool, 3>& shown)
{
    shown_ = shown;
    Relayout();
}

int CRunStatePanel::RowHeight() const
{
    return controls_.empty() ? 0 : controls_.front()->height();
}

void CRunStatePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A panel without area has no room to share out, so the layout waits for a real size.
    if (width() > 0 && height() > 0)
        Relayout();
}

void CRunStatePanel::Relayout()
{
    int x = 0;
    for (QWidget* c : controls_) {
        c->move(x, 0);
        // Controls 100 and 66 wide start at 0 and 105, and the next one at 176.
        x += c->width() + 5;
    }
    const int top = RowHeight();
    const auto boxes = queue_status::StackTrees(shown_, top, height() - top);
    for (size_t i = 0; i < 3; ++i) {
        if (!trees_[i])
            continue;
        trees_[i]->setVisible(boxes[i].visible);
        if (boxes[i].visible)
            trees_[i]->setGeometry(0, boxes[i].y, width(), boxes[i].height);
    }
}
