/*
 * Builds a settings form from a set of history options and reads it back on request. The
 * constructor fills the widgets, and UpdateControls then greys out whatever the current choices
 * make irrelevant, running again on each toggle that matters. Edits stay in the widgets until
 * TakeValues gathers them, has them validated and hands them to the caller.
 */
#include "gui/views/windows/history_options_page.h"

#include "gui/shell/core/host.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <algorithm>

CHistoryOptionsPage::CHistoryOptionsPage(const CHistoryOptions& v, bool debugging, QWidget* parent)
    : QWidget(parent), collecting(new QCheckBox("Enable history collecting", this)),
      queue(new QCheckBox("Collect queue history", this)),
      thread(new QCheckBox("Collect thread history", this)),
      stop(new QCheckBox("Stop simulation after collecting the specified number of cycles", this)),
      cycles(new QSpinBox(this)), always(new QRadioButton("Always collect", this)),
      start_at(new QRadioButton("Start collecting at cycle", this)), start_text(new QLineEdit(this)),
      debugging_(debugging)
{
    setWindowTitle("History");
    cycles->setRange(1, 10000);
    // The clamp runs on the unsigned value before the cast, so a huge count cannot turn negative:
    // 0 shows as 1 and 20000 as 10000.
    cycles->setValue(static_cast<int>(std::clamp(v.cycles, 1u, 10000u)));
    // The pattern admits an empty field and any number of digits, so the text still has to go
    // through Validate in TakeValues.
    start_text->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), start_text));
    collecting->setChecked(v.collecting);
    queue->setChecked(v.queue);
    thread->setChecked(v.thread);
    stop->setChecked(v.stop);
    start_text->setText(v.start_at_cycle ? QString::fromStdString(v.start_text) : QString());
    (v.start_at_cycle ? start_at : always)->setChecked(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(collecting, 0, 0, 1, 2);
    grid->addWidget(thread, 1, 0, 1, 2);
    grid->addWidget(queue, 2, 0, 1, 2);
    grid->addWidget(new QLabel("Specify how many cycles of history you want collected:", this), 3, 0);
    grid->addWidget(cycles, 3, 1);
    grid->addWidget(new QLabel("Specify when you want history collected:", this), 4, 0, 1, 2);
    grid->addWidget(always, 5, 0);
    grid->addWidget(start_at, 6, 0);
    grid->addWidget(start_text, 6, 1);
    grid->addWidget(stop, 7, 0, 1, 2);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(collecting), static_cast<QAbstractButton*>(always),
          static_cast<QAbstractButton*>(start_at)})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdateControls(); });
    // The boxes were set before the signals were connected, so the initial enabling needs this
    // explicit call.
    UpdateControls();
}

void CHistoryOptionsPage::UpdateControls()
{
    // Only the switch itself is locked while debugging; its check mark still decides whether the
    // controls below are usable.
    collecting->setEnabled(!debugging_);
    const bool on = collecting->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{queue, thread, cycles, always, start_at})
        w->setEnabled(on);
    start_text->setEnabled(on && start_at->isChecked());
    stop->setEnabled(on && start_at->isChecked());
}

bool CHistoryOptionsPage::TakeValues(CHistoryOptions& values) const
{
    CHistoryOptions v;
    v.collecting = collecting->isChecked();
    v.queue = queue->isChecked();
    v.thread = thread->isChecked();
    v.cycles = static_cast<unsigned>(cycles->value());
    v.start_at_cycle = start_at->isChecked();
    // The text is taken even when "Always collect" is chosen and the field is disabled.
    v.start_text = start_text->text().toStdString();
    v.stop = stop->isChecked();
    const std::string refused = v.Validate();
    if (!refused.empty()) {
        AskUser(refused, Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    // Assigned only after validation, so a refusal leaves the caller's values untouched.
    values = v;
    return true;
}
