/*
 * Keeps a list widget whose last row is an empty line for typing a new entry. A typed text is
 * first undone in the item, then handed to EditEntry() once the editor has closed; the browse
 * button ends there too. EditEntry(), DeleteEntry() and MoveEntry() ask or tell the subclass
 * through the hooks. The code's own changes to the list run with filling_ set, which keeps the
 * list's signals from being taken for edits of the user.
 */
#include "gui/shell/controls/list_box_editor.h"

#include "gui/shell/core/host.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The text an entry holds until an edit is taken (the item shows what is
// typed while the editor is open).
constexpr int kCommittedRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;

}  // namespace

CListBoxEditor::CListBoxEditor(const QString& caption, int flags, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout;
    caption_ = new QLabel(caption, this);
    top->addWidget(caption_, 1);
    // Buttons line up in the order of the calls below; one whose flag is not set stays null, so
    // each later use checks the pointer.
    auto button = [this, top](const char* name, const char* text, const char* tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        top->addWidget(b);
        return b;
    };
    if (flags & kBrowseButton)
        browse_ = button("browse", "...", "Browse");
    if (flags & kNewButton)
        new_ = button("new", "New", "New");
    if (flags & kDeleteButton)
        delete_ = button("delete", "Delete", "Delete");
    if (flags & kMoveButtons) {
        up_ = button("up", "Up", "Move Up");
        down_ = button("down", "Down", "Move Down");
    }
    layout->addLayout(top);
    list_ = new QListWidget(this);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);
    // The empty line must stay the last row: Count() subtracts it, and the index checks rely on
    // that.
    list_->addItem(MakeItem(QString(), QVariant()));

    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { OnItemChanged(item); });
    // The buttons follow each change of row, but the hook is held back while the code itself fills
    // or moves entries.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) {
        UpdateButtons();
        if (!filling_)
            OnCurrentChanged(CurrentIndex());
    });
    if (new_)
        connect(new_, &QToolButton::clicked, this, [this] { StartEditing(Count()); });
    if (delete_)
        connect(delete_, &QToolButton::clicked, this, [this] { DeleteEntry(CurrentIndex()); });
    if (up_)
        connect(up_, &QToolButton::clicked, this, [this] { MoveEntry(CurrentIndex(), CurrentIndex() - 1); });
    if (down_)
        connect(down_, &QToolButton::clicked, this,
                [this] { MoveEntry(CurrentIndex(), CurrentIndex() + 1); });
    if (browse_)
        connect(browse_, &QToolButton::clicked, this, [this] { OnBrowse(); });
    UpdateButtons();
}

QListWidgetItem* CListBoxEditor::MakeItem(const QString& text, const QVariant& data)
{
    auto* item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    item->setData(kCommittedRole, text);
    item->setData(kDataRole, data);
    return item;
}

int CListBoxEditor::Count() const
{
    return list_->count() - 1;
}

QString CListBoxEditor::Text(int index) const
{
    QListWidgetItem* item = index >= 0 && index < Count() ? list_->item(index) : nullptr;
    return item ? item->data(kCommittedRole).toString() : QString();
}

QStringList CListBoxEditor::Texts() const
{
    QStringList texts;
    for (int i = 0; i < Count(); ++i)
        texts << Text(i);
    return texts;
}

QVariant CListBoxEditor::Data(int index) const
{
    QListWidgetItem* item = index >= 0 && index < Count() ? list_->item(index) : nullptr;
    return item ? item->data(kDataRole) : QVariant();
}

// This sets off itemChanged without filling_, but OnItemChanged() returns since the shown text
// still equals the taken one.
void CListBoxEditor::SetData(int index, const QVariant& data)
{
    if (index >= 0 && index < Count())
        list_->item(index)->setData(kDataRole, data);
}

void CListBoxEditor::SetText(int index, const QString& text)
{
    if (index < 0 || index >= Count())
        return;
    // Without the flag, the first write would make the shown and the taken text differ, and
    // OnItemChanged() would treat that as an edit.
    filling_ = true;
    QListWidgetItem* item = list_->item(index);
    item->setData(kCommittedRole, text);
    item->setText(text);
    filling_ = false;
}

void CListBoxEditor::Clear()
{
    filling_ = true;
    // takeItem() hands the item over to the caller, so it is deleted here. The loop stops with the
    // empty line still in place.
    while (Count() > 0)
        delete list_->takeItem(0);
    filling_ = false;
    UpdateButtons();
}

void CListBoxEditor::AddEntry(const QString& text, const QVariant& data)
{
    filling_ = true;
    // Row Count() is the empty line, so the new entry goes in just before it.
    list_->insertItem(Count(), MakeItem(text, data));
    filling_ = false;
    UpdateButtons();
}

int CListBoxEditor::CurrentIndex() const
{
    int row = list_->currentRow();
    return row >= 0 && row < Count() ? row : -1;
}

void CListBoxEditor::SetCurrentIndex(int index)
{
    filling_ = true;
    list_->setCurrentRow(index >= 0 && index < Count() ? index : -1);
    filling_ = false;
    UpdateButtons();
}

void CListBoxEditor::OnItemChanged(QListWidgetItem* item)
{
    if (filling_)
        return;
    QString typed = item->text();
    QString committed = item->data(kCommittedRole).toString();
    if (typed == committed)
        return;
    // The entry shows its taken text again until the edit is decided,
    // which waits until the view has closed its editor (the edit may add
    // and remove entries).
    filling_ = true;
    item->setText(committed);
    filling_ = false;
    // The row is kept rather than the item pointer, since the item may be gone when the queued
    // call runs.
    int row = list_->row(item);
    QMetaObject::invokeMethod(
        this, [this, row, typed] { EditEntry(row, typed); }, Qt::QueuedConnection);
}

void CListBoxEditor::EditEntry(int index, const QString& typed)
{
    if (index < 0 || index > Count())
        return;
    QString text = OnEditingStopped(typed);
    // With three entries, index 3 is the empty line: the new entry takes row 3 and the empty line
    // moves to row 4.
    if (index == Count()) {
        if (text.isEmpty())
            return;
        AddEntry(text);
        // The entry is already in the list when the hook runs, so the hook can call SetData() on
        // its index. A refusal takes it out again.
        if (!OnItemAdded(index, text) || text.isEmpty()) {
            filling_ = true;
            delete list_->takeItem(index);
            filling_ = false;
            UpdateButtons();
            return;
        }
        // The hook may have changed the text, so it is written once more.
        SetText(index, text);
        SetCurrentIndex(index);
        return;
    }
    QString old = Text(index);
    if (text == old)
        return;
    // An edit to an empty text passes two hooks: this one first, then OnItemDelete() within
    // DeleteEntry(). Either can keep the entry.
    if (!OnItemRenamed(index, old, text))
        return;
    if (text.isEmpty()) {
        DeleteEntry(index);
        return;
    }
    SetText(index, text);
}

void CListBoxEditor::DeleteEntry(int index)
{
    if (index < 0 || index >= Count())
        return;
    if (!OnItemDelete(index))
        return;
    filling_ = true;
    delete list_->takeItem(index);
    filling_ = false;
    // The entry that moves up into the gap becomes current, or the new last one: of three entries,
    // deleting index 2 selects index 1.
    if (Count() > 0)
        SetCurrentIndex(index < Count() ? index : Count() - 1);
    UpdateButtons();
    // Called by hand because filling_ held the hook back. It runs even if the index is the same
    // number as before, since another entry now stands there.
    OnCurrentChanged(CurrentIndex());
}

void CListBoxEditor::MoveEntry(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    filling_ = true;
    // The target is the entry's final index: moving 0 to 2 in A, B, C takes out A, leaving B, C,
    // and inserts at 2 to give B, C, A.
    QListWidgetItem* item = list_->takeItem(from);
    list_->insertItem(to, item);
    list_->setCurrentRow(to);
    filling_ = false;
    OnItemMoved(from, to);
    UpdateButtons();
}

void CListBoxEditor::StartEditing(int index)
{
    if (index < 0 || index > Count())
        return;
    list_->setCurrentRow(index);
    list_->editItem(list_->item(index));
}

bool CListBoxEditor::ChooseEntry(const std::string& start, std::string& chosen)
{
    return Host().chooser && Host().chooser->ChooseFolder(browse_title_, start, chosen);
}

void CListBoxEditor::OnBrowse()
{
    int index = CurrentIndex();
    std::string chosen;
    std::string start = index >= 0 ? Text(index).toStdString() : std::string();
    if (!ChooseEntry(start, chosen))
        return;
    // The choice goes through the same hooks as typed text; with no current entry it is added as a
    // new one.
    EditEntry(index >= 0 ? index : Count(), QString::fromStdString(chosen));
}

bool CListBoxEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteEntry(CurrentIndex());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CListBoxEditor::UpdateButtons()
{
    int index = CurrentIndex();
    if (delete_)
        delete_->setEnabled(index >= 0);
    if (up_)
        up_->setEnabled(index > 0);
    // For the empty line the index is -1, which disables all three buttons; the last entry cannot
    // move down past itself onto the empty line.
    if (down_)
        down_->setEnabled(index >= 0 && index + 1 < Count());
}
