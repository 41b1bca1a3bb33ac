/*
 * Shows the thread status of one chip in a tree, with a chip box, a polling switch and a context
 * menu around it. The index shown_ into chips_ decides which chip the tree, the hooks and the menu
 * commands refer to, with -1 for none. SetProject stores the chips, OnDebugStart later fills the
 * box and shows one, and SelectChip moves to another and asks for a fresh status. Polling state
 * lives in the poller, which drives the timer through two callbacks; the check box only mirrors
 * it. Work outside the window goes through hooks, each tested before the call because it may be
 * unset.
 */
#include "gui/views/windows/thread_status_bar.h"

#include "gui/shell/core/host.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

CThreadStatusCtrlBar::CThreadStatusCtrlBar(Hooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), chip_box_(new QComboBox(this)),
      polling_box_(new QCheckBox("Enable Polling", this)), status_(new CThreadStatusWnd(this)),
      timer_(new QTimer(this)), poller_({[this](int ms) { timer_->start(ms); }, [this] { timer_->stop(); }})
{
    chip_box_->setObjectName("1401");
    polling_box_->setObjectName("1403");
    status_->Tree()->setObjectName("1388");
    QFont font = polling_box_->font();
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    polling_box_->setFont(font);
    // The timer fires once for each start, so the next poll comes only when the poller starts it
    // again, and a slow status read cannot pile up timeouts.
    timer_->setSingleShot(true);
    timer_->setObjectName(QString::number(CStatusPoller::kTimerId));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(chip_box_);
    row->addWidget(polling_box_);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(status_, 1);

    // A poll shows the events it read: until then the columns are empty.
    poller_.on_timer_starting = [this] {
        QTreeWidget* tree = status_->Tree();
        // Engines are the top-level items and threads their children. Only the two signal columns
        // are blanked; the rest of each row keeps its last text.
        for (int e = 0; e < tree->topLevelItemCount(); ++e)
            for (int c = 0; c < tree->topLevelItem(e)->childCount(); ++c) {
                tree->topLevelItem(e)->child(c)->setText(CThreadStatusWnd::kSignalled, QString());
                tree->topLevelItem(e)->child(c)->setText(CThreadStatusWnd::kWakeup, QString());
            }
    };
    connect(timer_, &QTimer::timeout, this, [this] { OnPollTimer(); });
    // Qt has already flipped the box when clicked arrives. The new state is taken from the
    // poller's flag instead, with the interval kept, and SetPolling then sets the box to what the
    // poller reports.
    connect(polling_box_, &QCheckBox::clicked, this, [this] {
        bool on = false;
        int interval = 0;
        poller_.GetPolling(on, interval);
        SetPolling(!on, interval);
    });
    // activated is emitted for a user's pick and not for setCurrentIndex, so selections made by
    // OnDebugStart or SelectChipFromPeer do not go back out through chip_picked.
    connect(chip_box_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(chips_.size()))
            return;
        // A copy, so the name stays valid for the second hook even if an earlier one replaces
        // chips_.
        const std::string name = chips_[static_cast<size_t>(index)].name;
        SelectChip(name);
        if (hooks_.chip_picked)
            hooks_.chip_picked(name);
    });
    QTreeWidget* tree = status_->Tree();
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(pos); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        int e = 0, c = 0;
        if (ThreadOf(item, e, c) && hooks_.open_thread_window)
            hooks_.open_thread_window(ShownChip(), e, c);
    });
    polling_box_->setChecked(poller_.IsEnabled());
}

// The box stays empty until OnDebugStart fills it. ClearChip must follow the new list, since an
// old shown_ could point past its end and ShownChip indexes with it.
void CThreadStatusCtrlBar::SetProject(std::vector<Chip> chips)
{
    chips_ = std::move(chips);
    chip_box_->clear();
    ClearChip();
}

// Only the selection and the tree are emptied; chips_ stays, so a later OnDebugStart can show a
// chip again. The hook gets null to say that no chip is shown.
void CThreadStatusCtrlBar::ClearChip()
{
    shown_ = -1;
    status_->SetChip({}, {});
    if (hooks_.chip_shown)
        hooks_.chip_shown(nullptr);
    update();
}

void CThreadStatusCtrlBar::OnDebugStart()
{
    chip_box_->clear();
    for (const Chip& c : chips_)
        chip_box_->addItem(QString::fromStdString(c.name));
    if (chips_.empty())
        return;
    // A chip selected before the start is kept and only the box is moved to it, since the tree
    // already has its rows. With three chips and shown_ at 1, the second stays; with shown_ at -1,
    // the first is shown.
    if (shown_ >= 0 && shown_ < static_cast<int>(chips_.size())) {
        chip_box_->setCurrentIndex(shown_);
        return;
    }
    chip_box_->setCurrentIndex(0);
    ShowChip(0);
}

// The index must be valid for chips_, as it is not checked here. shown_ is set before any hook
// runs, so a hook that asks for ShownChip gets the new chip. The number of titles decides how many
// engines get names; without that hook both lists are empty.
void CThreadStatusCtrlBar::ShowChip(int index)
{
    shown_ = index;
    const CChip* chip = chips_[static_cast<size_t>(index)].chip;
    std::vector<std::string> titles =
        hooks_.engine_titles ? hooks_.engine_titles(chip) : std::vector<std::string>();
    std::vector<std::array<std::string, 4>> names;
    for (size_t e = 0; e < titles.size(); ++e)
        names.push_back(hooks_.thread_names ? hooks_.thread_names(chip, static_cast<int>(e))
                                            : std::array<std::string, 4>{});
    status_->SetChip(titles, names);
    if (hooks_.chip_shown)
        hooks_.chip_shown(chip);
}

// False means either an unknown name or the chip already shown, and in both cases nothing is
// reread. The first entry with the name decides, so names should be unique in the project.
bool CThreadStatusCtrlBar::SelectChip(const std::string& name)
{
    for (size_t i = 0; i < chips_.size(); ++i) {
        if (chips_[i].name != name)
            continue;
        if (static_cast<int>(i) == shown_)
            return false;
        ShowChip(static_cast<int>(i));
        // The tree has no status of the new chip yet.
        if (hooks_.refresh_status)
            hooks_.refresh_status();
        return true;
    }
    return false;
}

// The user did not touch this window's box, so it has to be moved here. The chip_picked hook is
// not called, which keeps two windows that follow each other from looping.
bool CThreadStatusCtrlBar::SelectChipFromPeer(const std::string& name)
{
    const bool changed = SelectChip(name);
    if (changed)
        chip_box_->setCurrentIndex(shown_);
    update();
    return changed;
}

// No chip is passed, so the caller must forward only statuses that belong to the shown chip.
void CThreadStatusCtrlBar::UpdateEngineStatus(int engine, int from_arbiter, int active_context,
                                              const std::array<int, 4>& pcs,
                                              std::optional<std::array<bool, 3>> carry_zero_negative)
{
    status_->UpdateEngineStatus(engine, from_arbiter, active_context, pcs, carry_zero_negative);
}

void CThreadStatusCtrlBar::UpdateThreadSignals(int engine, const std::array<uint32_t, 4>& trigger_masks,
                                               const std::array<uint32_t, 4>& enabled_signals)
{
    status_->UpdateThreadSignals(engine, trigger_masks, enabled_signals);
}

// ---- polling ----

void CThreadStatusCtrlBar::SetPolling(bool on, int interval_ms)
{
    // The poller changes first, because ShowPollingFlag reads the flag and interval back from it
    // for the box and the hook.
    poller_.SetPolling(on, interval_ms);
    ShowPollingFlag();
}

void CThreadStatusCtrlBar::ShowPollingFlag()
{
    polling_box_->setChecked(poller_.IsEnabled());
    if (hooks_.polling_changed) {
        bool enabled = false;
        int interval = 0;
        poller_.GetPolling(enabled, interval);
        hooks_.polling_changed(enabled, interval);
    }
}

void CThreadStatusCtrlBar::OnSessionStart()
{
    poller_.OnSessionStart();
}

void CThreadStatusCtrlBar::StopPollTimer()
{
    poller_.StopPollTimer();
}

void CThreadStatusCtrlBar::OnPollTimer()
{
    // A missing refresh hook counts as a successful read. When the poller reports failure the user
    // is told first, then the box and the polling_changed hook get the poller's current settings.
    if (poller_.OnTimer([this] { return !hooks_.refresh_status || hooks_.refresh_status(); }))
        return;
    AskUser(kPollFailed, Buttons::Ok, BoxIcon::Warning);
    ShowPollingFlag();
}

// ---- the menu ----

bool CThreadStatusCtrlBar::ThreadOf(QTreeWidgetItem* item, int& engine, int& context) const
{
    // An item with a parent is a thread, one without is an engine. Engine and context come from
    // the positions in the tree, so rows must stay in that order: the second child of the fourth
    // top-level item is engine 3, context 1.
    if (!item || !item->parent() || shown_ < 0)
        return false;
    engine = status_->Tree()->indexOfTopLevelItem(item->parent());
    context = item->parent()->indexOfChild(item);
    return engine >= 0 && context >= 0;
}

std::vector<std::pair<std::string, int>> CThreadStatusCtrlBar::MenuFor(QTreeWidgetItem* item) const
{
    std::vector<std::pair<std::string, int>> menu;
    int e = 0, c = 0;
    if (ThreadOf(item, e, c)) {
        menu.emplace_back("&Open Thread Window", kOpenThread);
        menu.emplace_back("Rename &Thread", kRename);
        menu.emplace_back(std::string(), 0);
    }
    QTreeWidget* tree = status_->Tree();
    // One collapsed engine is enough to offer Expand All. The initial value makes an empty tree
    // offer it too, instead of counting as fully expanded.
    bool all_expanded = tree->topLevelItemCount() > 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        all_expanded = all_expanded && tree->topLevelItem(i)->isExpanded();
    if (all_expanded)
        menu.emplace_back("&Collapse All", kCollapseAll);
    else
        menu.emplace_back("&Expand All", kExpandAll);
    menu.emplace_back(std::string(), 0);
    menu.emplace_back("&Status Polling...", kStatusPolling);
    return menu;
}

void CThreadStatusCtrlBar::RunCommand(QTreeWidgetItem* item, int command)
{
    QTreeWidget* tree = status_->Tree();
    int e = 0, c = 0;
    switch (command) {
    case kOpenThread:
        if (ThreadOf(item, e, c) && hooks_.open_thread_window)
            hooks_.open_thread_window(ShownChip(), e, c);
        break;
    case kRename:
        // The rename hook returns only whether a name was given, so the new display name is
        // fetched again for the row. Labels are laid out afterwards because their width may have
        // changed.
        if (ThreadOf(item, e, c) && hooks_.rename && hooks_.rename(ShownChip(), e, c)) {
            if (hooks_.thread_names)
                item->setText(CThreadStatusWnd::kName, QString::fromStdString(hooks_.thread_names(
                                                           ShownChip(), e)[static_cast<size_t>(c)]));
            if (hooks_.relayout_labels)
                hooks_.relayout_labels();
        }
        break;
    case kExpandAll:
    case kCollapseAll:
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setExpanded(command == kExpandAll);
        break;
    case kStatusPolling:
        if (hooks_.status_polling)
            hooks_.status_polling();
        break;
    default: break;
    }
}

void CThreadStatusCtrlBar::ShowContextMenu(const QPoint& pos)
{
    QTreeWidget* tree = status_->Tree();
    // Null when the click is below the last row; MenuFor then leaves out the thread entries and
    // RunCommand ignores thread commands.
    QTreeWidgetItem* item = tree->itemAt(pos);
    QMenu menu(this);
    for (const auto& [text, command] : MenuFor(item)) {
        if (command == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(text));
        // A plain copy, since C++17 does not let a lambda capture a structured binding.
        const int id = command;
        connect(action, &QAction::triggered, this, [this, item, id] { RunCommand(item, id); });
    }
    // The position is relative to the tree's viewport, not the whole widget, so it is mapped from
    // there.
    menu.exec(tree->viewport()->mapToGlobal(pos));
}
