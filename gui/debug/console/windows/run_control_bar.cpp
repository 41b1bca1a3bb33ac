/*
 * Turns the buttons and fields of the run-control panel into calls on a CRunControl model, or
 * directly on the debugger that the model holds. The model checks typed input and keeps the
 * histories, and the combo boxes are refilled from it after a command. Enabled states are worked
 * out anew in UpdateControls(), which the owner must call after setting the callback members or
 * when the session state changes. Without a debugger, the step, go and stop commands do nothing.
 */
#include "gui/debug/console/windows/run_control_bar.h"

#include "gui/debug/session/sim_debugger.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

// The id becomes the object name, by which Button() finds it. Auto-default is off so that no
// button takes the Enter key for itself inside a dialog.
QPushButton* make_button(const char* text, int id, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

QComboBox* make_combo(int id, bool editable, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::number(id));
    c->setEditable(editable);
    // Typed text is not added to the list by Qt. Entries come from the model alone, so the list
    // and the history can't drift apart.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumContentsLength(10);
    return c;
}

std::string text_of(QComboBox* combo)
{
    return combo->currentText().toStdString();
}

}  // namespace

CRunControlDlg::CRunControlDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("187");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);

    step_group_ = new QGroupBox(this);
    step_group_->setObjectName("1119");
    auto* sg = new QGridLayout(step_group_);
    step_ = make_button("Step", 1050, step_group_);
    go_for_ = make_button("Go for", 1051, step_group_);
    go_for_edit_ = new QLineEdit(step_group_);
    go_for_edit_->setObjectName("1052");
    go_for_edit_->setAlignment(Qt::AlignRight);
    // The pattern accepts digits only, but also an empty field and a number of any length, so
    // GoFor() has to deal with both.
    go_for_edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), go_for_edit_));
    go_for_edit_->setMaximumWidth(70);
    auto* cycles_text = new QLabel("cycles", step_group_);
    cycles_text->setObjectName("1118");
    sg->addWidget(step_, 0, 0);
    sg->addWidget(go_for_, 0, 1);
    sg->addWidget(go_for_edit_, 0, 2);
    sg->addWidget(cycles_text, 0, 3);
    step_thread_ = make_combo(1053, false, this);
    auto* steps = new QVBoxLayout;
    steps->addWidget(step_group_);
    steps->addWidget(step_thread_);
    row->addLayout(steps);

    auto* run = new QVBoxLayout;
    go_ = make_button("Go", 1210, this);
    stop_ = make_button("Stop", 1456, this);
    silent_ = new QCheckBox("Silent", this);
    silent_->setObjectName("1131");
    run->addWidget(go_);
    run->addWidget(stop_);
    run->addWidget(silent_);
    row->addLayout(run);

    cycle_group_ = new QGroupBox(this);
    cycle_group_->setObjectName("1120");
    auto* cg = new QVBoxLayout(cycle_group_);
    goto_cycle_ = make_button("Go to cycle", 1121, cycle_group_);
    cycles_ = make_combo(1122, true, cycle_group_);
    cg->addWidget(goto_cycle_);
    cg->addWidget(cycles_);
    row->addWidget(cycle_group_);

    label_group_ = new QGroupBox(this);
    label_group_->setObjectName("1123");
    auto* lg = new QGridLayout(label_group_);
    goto_labels_ = make_button("Go to label/address", 1124, label_group_);
    labels_label_ = new QLabel("Label(s):", label_group_);
    labels_label_->setObjectName("1128");
    labels_ = make_combo(1125, true, label_group_);
    browse_ = make_button("...", 1130, label_group_);
    addresses_label_ = new QLabel("Address(es):", label_group_);
    addresses_label_->setObjectName("1129");
    addresses_ = make_combo(1126, true, label_group_);
    lg->addWidget(goto_labels_, 0, 0, 1, 3);
    lg->addWidget(labels_label_, 1, 0);
    lg->addWidget(labels_, 1, 1);
    lg->addWidget(browse_, 1, 2);
    lg->addWidget(addresses_label_, 2, 0);
    lg->addWidget(addresses_, 2, 1, 1, 2);
    row->addWidget(label_group_);

    filter_ = make_button("Set thread filter", 1127, this);
    row->addWidget(filter_, 0, Qt::AlignTop);
    // The hidden default button: Enter runs what the field it is typed in
    // belongs to.
    enter_ = make_button("", 1179, this);
    // click() works on a hidden button too, and eventFilter() relies on that.
    enter_->hide();
    row->addStretch(1);

    connect(step_, &QPushButton::clicked, this, [this] { OnStep(); });
    connect(go_, &QPushButton::clicked, this, [this] { OnGo(); });
    connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(go_for_, &QPushButton::clicked, this, [this] { OnGoFor(); });
    connect(goto_cycle_, &QPushButton::clicked, this, [this] { OnGotoCycle(); });
    connect(goto_labels_, &QPushButton::clicked, this, [this] { OnGotoLabels(); });
    connect(browse_, &QPushButton::clicked, this, [this] { OnBrowseLabels(); });
    connect(filter_, &QPushButton::clicked, this, [this] { OnSetThreadFilter(); });
    connect(enter_, &QPushButton::clicked, this, [this] { OnEnter(); });
    connect(silent_, &QCheckBox::clicked, this, [this](bool on) {
        if (CDebugger* d = model_.Debugger())
            d->SetSilent(on);
    });
    // activated is sent for the user's choice only, so refilling the list in SetProject() doesn't
    // change the debugger's thread. The row is an index into StepThreads(), in the order
    // SetProject() added the items.
    connect(step_thread_, &QComboBox::activated, this, [this](int index) {
        CDebugger* d = model_.Debugger();
        const auto& items = model_.StepThreads();
        if (d && index >= 0 && index < static_cast<int>(items.size()))
            d->SetStepThread(items[static_cast<size_t>(index)].thread);
    });
    for (QObject* field :
         {static_cast<QObject*>(go_for_edit_), static_cast<QObject*>(cycles_->lineEdit()),
          static_cast<QObject*>(labels_->lineEdit()), static_cast<QObject*>(addresses_->lineEdit())})
        field->installEventFilter(this);
    UpdateControls();
}

// Return and the keypad's Enter are swallowed here, so the watched field doesn't see them. Other
// events go on to the base class.
bool CRunControlDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            enter_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Chooses the command by the child that has the focus. If it is none of the fields listed, nothing
// runs.
void CRunControlDlg::OnEnter()
{
    QWidget* focus = focusWidget();
    if (focus == go_for_edit_)
        OnGoFor();
    else if (focus == cycles_->lineEdit())
        OnGotoCycle();
    else if (focus == labels_->lineEdit() || focus == addresses_->lineEdit())
        OnGotoLabels();
}

// Searches the whole tree below the dialog, so buttons inside the group boxes are found too. An id
// that belongs to no button gives null, even if another kind of widget has it.
QPushButton* CRunControlDlg::Button(int id) const
{
    return findChild<QPushButton*>(QString::number(id));
}

// Rebuilds an editable combo from its history. The first item added to an empty combo becomes
// current and shows its text, so with nothing selected in the history the text has to be emptied
// explicitly.
void CRunControlDlg::FillCombo(QComboBox* combo, const CComboHistory& history)
{
    combo->clear();
    for (const std::string& item : history.Items())
        combo->addItem(QString::fromStdString(item));
    if (history.Selected() >= 0)
        combo->setCurrentIndex(history.Selected());
    else
        combo->setEditText(QString());
}

// The model is set first, because the lists below are read from it. With no step threads, index 0
// simply leaves the combo without a choice. Enabled states are not updated here.
void CRunControlDlg::SetProject(const std::vector<CChip*>& chips, CRunControlLists& lists)
{
    model_.SetProject(chips, lists);
    step_thread_->clear();
    for (const auto& item : model_.StepThreads())
        step_thread_->addItem(QString::fromStdString(item.text));
    step_thread_->setCurrentIndex(0);
    FillCombo(cycles_, model_.Cycles());
    FillCombo(addresses_, model_.Addresses());
    FillCombo(labels_, model_.Labels());
}

void CRunControlDlg::ClearProject()
{
    model_.ClearProject();
    for (QComboBox* c : {step_thread_, cycles_, labels_, addresses_})
        c->clear();
}

void CRunControlDlg::SetDebugger(CDebugger* debugger)
{
    model_.SetDebugger(debugger);
    UpdateControls();
}

void CRunControlDlg::UpdateControls()
{
    // An unset callback counts as no session, which is what the constructor's own call to
    // UpdateControls() meets.
    const bool debugging = is_debugging && is_debugging();
    const run_control::CControlStates s = run_control::ControlStates(debugging, model_.Debugger());
    silent_->setEnabled(s.silent);
    go_->setEnabled(s.go);
    // Disabling a group box disables the widgets inside it, so Step and Go for need no lines of
    // their own.
    step_group_->setEnabled(s.step_group);
    step_thread_->setEnabled(s.step_thread);
    cycle_group_->setEnabled(s.cycle_group);
    label_group_->setEnabled(s.label_group);
    // These two buttons need their callback as well as the right state, as they would have nothing
    // to open without it.
    browse_->setEnabled(s.label_group && browse_labels);
    filter_->setEnabled(s.thread_filter && edit_filter);
    stop_->setEnabled(s.stop);
}

// Takes every result, refused or not. A run that started, or a refusal without a message, passes
// silently; otherwise the message is shown and the focus then goes to the field at fault.
void CRunControlDlg::Refused(const CRunControl::Result& r)
{
    if (r.ran || r.message.empty())
        return;
    AskUser(r.message, Buttons::Ok, BoxIcon::None);
    switch (r.focus) {
    case CRunControl::kGoForEdit: go_for_edit_->setFocus(); break;
    case CRunControl::kCycleCombo: cycles_->setFocus(); break;
    case CRunControl::kLabelCombo: labels_->setFocus(); break;
    case CRunControl::kAddressCombo: addresses_->setFocus(); break;
    default: break;
    }
}

void CRunControlDlg::OnStep()
{
    if (CDebugger* d = model_.Debugger())
        d->StepCycles(1);
}

void CRunControlDlg::OnGo()
{
    if (CDebugger* d = model_.Debugger())
        d->Go();
}

void CRunControlDlg::OnStop()
{
    if (CDebugger* d = model_.Debugger())
        d->Stop();
}

void CRunControlDlg::OnGoFor()
{
    Refused(model_.GoFor(go_for_edit_->text().toStdString()));
}

void CRunControlDlg::OnGotoCycle()
{
    // The history is shown again only after a run. A refused text stays in the box, where it can
    // be corrected.
    const CRunControl::Result r = model_.GotoCycle(text_of(cycles_));
    if (r.ran)
        FillCombo(cycles_, model_.Cycles());
    Refused(r);
}

void CRunControlDlg::OnGotoLabels()
{
    // Both texts are copied before anything else, since FillCombo() clears the boxes they come
    // from.
    const std::string labels = text_of(labels_), addresses = text_of(addresses_);
    const CRunControl::Result r = model_.GotoLabels(labels, addresses);
    // The label history takes its text even when the addresses are refused.
    if (!labels.empty())
        FillCombo(labels_, model_.Labels());
    // Addresses that fail the check stay as typed. An empty box is skipped, because refilling it
    // would put the history's selected entry where the user left nothing.
    if (!addresses.empty() && run_control::IsAddressList(addresses))
        FillCombo(addresses_, model_.Addresses());
    Refused(r);
}

// Only fills in the label box and starts no run. The choices a and b become "a, b", replacing the
// text that was there; a false result leaves it alone.
void CRunControlDlg::OnBrowseLabels()
{
    std::vector<std::string> chosen;
    if (!browse_labels || !browse_labels(chosen))
        return;
    std::string joined;
    for (const std::string& l : chosen)
        joined += (joined.empty() ? "" : ", ") + l;
    labels_->setEditText(QString::fromStdString(joined));
}

void CRunControlDlg::OnSetThreadFilter()
{
    if (!edit_filter)
        return;
    // The editor works on a copy, so the current filter stays as it was unless the editor returns
    // true.
    CThreadFilter edited;
    edited.CopyFrom(model_.CurrentFilter());
    std::vector<CThreadFilter> scratch;
    // The saved filters are bound by reference, so the editor's changes to them go straight into
    // the project's list whatever it returns. With no project the scratch list stands in and is
    // dropped at the end.
    std::vector<CThreadFilter>& saved = model_.Lists() ? model_.Lists()->thread_filters : scratch;
    if (edit_filter(edited, saved))
        model_.ApplyFilter(edited);
}

CDebugControlBar::CDebugControlBar(QWidget* parent)
    : QDockWidget(QString::fromUtf8(LoadString(IDS_BAR_RUN_CONTROL)), parent)
{
    // QMainWindow::saveState() and restoreState() identify docks by object name, so this must stay
    // the same between runs for a stored layout to apply.
    setObjectName(QString::number(IDS_BAR_RUN_CONTROL));
    dialog_ = new CRunControlDlg(this);
    setWidget(dialog_);
}
