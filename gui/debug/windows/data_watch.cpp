/*
 * Shows data watches in a tree and turns edits and commands on its rows into calls on the host,
 * the watches and their accessors. A typed name passes from the label editor through the delegate
 * to EndLabelEdit; EndNameEdit then has a watch and an accessor made, and FillItem builds the row
 * with its entries. A filled row owns its accessor but only points to its watch. Refreshing asks
 * the accessor for the value and notes whether it changed; ShowValue then just formats it. A break
 * is set both in the accessor and as a flag on the watch, and a row that goes away clears only the
 * first.
 */
#include "gui/debug/windows/data_watch.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/element.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/model/dialog_rules.h"
#include "gui/shell/controls/named_controls.h"
#include "gui/shell/core/host.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kInvalidSyntax = "ERROR: Invalid syntax";

// An item of a watch tree owns its data; its entries (whose accessors
// were made from its own) go first.
class CWatchItem : public QTreeWidgetItem {
public:
    // Null for the entry item, which stands for no watch yet; callers take a null here as "name
    // may be edited, nothing else".
    std::unique_ptr<CWatchItemData> data;
    ~CWatchItem() override
    {
        // The base class would delete the children too, but only after this class's members are
        // gone, so they are taken and deleted here while the data still exists.
        qDeleteAll(takeChildren());
        data.reset();
    }
};

CWatchItem* NewItem()
{
    return new CWatchItem;
}

// The three images, 16 by 16: no break, break on change set, set on some
// entries.
QIcon BreakIcon(int image)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    if (image != 0) {
        QPainter p(&pixmap);
        p.setPen(QColor(128, 0, 0));
        p.setBrush(image == 1 ? QColor(255, 0, 0) : QColor(255, 255, 255));
        p.drawEllipse(QRect(3, 3, 9, 9));
        // Pie angles count in sixteenths of a degree, counter-clockwise from three o'clock: from
        // 90 degrees over 180 more fills the left half red and leaves the right half white.
        if (image == 2) {
            p.setBrush(QColor(255, 0, 0));
            p.drawPie(QRect(3, 3, 9, 9), 90 * 16, 180 * 16);
        }
    }
    return QIcon(pixmap);
}

// The label edits end in the tree, which decides what they change.
class CWatchEditDelegate : public QStyledItemDelegate {
public:
    explicit CWatchEditDelegate(CWatchTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The tree keeps the editor so that it can cancel the edit, tell whether a label is being
        // edited and send Delete to it.
        tree_->SetOpenEditor(editor);
        return editor;
    }
    // Writes nothing to the model itself. The text goes to the tree, so a refused edit leaves the
    // row's old text in place.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            return;
        if (QTreeWidgetItem* item = tree_->ItemOf(index))
            tree_->EndLabelEdit(item, index.column(), line->text());
    }

private:
    CWatchTree* tree_;
};

// Cuts blanks and tabs at both ends: two blanks, "a b" and a tab give b = 2 and e = 4, so three
// characters from position 2. Text of blanks alone gives an empty string.
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// ---- item data -----------------------------------------------------------------

CDataWatchItemData::CDataWatchItemData(CDataWatchTree& tree, QTreeWidgetItem* item,
                                       std::unique_ptr<CElementInterface> accessor, CDataWatch* watch)
    : tree_(tree), item_(item), accessor_(std::move(accessor)), watch_(watch)
{
}

// Defined here because the header only forward-declares CElementInterface, and the unique_ptr
// needs the full type to delete it.
CDataWatchItemData::~CDataWatchItemData() = default;

bool CDataWatchItemData::CanEditValue() const
{
    return accessor_ && accessor_->IsEditable();
}

// Clears the break in the accessor of a watch without entries; entries clear their own. The
// watch's flag is not touched, so FillItem can set the break again when the watch gets a new row.
CDataWatchTopItemData::~CDataWatchTopItemData()
{
    if (break_state_ == dlgrules::kAllBreak && accessor_ && accessor_->GetItemCount() == 0)
        accessor_->SetBreakOnChange(false);
}

// Removes the watch through the host but leaves the item, which the caller must then delete or
// refill. The pointer is cleared first, so a second call does nothing.
void CDataWatchTopItemData::DeleteWatch()
{
    CDataWatch* watch = watch_;
    watch_ = nullptr;
    if (watch)
        tree_.Host().DeleteDataWatch(watch);
}

void CDataWatchTopItemData::SetBreakOnChange(bool on)
{
    break_state_ = on ? dlgrules::kAllBreak : dlgrules::kNoBreak;
    // State and image number differently: state 2 (all) has image 1, state 1 (some) has image 2.
    // That is why the state goes through BreakImage.
    tree_.SetImage(item_, dlgrules::BreakImage(break_state_));
    if (accessor_ && accessor_->GetItemCount() > 0) {
        // While this is set, the children do not call UpdateBreakState back, so the state chosen
        // above is not worked out again for every entry.
        updating_children_ = true;
        for (int i = 0; i < item_->childCount(); ++i)
            if (CWatchItemData* d = CWatchTree::DataOf(item_->child(i)))
                d->SetBreakOnChange(on);
        updating_children_ = false;
        // With entries, the break lives in each entry's accessor and flag; the watch's own flag is
        // for watches without entries.
        return;
    }
    if (watch_)
        watch_->SetBreakOnChange(on);
    if (accessor_)
        accessor_->SetBreakOnChange(on);
}

// A break on only some entries passes both this test and CanRemoveBreak, so the user can extend it
// to all entries or clear it.
bool CDataWatchTopItemData::CanSetBreak() const
{
    return accessor_ && accessor_->CanSetBreakOnChange() && break_state_ != dlgrules::kAllBreak;
}

bool CDataWatchTopItemData::CanRemoveBreak() const
{
    return accessor_ && accessor_->CanClearBreakOnChange() && break_state_ != dlgrules::kNoBreak;
}

// Does nothing for a watch with entries, since RememberValues calls each entry's own method as
// well.
void CDataWatchTopItemData::RenewBreakBaseline()
{
    if (accessor_ && accessor_->GetItemCount() == 0 && break_state_ == dlgrules::kAllBreak)
        accessor_->RefreshChangeText();
}

// Works upward from the entries: collects whether each one has a break and derives the parent's
// state and image from that. It sets no breaks, so it cannot loop back into the children.
void CDataWatchTopItemData::UpdateBreakState()
{
    std::vector<bool> flags;
    for (int i = 0; i < item_->childCount(); ++i)
        if (auto* d = dynamic_cast<CDataWatchSubItemData*>(CWatchTree::DataOf(item_->child(i))))
            flags.push_back(d->HasBreak());
    break_state_ = dlgrules::ParentBreakState(flags);
    tree_.SetImage(item_, dlgrules::BreakImage(break_state_));
}

CDataWatchSubItemData::CDataWatchSubItemData(CDataWatchTree& tree, QTreeWidgetItem* item,
                                             std::unique_ptr<CElementInterface> accessor, CDataWatch* watch,
                                             int index)
    : CDataWatchItemData(tree, item, std::move(accessor), watch), index_(index)
{
}

CDataWatchSubItemData::~CDataWatchSubItemData()
{
    if (break_ && accessor_)
        accessor_->SetBreakOnChange(false);
}

// Sets the break on one entry and records it under the entry's index in the watch. The parent then
// follows, unless the parent itself is setting all its entries.
void CDataWatchSubItemData::SetBreakOnChange(bool on)
{
    break_ = on;
    if (watch_)
        watch_->SetSubElementFlag(index_, on);
    if (accessor_)
        accessor_->SetBreakOnChange(on);
    tree_.SetImage(item_, on ? 1 : 0);
    auto* parent =
        item_->parent() ? dynamic_cast<CDataWatchTopItemData*>(CWatchTree::DataOf(item_->parent())) : nullptr;
    if (parent && !parent->updating_children_)
        parent->UpdateBreakState();
}

bool CDataWatchSubItemData::CanSetBreak() const
{
    return accessor_ && accessor_->CanSetBreakOnChange() && !break_;
}

bool CDataWatchSubItemData::CanRemoveBreak() const
{
    return accessor_ && accessor_->CanClearBreakOnChange() && break_;
}

void CDataWatchSubItemData::RenewBreakBaseline()
{
    if (break_ && accessor_)
        accessor_->RefreshChangeText();
}

// ---- CWatchTree -------------------------------------------------------------------

CWatchTree::CWatchTree(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({"Name", "Value", "Description"});
    setRootIsDecorated(true);
    // Edits start only through editItem, after the checks on what may be edited. The items still
    // need the editable flag, or editItem would open nothing.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CWatchEditDelegate(this));
    setIconSize(QSize(16, 16));
}

CWatchTree::~CWatchTree()
{
    CancelEdit();
}

QTreeWidgetItem* CWatchTree::NewWatchItem()
{
    return NewItem();
}

// Null for a null item, an item of another class and an item without data, so callers need just
// one test.
CWatchItemData* CWatchTree::DataOf(QTreeWidgetItem* item)
{
    auto* w = dynamic_cast<CWatchItem*>(item);
    return w ? w->data.get() : nullptr;
}

void CWatchTree::SetData(QTreeWidgetItem* item, std::unique_ptr<CWatchItemData> data)
{
    if (auto* w = dynamic_cast<CWatchItem*>(item))
        w->data = std::move(data);
}

void CWatchTree::CancelEdit()
{
    // The editor pointer is a QPointer and turns null by itself once Qt deletes the editor, so a
    // finished edit is not closed twice.
    if (open_editor_)
        closeEditor(open_editor_, QAbstractItemDelegate::NoHint);
    open_editor_ = nullptr;
}

// The entries go before the item's own data, in the same order as in the item's destructor. The
// item itself stays in the tree, ready to be filled again.
void CWatchTree::ClearData(QTreeWidgetItem* item)
{
    // An open edit may belong to an entry that is about to be deleted.
    if (item->childCount())
        CancelEdit();
    qDeleteAll(item->takeChildren());
    if (auto* w = dynamic_cast<CWatchItem*>(item))
        w->data.reset();
}

void CWatchTree::SetImage(QTreeWidgetItem* item, int image)
{
    item->setIcon(kName, BreakIcon(image));
    // The number is kept beside the icon because Image cannot read it back from a drawn picture.
    item->setData(kName, Qt::UserRole, image);
}

int CWatchTree::Image(QTreeWidgetItem* item) const
{
    return item->data(kName, Qt::UserRole).toInt();
}

// Appends a blank row without data and makes it the entry item. The former entry item, if there is
// one, stays as an ordinary row.
void CWatchTree::AddEntryItem()
{
    entry_ = NewItem();
    entry_->setFlags(entry_->flags() | Qt::ItemIsEditable);
    addTopLevelItem(entry_);
}

QAction* CWatchTree::AddMenuCommand(QMenu* menu, int id, const char* text, bool enabled,
                                    const std::function<void()>& run)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::number(id));
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, this, run);
    return a;
}

void CWatchTree::RefreshValues()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i) != entry_)
            RefreshItem(topLevelItem(i));
}

// Takes the present values as the new baseline for rows with a break, then refreshes. Both levels
// are walked here for the baselines, while RefreshItem reaches the entries by itself.
void CWatchTree::RememberValues()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (CWatchItemData* d = DataOf(item))
            d->RenewBreakBaseline();
        for (int c = 0; c < item->childCount(); ++c)
            if (CWatchItemData* d = DataOf(item->child(c)))
                d->RenewBreakBaseline();
        RefreshItem(item);
    }
}

// Removes the rows but deletes no watches. Going from the last row to the first keeps the
// remaining indexes valid as rows are taken out.
void CWatchTree::RemoveAllWatches()
{
    CancelEdit();
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        if (topLevelItem(i) != entry_)
            delete takeTopLevelItem(i);
}

void CWatchTree::EditItemName(QTreeWidgetItem* item)
{
    if (!item)
        return;
    CWatchItemData* d = DataOf(item);
    // The entry item has no data and passes this test; an array entry has data that refuses a new
    // name.
    if (d && !d->CanEditName())
        return;
    // Kept so that EndLabelEdit can tell a changed name from one that was only confirmed.
    editing_name_ = item->text(kName).toStdString();
    setCurrentItem(item);
    editItem(item, kName);
}

void CWatchTree::EditSelectedName()
{
    EditItemName(currentItem());
}

void CWatchTree::EditSelectedValue()
{
    QTreeWidgetItem* item = currentItem();
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    if (!d || !d->CanEditValue())
        return;
    editItem(item, kValue);
}

void CWatchTree::DeleteSelectedWatch()
{
    QTreeWidgetItem* item = currentItem();
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    if (!d || !d->CanDelete())
        return;
    // The edit must end while the item exists, as the editor may sit on this row or on one of its
    // entries.
    CancelEdit();
    d->DeleteWatch();
    delete item;
}

bool CWatchTree::CanEditSelectedName() const
{
    QTreeWidgetItem* item = currentItem();
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    return item && (!d || d->CanEditName());
}

bool CWatchTree::CanEditSelectedValue() const
{
    QTreeWidgetItem* item = currentItem();
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    return d && d->CanEditValue();
}

bool CWatchTree::CanDeleteSelected() const
{
    QTreeWidgetItem* item = currentItem();
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    return d && d->CanDelete();
}

void CWatchTree::UpdateDeleteCommand(CCmdUI& ui) const
{
    ui.Enable(currentItem() && (IsEditingLabel() || CanDeleteSelected()));
}

void CWatchTree::DeleteInLabel()
{
    if (auto* line = qobject_cast<QLineEdit*>(open_editor_.data()))
        line->del();
}

bool CWatchTree::HasFocusWithin() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

// Empty text changes nothing, so clearing a name does not delete its watch. A name that is the
// same after trimming is dropped too, which spares making the watch anew: "x" retyped as " x "
// keeps its row. A value is passed on even if unchanged, so the same number can be written again.
void CWatchTree::EndLabelEdit(QTreeWidgetItem* item, int column, const QString& text)
{
    const std::string t = Trim(text.toStdString());
    if (t.empty())
        return;
    if (column == kName) {
        if (item != entry_ && t == editing_name_)
            return;
        EndNameEdit(item, t);
    } else if (column == kValue) {
        EndValueEdit(item, t);
    }
}

void CWatchTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    const int column = columnAt(event->position().toPoint().x());
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    // A watch with entries keeps Qt's own double click, which opens or closes its branch. Rows
    // without children and the entries themselves start an edit instead.
    if (item && (item->childCount() == 0 || (d && !d->CanDelete()))) {
        if (column == kName && (!d || d->CanEditName())) {
            EditItemName(item);
            return;
        }
        if (column == kValue && d && d->CanEditValue()) {
            setCurrentItem(item);
            editItem(item, kValue);
            return;
        }
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

// ---- CDataWatchTree ---------------------------------------------------------------

CDataWatchTree::CDataWatchTree(IDebugWindowsHost& host, QWidget* parent) : CWatchTree(parent), host_(host)
{
    setObjectName("1055");
    // The Name column holds 28 blanks beside the indent.
    QFont fixed("DejaVu Sans Mono");
    fixed.setStyleHint(QFont::TypeWriter);
    // Kept as a property of the tree, from which ShowValue reads it for each value.
    setProperty("fixed_font", fixed);
    header()->setStretchLastSection(true);
    setColumnWidth(kName, indentation() + fontMetrics().horizontalAdvance(QString(28, ' ')));
    setColumnWidth(kValue, 200);
    AddEntryItem();
}

void CDataWatchTree::resizeEvent(QResizeEvent* event)
{
    CWatchTree::resizeEvent(event);
    Relayout();
}

// Gives Description what the other columns leave: a viewport of 700 with columns of 250 and 200
// leaves 250. When nothing is left, the width stays as it was.
void CDataWatchTree::Relayout()
{
    const int rest = viewport()->width() - columnWidth(kName) - columnWidth(kValue);
    if (rest > 0)
        setColumnWidth(kDescription, rest);
}

bool CDataWatchTree::MakeWatch(const std::string& text, CDataWatch*& watch,
                               std::unique_ptr<CElementInterface>& accessor)
{
    auto made = std::make_unique<CDataWatch>(text);
    // Until an accessor exists the watch belongs to this function, so a refusal destroys it and
    // the host's list stays unchanged.
    if (!host_.GetElementInterface(*made, accessor) || !accessor)
        return false;
    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards.
    watch = made.get();
    host_.AppendDataWatch(std::move(made));
    return true;
}

QTreeWidgetItem* CDataWatchTree::AddWatchItem(CDataWatch* watch, std::unique_ptr<CElementInterface> accessor)
{
    QTreeWidgetItem* item = NewItem();
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // The new row takes the entry item's place and pushes it down: with three watches the entry is
    // at 3, the new row goes to 3 and the entry to 4.
    const int at = entry_ ? indexOfTopLevelItem(entry_) : topLevelItemCount();
    insertTopLevelItem(at, item);
    FillItem(item, watch, std::move(accessor));
    return item;
}

// Rebuilds a row from nothing, for a new watch as well as a renamed one. The accessor must not be
// null, as it is used without a test once the syntax check has passed.
void CDataWatchTree::FillItem(QTreeWidgetItem* item, CDataWatch* watch,
                              std::unique_ptr<CElementInterface> accessor)
{
    ClearData(item);
    item->setText(kName, QString::fromStdString(watch->GetText()));
    CElementInterface* a = accessor.get();
    SetData(item, std::make_unique<CDataWatchTopItemData>(*this, item, std::move(accessor), watch));
    SetImage(item, 0);
    // A row with an error still has its data, so it can be renamed or deleted, but it gets no
    // value and no entries.
    if (watch->HasSyntaxError()) {
        item->setText(kValue, kInvalidSyntax);
        item->setText(kDescription, QString());
        return;
    }
    // The result is ignored, so a freshly filled row does not start out marked as changed.
    a->Refresh();
    ShowValue(item);
    item->setText(kDescription, QString::fromStdString(a->GetScopeText()));
    const int n = a->GetItemCount();
    // Must come before the loop, which reads the flag of each entry from the watch.
    watch->AllocSubElementFlags(n);
    auto* top = static_cast<CDataWatchTopItemData*>(DataOf(item));
    if (n < 1) {
        if (host_.SupportsDataBreaks() && watch->GetBreakOnChange())
            top->SetBreakOnChange(true);
        return;
    }
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<CElementInterface> sub = a->CreateItemInterface(i);
        // An entry without an accessor gets no row, so row and entry numbers can differ: if entry
        // 1 is missing, entry 2 is in row 1. The item data therefore keeps the entry's number.
        if (!sub)
            continue;
        CElementInterface* s = sub.get();
        QTreeWidgetItem* child = NewItem();
        child->setFlags(child->flags() | Qt::ItemIsEditable);
        // The child is attached before its data is used, because its SetBreakOnChange looks for
        // the parent through the item.
        item->addChild(child);
        child->setText(kName, QString::fromStdString(s->GetLabel()));
        SetData(child, std::make_unique<CDataWatchSubItemData>(*this, child, std::move(sub), watch, i));
        SetImage(child, 0);
        s->Refresh();
        ShowValue(child);
        child->setText(kDescription, QString::fromStdString(s->GetScopeText()));
        if (host_.SupportsDataBreaks() && watch->GetSubElementFlag(i))
            DataOf(child)->SetBreakOnChange(true);
    }
}

void CDataWatchTree::ShowValue(QTreeWidgetItem* item)
{
    auto* d = dynamic_cast<CDataWatchItemData*>(DataOf(item));
    CElementInterface* a = d ? d->GetAccessor() : nullptr;
    if (!a)
        return;
    std::string text;
    a->FormatValue(host_.HexadecimalDisplay() ? kRadixHex : kRadixDecimal, text);
    item->setText(kValue, QString::fromStdString(text));
    item->setForeground(kValue, d->changed
                                    ? QBrush(QColor(ColourRed(kChangedColour), ColourGreen(kChangedColour),
                                                    ColourBlue(kChangedColour)))
                                    : QBrush(palette().color(QPalette::Text)));
    // Values in the fixed-pitch font, texts about the state in the tree's.
    item->setFont(kValue, a->IsOk() ? property("fixed_font").value<QFont>() : font());
}

void CDataWatchTree::ShowValues()
{
    std::function<void(QTreeWidgetItem*)> show = [&](QTreeWidgetItem* item) {
        // A row with a syntax error is passed over, so its error text is not replaced by a
        // formatted value.
        if (auto* d = dynamic_cast<CDataWatchItemData*>(DataOf(item));
            d && !(d->Watch() && d->Watch()->HasSyntaxError()))
            ShowValue(item);
        for (int i = 0; i < item->childCount(); ++i)
            show(item->child(i));
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        show(topLevelItem(i));
}

// Refreshes a row and then its entries. The changed mark is replaced each time, so a value that
// changed once is red until the next refresh finds it unchanged.
void CDataWatchTree::RefreshItem(QTreeWidgetItem* item)
{
    auto* d = dynamic_cast<CDataWatchItemData*>(DataOf(item));
    if (!d)
        return;
    if (d->Watch() && d->Watch()->HasSyntaxError()) {
        item->setText(kValue, kInvalidSyntax);
        return;
    }
    if (CElementInterface* a = d->GetAccessor())
        d->changed = a->Refresh();
    ShowValue(item);
    for (int i = 0; i < item->childCount(); ++i)
        RefreshItem(item->child(i));
}

// Makes the new watch before touching the old one, so a text the debugger refuses leaves the row
// and its watch as they were.
bool CDataWatchTree::EndNameEdit(QTreeWidgetItem* item, const std::string& text)
{
    CDataWatch* watch = nullptr;
    std::unique_ptr<CElementInterface> accessor;
    if (!MakeWatch(text, watch, accessor))
        return false;
    if (item == entry_) {
        // The entry item itself becomes the watch's row, and a new blank one is added below it.
        FillItem(item, watch, std::move(accessor));
        AddEntryItem();
        return true;
    }
    // The old data has to remove its watch now, as FillItem destroys that data next.
    if (CWatchItemData* old = DataOf(item))
        old->DeleteWatch();
    FillItem(item, watch, std::move(accessor));
    return true;
}

bool CDataWatchTree::EndValueEdit(QTreeWidgetItem* item, const std::string& text)
{
    auto* d = dynamic_cast<CDataWatchItemData*>(DataOf(item));
    CElementInterface* a = d ? d->GetAccessor() : nullptr;
    if (!a || !d->CanEditValue())
        return false;
    // The accessor gets the text in lower case, so "0X1F" arrives as "0x1f". The cast to unsigned
    // char is needed because tolower is undefined for negative values.
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool invalid = false;
    if (!a->SetValueText(lower, invalid)) {
        // Puts the accessor's value back in the row after a refused text.
        ShowValue(item);
        return false;
    }
    ShowValue(item);
    host_.PostThreadStatusRefresh();
    return true;
}

// A right click also selects the row, so commands that act on the current item mean the one under
// the pointer. The pending mark tells contextMenuEvent that the item is already known.
void CDataWatchTree::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        right_clicked_ = itemAt(event->position().toPoint());
        menu_pending_ = true;
        if (right_clicked_)
            setCurrentItem(right_clicked_);
    }
    CWatchTree::mousePressEvent(event);
}

// Commands the item cannot carry out are left out; those that must wait for a halt are greyed
// while the program runs. Deleting and break changes stay enabled. The actions hold the item and
// its data as plain pointers, so the menu must not be used after the item is refilled or deleted.
QMenu* CDataWatchTree::MakeContextMenu(QTreeWidgetItem* item)
{
    auto* menu = new QMenu(this);
    const bool running = host_.IsRunning();
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    auto add = [&](int id, const char* text, bool enabled, const std::function<void()>& run) {
        return AddMenuCommand(menu, id, text, enabled, run);
    };
    add(kCmdNewWatch, "New &Watch", !running, [this] { EditItemName(entry_); });
    add(kCmdAddWatch, "&Add Watch...", !running, [this] {
        if (add_watch)
            add_watch();
    });
    if (d) {
        if (d->CanEditValue())
            add(kCmdEditWatchValue, "Edit &Value", !running, [this, item] {
                setCurrentItem(item);
                EditSelectedValue();
            });
        if (d->CanEditName())
            add(kCmdEditWatchName, "Edit &Name", !running, [this, item] {
                setCurrentItem(item);
                EditSelectedName();
            });
        if (d->CanDelete())
            add(kCmdDeleteWatch, "&Delete Watch", true, [this, item] {
                setCurrentItem(item);
                DeleteSelectedWatch();
            });
        if (d->CanSetBreak())
            add(kCmdSetBreakOnChange, "&Set Break On Change", true, [d] { d->SetBreakOnChange(true); });
        if (d->CanRemoveBreak())
            add(kCmdRemoveBreakOnChange, "&Remove Break On Change", true,
                [d] { d->SetBreakOnChange(false); });
    }
    menu->addSeparator();
    QAction* hex = add(kCmdHexadecimalData, "&Hexadecimal Data", true, [this] {
        host_.ToggleHexadecimalDisplay();
        ShowValues();
    });
    hex->setCheckable(true);
    hex->setChecked(host_.HexadecimalDisplay());
    menu->addSeparator();
    return menu;
}

void CDataWatchTree::contextMenuEvent(QContextMenuEvent* event)
{
    // Without a right press before it, as with the keyboard's menu key, the item is looked up from
    // the event's position.
    if (!menu_pending_)
        right_clicked_ = itemAt(event->pos());
    menu_pending_ = false;
    QMenu* menu = MakeContextMenu(right_clicked_);
    // Blocks until the menu closes, so a chosen command has run before the menu is deleted.
    menu->exec(event->globalPos());
    delete menu;
}

// ---- CDataWatchCtrlBar ------------------------------------------------------------

CDataWatchCtrlBar::CDataWatchCtrlBar(IDebugWindowsHost& host, QWidget* parent)
    : QDockWidget("Data Watch", parent), host_(host)
{
    setObjectName("58889");
    auto* inside = new QWidget(this);
    inside->setAutoFillBackground(true);
    inside->setBackgroundRole(QPalette::Button);
    auto* layout = new QVBoxLayout(inside);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    refresh_ = Named(new QPushButton("Refresh", inside), 32971);
    add_ = Named(new QPushButton("&Add Watch...", inside), 32925);
    for (QPushButton* b : {refresh_, add_}) {
        // Sized to the caption, as the bar's small buttons are.
        const QFontMetrics fm(b->font());
        // A caption 50 wide in a font 16 high gives a button of 64 by 24.
        b->setFixedSize(fm.horizontalAdvance(b->text()) + 2 + 12, fm.height() + 4 + 4);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    tree_ = new CDataWatchTree(host, inside);
    layout->addWidget(tree_);
    setWidget(inside);
    QObject::connect(refresh_, &QPushButton::clicked, this, [this] { tree_->RefreshValues(); });
    QObject::connect(add_, &QPushButton::clicked, this, [this] {
        if (add_watch)
            add_watch();
    });
    // Looks up the bar's callback at the time of the click, so the owner may set or replace it
    // after the bar is built.
    tree_->add_watch = [this] {
        if (add_watch)
            add_watch();
    };
}

// Adds a row for a watch that exists already and does not pass it to the host, unlike a name typed
// into the tree. When no accessor can be made, there is no row and the result is false.
bool CDataWatchCtrlBar::AddWatch(CDataWatch* watch)
{
    std::unique_ptr<CElementInterface> accessor;
    if (!watch || !host_.GetElementInterface(*watch, accessor) || !accessor)
        return false;
    tree_->AddWatchItem(watch, std::move(accessor));
    return true;
}

bool CDataWatchCtrlBar::AddElementWatch(CElement& element, CDataWatch* watch)
{
    std::unique_ptr<CElementInterface> accessor;
    if (!watch || !host_.CreateElementInterface(element, *watch, accessor) || !accessor)
        return false;
    tree_->AddWatchItem(watch, std::move(accessor));
    return true;
}

// Prefers the element found by name in the watch's own thread, or in thread 0 of its engine if it
// has no thread; otherwise the debugger works from the watch alone. Rows are added to those
// present, so a second call without RemoveAllWatches would show each watch twice.
void CDataWatchCtrlBar::ShowDataWatches()
{
    for (CDataWatch* watch : host_.DataWatches()) {
        CThread* thread = watch->ScopeThread();
        if (!thread && watch->ScopeEngine())
            thread = &watch->ScopeEngine()->GetThread(0);
        CElement* element = nullptr;
        if (thread && thread->FindElement(watch->GetElementName(), element, true) && element)
            AddElementWatch(*element, watch);
        else
            AddWatch(watch);
    }
}

void CDataWatchCtrlBar::SetBreakOnChange(bool on)
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (CWatchItemData* d = item ? CWatchTree::DataOf(item) : nullptr)
        d->SetBreakOnChange(on);
    tree_->viewport()->update();
}

bool CDataWatchCtrlBar::CanSetBreak() const
{
    QTreeWidgetItem* item = tree_->currentItem();
    CWatchItemData* d = item ? CWatchTree::DataOf(item) : nullptr;
    return d && d->CanSetBreak();
}

bool CDataWatchCtrlBar::UpdateDeleteCommand(CCmdUI& ui) const
{
    if (!tree_->HasFocusWithin() && !tree_->IsEditingLabel())
        return false;
    tree_->UpdateDeleteCommand(ui);
    return true;
}

// While a label is edited, Delete acts on its text and never on the watch. The command counts as
// handled even if the selected row cannot be deleted, so it goes no further.
bool CDataWatchCtrlBar::OnDeleteCommand()
{
    if (!tree_->HasFocusWithin() && !tree_->IsEditingLabel())
        return false;
    if (tree_->IsEditingLabel())
        tree_->DeleteInLabel();
    else
        tree_->DeleteSelectedWatch();
    return true;
}

bool CDataWatchCtrlBar::CanRemoveBreak() const
{
    QTreeWidgetItem* item = tree_->currentItem();
    CWatchItemData* d = item ? CWatchTree::DataOf(item) : nullptr;
    return d && d->CanRemoveBreak();
}
