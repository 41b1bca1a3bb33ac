/*
 * Fills six labels that share the bar: the message stretches on the left and the other five sit at
 * the right with fixed minimum widths. Callers push text and colours in through the Show and Set
 * methods, while UpdatePanes runs from the idle loop and writes mainly when the state it remembers
 * has changed. The highlighted flag ties the message methods together, since whichever text comes
 * next has to undo the highlight's palette.
 */
#include "gui/shell/frame/status_bar.h"

#include "gui/shell/core/strings.h"
#include "gui/shell/frame/fonts.h"

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const QColor kGrey(128, 128, 128);

QString Text(int id)
{
    return QString::fromUtf8(LoadString(id));
}

}  // namespace

CFdskStatusBar::CFdskStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName("59393");
    setSizeGripEnabled(false);
    // Indexed by Pane. The 0 for the message pane is never looked up, because the loop skips the
    // width step for that pane.
    const int widths[6] = {0,
                           IDS_PANE_CYCLES_CORE,
                           IDS_PANE_CYCLES_ZERAV,
                           IDS_PANE_LINE_COLUMN,
                           IDS_PANE_OVERWRITE,
                           IDS_PANE_READ};
    for (int i = 0; i < 6; ++i) {
        panes_[i] = new QLabel(this);
        panes_[i]->setAutoFillBackground(true);
        if (i == kMessage) {
            addWidget(panes_[i], 1);
            continue;
        }
        panes_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Each pane is as wide as its widest text.
        panes_[i]->setMinimumWidth(panes_[i]->fontMetrics().horizontalAdvance(Text(widths[i])) + 8);
        addPermanentWidget(panes_[i]);
    }
    panes_[kMessage]->setObjectName("message");
    // A menu prompt after a highlighted tag message shows in the normal colours.
    QObject::connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        // Qt also sends this signal with an empty text when a temporary message goes away, and
        // that must not end the highlight. Setting the label's own text again keeps the words and
        // resets only the palette.
        if (!text.isEmpty() && highlighted_)
            SetMessageText(panes_[kMessage]->text().toStdString());
    });
}

void CFdskStatusBar::SetPane(Pane pane, const QString& text, const QColor& color)
{
    QPalette p = panes_[pane]->palette();
    p.setColor(QPalette::WindowText, color);
    panes_[pane]->setPalette(p);
    panes_[pane]->setText(text);
}

void CFdskStatusBar::ShowCycleCounts(const CCycleCounts& counts)
{
    CCyclePane core, zerav;
    CyclePanes(counts, step_unit_, core, zerav);
    SetPane(kCore, QString::fromStdString(core.text), core.stepping ? kGreen : kBlack);
    SetPane(kZeRav, QString::fromStdString(zerav.text), zerav.stepping ? kGreen : kBlack);
}

void CFdskStatusBar::ShowRunState(bool running)
{
    // This replaces the cycle count in the core pane until ShowCycleCounts writes there again.
    SetPane(kCore, Text(running ? IDS_RUNNING : IDS_STOPPED), running ? kGreen : kRed);
}

void CFdskStatusBar::OnStepUnitChanged(int unit)
{
    step_unit_ = unit;
    // Each pane gets its own text back, so only the colour changes. Unit 2 turns both black.
    SetPane(kCore, panes_[kCore]->text(), unit == kStepCore ? kGreen : kBlack);
    SetPane(kZeRav, panes_[kZeRav]->text(), unit == kStepZeRav ? kGreen : kBlack);
}

void CFdskStatusBar::ShowHighlightedMessage(const std::string& text)
{
    std::string t = text;
    if (!t.empty() && t.back() == '\n')
        t.pop_back();
    QPalette p = panes_[kMessage]->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Window, QColor(0, 0, 128));
    panes_[kMessage]->setPalette(p);
    panes_[kMessage]->setText(QString::fromStdString(t));
    highlighted_ = true;
}

void CFdskStatusBar::SetMessageText(const std::string& text)
{
    if (highlighted_) {
        // The bar's own palette restores text and background together.
        panes_[kMessage]->setPalette(palette());
        highlighted_ = false;
    }
    panes_[kMessage]->setText(QString::fromStdString(text));
}

void CFdskStatusBar::SetLineColumn(const std::string& text)
{
    panes_[kLineColumn]->setText(QString::fromStdString(text));
}

void CFdskStatusBar::UpdatePanes(int read_state, bool simulating)
{
    // Done on every call, not just on a change, because SetLineColumn can write the pane without
    // touching read_state_.
    if (read_state == kReadNone)
        panes_[kLineColumn]->clear();
    int cycle_state = simulating ? 2 : 0;
    if (read_state != read_state_) {
        read_state_ = read_state;
        if (read_state == kReadNone)
            SetPane(kRead, QString(), kBlack);
        else
            SetPane(kRead, Text(IDS_PANE_READ), read_state == kReadOnly ? kBlack : kGrey);
    }
    // The stored state starts at 2, so a first call without the simulator clears both panes.
    // Further calls with 0 leave them alone, and a run state written in between stays visible.
    if (cycle_state != cycle_state_) {
        cycle_state_ = cycle_state;
        if (cycle_state == 0) {
            panes_[kCore]->clear();
            panes_[kZeRav]->clear();
        }
    }
}
