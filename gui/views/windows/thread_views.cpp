/*
 * Provides two small dialogs, one to name a thread and one to pick a thread, and a tree of a
 * project's chips, engines and threads. The dialogs only collect input, which the caller reads
 * afterwards. The tree is built top down: SetProject makes the root and AddChip hangs a chip with
 * its threads below it. Item data records each row's kind and numbers, and ThreadOf turns a row
 * back into chip, engine and context for the double click, the menu and the commands. Commands act
 * on the chip's history object or go out through hooks, which may be unset.
 */
#include "gui/views/windows/thread_views.h"

#include "gui/views/windows/history_windows.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

CRenameThreadDlg::CRenameThreadDlg(const std::string& given_name, const std::string& chip, int engine,
                                   int context, const std::string& default_name, QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(QString::fromStdString(given_name), this))
{
    setWindowTitle("Rename Thread");
    auto* form = new QFormLayout;
    form->addRow("Customized name:", name_);
    form->addRow("Chip:", new QLabel(QString::fromStdString(chip), this));
    form->addRow("MicroEngine:", new QLabel(QString::number(engine), this));
    form->addRow("Context:", new QLabel(QString::number(context), this));
    form->addRow("Default Name:", new QLabel(QString::fromStdString(default_name), this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelRow(this));
}

// The text is returned as typed, neither trimmed nor checked, so it can be empty.
std::string CRenameThreadDlg::Name() const
{
    return name_->text().toStdString();
}

CThreadDlg::CThreadDlg(const std::vector<ChipThreads>& chips, QWidget* parent)
    : QDialog(parent), box_(new QComboBox(this))
{
    setWindowTitle("Dialog");
    for (size_t n = 0; n < chips.size(); ++n)
        for (size_t i = 0; i < chips[n].threads.size(); ++i) {
            std::string text = chips[n].threads[i];
            // The chip is added only where it is needed to tell threads apart: a thread "rx" of
            // chip "A" reads "rx[A]" in a project with two chips and plain "rx" with one.
            if (chips.size() > 1)
                text += "[" + chips[n].name + "]";
            box_->addItem(QString::fromStdString(text));
            // One entry is added for each row of the box, so a row number is also an index here.
            // Threads come four to an engine: position 13 is engine 13 / 4 = 3, context 13 % 4 =
            // 1.
            entries_.push_back({n, static_cast<int>(i / 4), static_cast<int>(i % 4)});
        }
    box_->setCurrentIndex(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select the thread", this));
    layout->addWidget(box_);
    layout->addLayout(OkCancelRow(this));
}

// The choice is stored only on this path, so it stays empty after Cancel. With no threads the
// current index is -1 and the dialog closes as accepted without a choice; callers must test
// Chosen().
void CThreadDlg::accept()
{
    const int i = box_->currentIndex();
    if (i >= 0 && i < static_cast<int>(entries_.size()))
        chosen_ = entries_[static_cast<size_t>(i)];
    QDialog::accept();
}

namespace {
// Item data: the kind (0 project, 1 chip, 2 engine, 3 thread), the engine
// and the context.
constexpr int kKindRole = Qt::UserRole, kEngineRole = Qt::UserRole + 1, kContextRole = Qt::UserRole + 2;
}  // namespace

CThreadView::CThreadView(Hooks hooks, QWidget* parent) : QTreeWidget(parent), hooks_(std::move(hooks))
{
    setHeaderHidden(true);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        Thread t;
        if (ThreadOf(item, t) && hooks_.open_thread_window)
            hooks_.open_thread_window(t.chip, t.engine, t.context);
    });
}

// Drops the previous project's rows before adding the new root. Chips have to be added after this
// call, as their rows hang below that root.
void CThreadView::SetProject(const std::string& name)
{
    Clear();
    project_ = new QTreeWidgetItem(this, {QString::fromStdString(name + " threads")});
    project_->setData(0, kKindRole, 0);
}

// clear() deletes the items, so the root pointer and the item pointers in chips_ must be dropped
// with them; otherwise AddChip would attach rows to a deleted parent.
void CThreadView::Clear()
{
    clear();
    project_ = nullptr;
    chips_.clear();
}

// Does nothing before SetProject. The chip is kept as a plain pointer that the menu and commands
// use later, so it must be non-null and outlive its rows in the tree.
void CThreadView::AddChip(const std::string& chip_name, CChipThreadHistory* chip)
{
    if (!project_)
        return;
    auto* item = new QTreeWidgetItem(project_, {QString::fromStdString("Chip [" + chip_name + "]")});
    item->setData(0, kKindRole, 1);
    chips_.emplace_back(item, chip);
    for (int e = 0; e < CChipThreadHistory::kEngines; ++e) {
        auto* engine = new QTreeWidgetItem(item, {QString("MicroEngine %1").arg(e)});
        engine->setData(0, kKindRole, 2);
        engine->setData(0, kEngineRole, e);
        for (int c = 0; c < 4; ++c) {
            // Without the hook the engine number follows the thread's name, so a thread "rx" on
            // engine 2 is shown as "rx (2)".
            const std::string name = hooks_.display_name
                                         ? hooks_.display_name(chip, e, c)
                                         : chip->ThreadName(e, c) + " (" + std::to_string(e) + ")";
            auto* thread = new QTreeWidgetItem(engine, {QString::fromStdString(name)});
            thread->setData(0, kKindRole, 3);
            thread->setData(0, kEngineRole, e);
            thread->setData(0, kContextRole, c);
        }
    }
    // Project and chip are opened but the engines stay closed, so a newly added chip still offers
    // Expand All in its menu.
    project_->setExpanded(true);
    item->setExpanded(true);
}

bool CThreadView::ThreadOf(QTreeWidgetItem* item, Thread& t) const
{
    if (!item || item->data(0, kKindRole).toInt() != 3)
        return false;
    // A thread's parent is its engine and the grandparent its chip. The chip item is looked up in
    // chips_ to find the history object, since the item data holds only numbers.
    QTreeWidgetItem* chip_item = item->parent() ? item->parent()->parent() : nullptr;
    for (const auto& [it, chip] : chips_)
        if (it == chip_item) {
            t = {chip, item->data(0, kEngineRole).toInt(), item->data(0, kContextRole).toInt()};
            return true;
        }
    return false;
}

// An item without children counts as expanded, which ends the recursion at the threads. One closed
// engine below an open chip makes the chip's result false.
bool CThreadView::FullyExpanded(QTreeWidgetItem* item)
{
    if (item->childCount() == 0)
        return true;
    if (!item->isExpanded())
        return false;
    for (int i = 0; i < item->childCount(); ++i)
        if (!FullyExpanded(item->child(i)))
            return false;
    return true;
}

// The result is empty for the project, an engine, a fully expanded chip or no item at all, and
// contextMenuEvent then shows no menu.
std::vector<std::pair<std::string, int>> CThreadView::MenuFor(QTreeWidgetItem* item) const
{
    std::vector<std::pair<std::string, int>> menu;
    Thread t;
    if (ThreadOf(item, t)) {
        // Read from the chip when the menu is built, so the entry offered is the one that changes
        // the current state.
        const bool shown =
            t.chip->threads[static_cast<size_t>(t.engine)][static_cast<size_t>(t.context)].displayed;
        menu = {{"&Open Thread Window", kOpenThread},
                {"Rename &Thread", kRename},
                shown ? std::pair<std::string, int>{"&Hide Thread History", kHideHistory}
                      : std::pair<std::string, int>{"&Display Thread History", kDisplayHistory},
                {"", 0}};
    } else if (item && item->data(0, kKindRole).toInt() == 1 && !FullyExpanded(item)) {
        menu = {{"&Expand All", kExpandAll}};
    }
    return menu;
}

void CThreadView::RunCommand(QTreeWidgetItem* item, int command)
{
    Thread t;
    // The thread is worked out again from the item, so a thread command on any other row, or on
    // null, does nothing.
    const bool thread = ThreadOf(item, t);
    switch (command) {
    case kOpenThread:
        if (thread && hooks_.open_thread_window)
            hooks_.open_thread_window(t.chip, t.engine, t.context);
        break;
    case kRename:
        // The hook reports only that a name was given. The row text is then read again through
        // display_name, and the labels are laid out for the new name.
        if (thread && hooks_.rename && hooks_.rename(t.chip, t.engine, t.context)) {
            if (hooks_.display_name)
                item->setText(0, QString::fromStdString(hooks_.display_name(t.chip, t.engine, t.context)));
            if (hooks_.relayout_labels)
                hooks_.relayout_labels();
        }
        break;
    case kDisplayHistory:
    case kHideHistory:
        if (thread) {
            // Both commands share this branch, and the command itself gives the new state. The
            // chip is changed before the hook, so the rows are laid out with the new flag.
            t.chip->SetThreadDisplayed(t.engine, t.context, command == kDisplayHistory);
            if (hooks_.relayout_rows)
                hooks_.relayout_rows();
        }
        break;
    case kExpandAll:
        // Opens the chip and everything below it, after which FullyExpanded holds and the entry is
        // no longer offered.
        if (item)
            item->setExpanded(true), expandRecursively(indexFromItem(item));
        break;
    }
}

void CThreadView::contextMenuEvent(QContextMenuEvent* e)
{
    QTreeWidgetItem* item = itemAt(e->pos());
    const auto entries = MenuFor(item);
    if (entries.empty())
        return;
    QMenu menu(this);
    for (const auto& [text, command] : entries) {
        if (command == 0) {
            menu.addSeparator();
            continue;
        }
        // Copied because C++17 lambdas cannot capture a structured binding. The item is captured
        // too, so the command acts on the row that was clicked, whatever row is current.
        const int c = command;
        menu.addAction(QString::fromStdString(text), this, [this, item, c] { RunCommand(item, c); });
    }
    menu.exec(e->globalPos());
}
