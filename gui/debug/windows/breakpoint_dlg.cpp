/*
 * Builds and runs the dialog that shows one location breakpoint and edits its enabled state and
 * contexts. The constructor copies the breakpoint's state into the controls, and clicks then
 * change only the controls. OK goes through the accept override, which validates the choice and
 * writes it back, through the apply callback if one is set. Remove skips that step and only leaves
 * a flag for the caller. A running target disables the editing controls, but OK still passes on
 * the values shown.
 */
#include "gui/debug/windows/breakpoint_dlg.h"

#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/windows/model/dialog_rules.h"
#include "gui/shell/controls/named_controls.h"
#include "gui/shell/core/host.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Keeps a reference to the breakpoint, not a copy, so the breakpoint must outlive the dialog.
CBreakpointPropertiesDlg::CBreakpointPropertiesDlg(CLocationBreakpoint& bp, int address,
                                                   bool several_contexts, bool running, QWidget* parent)
    : QDialog(parent), breakpoint_(bp), several_(several_contexts), running_(running)
{
    setObjectName("168");
    setWindowTitle("Breakpoint Properties");
    auto* layout = new QVBoxLayout(this);

    auto* where = new QGridLayout;
    const char* captions[4] = {"Chip:", "MicroEngine:", "Instruction address:", "Thread window line number:"};
    const int caption_ids[4] = {1368, 1371, 1372, 1373}, value_ids[4] = {1375, 1376, 1377, 1378};
    const QString texts[4] = {QString::fromStdString(bp.engine->GetChip()->GetName()),
                              QString::fromStdString(bp.engine->GetTitle()), QString::number(address),
                              QString::number(bp.line + 1)};
    for (int i = 0; i < 4; ++i) {
        auto* caption = MakeLabel(this, caption_ids[i], captions[i]);
        values_[static_cast<size_t>(i)] = MakeLabel(this, value_ids[i], texts[i]);
        where->addWidget(caption, i, 0);
        where->addWidget(values_[static_cast<size_t>(i)], i, 1);
    }
    layout->addLayout(where);

    enabled_ = Named(new QCheckBox("Enabled", this), 1380);
    layout->addWidget(enabled_);
    unconditional_ =
        Named(new QRadioButton("Unconditional (applies to all contexts in MicroEngine)", this), 1362);
    conditional_ =
        Named(new QRadioButton("Conditional (applies only to the contexts checked below)", this), 1363);
    auto* group = new QButtonGroup(this);
    group->addButton(unconditional_);
    group->addButton(conditional_);
    layout->addWidget(unconditional_);
    layout->addWidget(conditional_);
    auto* boxes = new QHBoxLayout;
    boxes->addSpacing(20);
    for (int c = 0; c < 4; ++c) {
        auto* box = MakeCheck(this, 1364 + c, QString("Context %1").arg(c));
        contexts_[static_cast<size_t>(c)] = box;
        boxes->addWidget(box);
        // Qt sends clicked only for user action, not for setChecked, so OnContextClicked can set
        // the boxes without being called again.
        QObject::connect(box, &QCheckBox::clicked, this, [this, c](bool on) { OnContextClicked(c, on); });
    }
    layout->addLayout(boxes);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("1");
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("2");
    remove_button_ = buttons->addButton("Remove", QDialogButtonBox::DestructiveRole);
    remove_button_->setObjectName("1455");
    // The slot is virtual, so this connection reaches the accept override below with its checks.
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The qualified call bypasses the override: a removal needs no valid context choice and leaves
    // the breakpoint untouched for the caller.
    QObject::connect(remove_button_, &QPushButton::clicked, this, [this] {
        remove_ = true;
        QDialog::accept();
    });
    layout->addWidget(buttons);

    enabled_->setChecked(bp.enabled);
    // Bit c of the mask stands for context c, so a mask of 5 (binary 0101) checks contexts 0 and
    // 2.
    for (int c = 0; c < 4; ++c)
        contexts_[static_cast<size_t>(c)]->setChecked((bp.context_mask >> c) & 1);
    (bp.all_contexts ? unconditional_ : conditional_)->setChecked(true);
    // The two radio buttons exclude each other, so the toggled signal of one covers changes in
    // both directions.
    QObject::connect(unconditional_, &QRadioButton::toggled, this, [this] { EnableContextBoxes(); });
    if (running_) {
        enabled_->setEnabled(false);
        unconditional_->setEnabled(false);
        conditional_->setEnabled(false);
    }
    // The checks above were set before the signal was connected, so the boxes need this first
    // update.
    EnableContextBoxes();
}

QString CBreakpointPropertiesDlg::ValueText(int index) const
{
    return values_.at(static_cast<size_t>(index))->text();
}

// Disabled boxes keep their checks, so switching to unconditional and back brings the earlier
// choice into view again.
void CBreakpointPropertiesDlg::EnableContextBoxes()
{
    const bool on = !running_ && conditional_->isChecked();
    for (QCheckBox* box : contexts_)
        box->setEnabled(on);
}

// Runs after Qt has already flipped the clicked box, so the array read here includes the new
// state. With several contexts allowed, the boxes stay independent.
void CBreakpointPropertiesDlg::OnContextClicked(int context, bool on)
{
    if (several_)
        return;
    std::array<bool, 4> checked{};
    for (int c = 0; c < 4; ++c)
        checked[static_cast<size_t>(c)] = contexts_[static_cast<size_t>(c)]->isChecked();
    checked = dlgrules::SingleChoice(checked, context, on);
    for (int c = 0; c < 4; ++c)
        contexts_[static_cast<size_t>(c)]->setChecked(checked[static_cast<size_t>(c)]);
}

void CBreakpointPropertiesDlg::accept()
{
    const bool all = unconditional_->isChecked();
    std::array<bool, 4> checked{};
    for (int c = 0; c < 4; ++c)
        checked[static_cast<size_t>(c)] = contexts_[static_cast<size_t>(c)]->isChecked();
    const int mask = dlgrules::ContextMask(checked);
    // A conditional breakpoint with no context is refused with a warning, and the dialog stays
    // open with nothing written. The unconditional choice passes whatever the boxes hold.
    if (!all && mask == 0) {
        AskUser(several_ ? dlgrules::kSelectAtLeastOneContext : dlgrules::kSelectOneContext, Buttons::Ok,
                BoxIcon::Warning);
        return;
    }
    // The callback replaces the breakpoint's own operations entirely. It gets the mask even when
    // all is true, so it must look at all first.
    if (apply) {
        apply(breakpoint_, all, mask, enabled_->isChecked());
    } else {
        if (all)
            breakpoint_.SetAllContexts();
        else
            breakpoint_.SetContexts(mask);
        breakpoint_.Enable(enabled_->isChecked());
    }
    // Clears the flag in case an earlier run of the same dialog object ended with Remove.
    remove_ = false;
    QDialog::accept();
}
