/*
 * Lets the user switch status polling on or off and set its interval, shown in seconds but passed
 * in and out in milliseconds. The controls are copied into the members only by accept(), so after
 * a cancel GetOptions() returns the values given to the constructor.
 */
#include "gui/board/windows/small_dialogs.h"

#include "gui/board/config/page_rules.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/debug/chip.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

CStatusPollingDlg::CStatusPollingDlg(bool polling, int interval_ms, QWidget* parent)
    : QDialog(parent), polling_(polling), interval_ms_(interval_ms)
{
    setObjectName("159");
    setWindowTitle("Status Polling");
    auto* layout = new QVBoxLayout(this);
    auto* text =
        new QLabel("Specify whether you want the Thread Status window to be updated during microcode "
                   "execution, and, if so, at what interval.",
                   this);
    text->setWordWrap(true);
    layout->addWidget(text);
    poll_ = MakeCheck(this, 1272, "Poll thread status");
    layout->addWidget(poll_);
    auto* row = new QHBoxLayout;
    label_ = MakeLabel(this, 1276, "Polling interval (secs)");
    // The edit takes its number from its up-down control.
    seconds_ = Named(new QSpinBox(this), 1275);
    seconds_->findChild<QLineEdit*>()->setObjectName("1273");
    seconds_->setAlignment(Qt::AlignRight);
    seconds_->setRange(1, 120);
    // The range must be set first, since a spin box stops at 99 by default and would cut 120. The
    // division drops the remainder and the range then applies: 2500 ms shows as 2, and 500 ms
    // gives 0, raised to 1.
    seconds_->setValue(interval_ms / 1000);
    row->addWidget(label_);
    row->addWidget(seconds_);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel(this));
    poll_->setChecked(polling);
    UpdateEnabling();
    connect(poll_, &QCheckBox::clicked, this, [this] { UpdateEnabling(); });
}

void CStatusPollingDlg::UpdateEnabling()
{
    EnableAll({label_, seconds_}, poll_->isChecked());
}

void CStatusPollingDlg::GetOptions(bool& polling, int& interval_ms) const
{
    polling = polling_;
    interval_ms = interval_ms_;
}

// The interval is stored even with polling off, so it is not lost.
void CStatusPollingDlg::accept()
{
    interval_ms_ = seconds_->value() * 1000;
    polling_ = poll_->isChecked();
    QDialog::accept();
}
