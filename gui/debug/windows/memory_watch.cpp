/*
 * Shows watched memory in three trees, one for each kind of memory, inside a dock panel with a
 * chip selector. A watch becomes a top-level row, and its words are spread over the value columns
 * of sub rows, as many to a row as the tree's width allows. The top row's data owns the word
 * interfaces and the changed and written flags; sub rows only hold an offset into them. Watches
 * live in a list shared by the trees, and choosing a chip empties the trees and fills them again
 * from that list. Edited cells are written through the word interfaces, after which the host is
 * asked to refresh the views.
 */
#include "gui/debug/windows/memory_watch.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/element.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/watch.h"
#include "gui/shell/controls/named_controls.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/views/queue_status.h"
#include "gui/views/windows/run_state_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kInvalidSyntax = "ERROR: Invalid syntax";
constexpr const char* kSection = "MemoryWatchOptions";
// The entry row's label: room for an address typed in full.
const QString kEntryText(28, ' ');

std::string Trimmed(const std::string& s)
{
    // For "  12 " b is 2 and e is 3, so two characters are kept. A blank text has no first
    // character to find and must return before substr, which throws on npos.
    const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

CMemWatchTopItemData* TopOf(QTreeWidgetItem* item)
{
    return item ? dynamic_cast<CMemWatchTopItemData*>(CWatchTree::DataOf(item)) : nullptr;
}

CMemWatchSubItemData* SubOf(QTreeWidgetItem* item)
{
    return item ? dynamic_cast<CMemWatchSubItemData*>(CWatchTree::DataOf(item)) : nullptr;
}

// The word a value column of a row shows, and its index among the
// watch's words.
CElementInterface* WordOf(QTreeWidgetItem* item, int column, int& index)
{
    if (CMemWatchTopItemData* top = TopOf(item)) {
        // Column 0 is the name, so value column 1 is word 0.
        index = column - 1;
        return top->GetWordAccessor(column);
    }
    if (CMemWatchSubItemData* sub = SubOf(item)) {
        // A sub row that starts at word 4 shows word 5 in its column 2.
        index = sub->First() + column - 1;
        return sub->GetWordAccessor(column);
    }
    // The flag methods of the top item reject -1, so callers may pass the index on without testing
    // it.
    index = -1;
    return nullptr;
}

QBrush ChangedBrush()
{
    const uint32_t c = CMemoryWatchTree::kChangedColour;
    return QBrush(QColor(ColourRed(c), ColourGreen(c), ColourBlue(c)));
}

}  // namespace

// ---- item data -----------------------------------------------------------------

CMemWatchTopItemData::CMemWatchTopItemData(CMemoryWatchTree& tree, QTreeWidgetItem* item,
                                           std::unique_ptr<CElementInterface> accessor, CDataWatch* watch)
    : tree_(tree), item_(item), accessor_(std::move(accessor)), changed_(1, 0), written_(1, 0), watch_(watch)
{
    // A count of 0 stands for a watch with a single value, or for one without an accessor. The
    // flag vectors start with one element so that index 0 is valid in that state too.
    word_count_ = accessor_ ? std::max(0, accessor_->GetItemCount()) : 0;
}

CMemWatchTopItemData::~CMemWatchTopItemData()
{
    // Memory watches never set a break on change; none is left behind.
    words_.clear();
    if (accessor_)
        accessor_->SetBreakOnChange(false);
}

void CMemWatchTopItemData::DeleteWatch()
{
    // The member is cleared before the watch is taken out of the list and destroyed, so this
    // object does not keep a dangling pointer and a second call does nothing.
    CDataWatch* watch = watch_;
    watch_ = nullptr;
    if (watch)
        tree_.List().Remove(watch).reset();
}

bool CMemWatchTopItemData::CanEditValue() const
{
    // The first word decides for the whole watch whether its values can be edited.
    CElementInterface* a = GetWordAccessor(1);
    return a && a->IsEditable();
}

void CMemWatchTopItemData::MakeWordAccessors()
{
    words_.clear();
    if (!accessor_)
        return;
    // The item count is read again after the refresh, and the flags, word interfaces and changed
    // marks are all sized from this newer count. Reading it earlier could leave them out of step
    // with the element.
    accessor_->Refresh();
    word_count_ = std::max(0, accessor_->GetItemCount());
    if (watch_)
        watch_->AllocSubElementFlags(word_count_);
    for (int i = 0; i < word_count_; ++i)
        words_.push_back(accessor_->CreateItemInterface(i));
    // There is at least one flag even with no words, because a single-value watch uses index 0.
    // Marks from before the rebuild are dropped.
    changed_.assign(static_cast<size_t>(std::max(word_count_, 1)), 0);
    written_.assign(changed_.size(), 0);
}

CElementInterface* CMemWatchTopItemData::Word(int index) const
{
    // A watch without items is its own only word: index 0 gives the accessor itself, and other
    // indexes give null.
    if (word_count_ == 0)
        return index == 0 ? accessor_.get() : nullptr;
    if (index < 0 || index >= static_cast<int>(words_.size()))
        return nullptr;
    return words_[static_cast<size_t>(index)].get();
}

void CMemWatchTopItemData::SetWordChanged(int index, bool changed)
{
    // An index outside the flags is ignored, which covers the -1 that WordOf reports for a row
    // without watch data.
    if (index >= 0 && index < static_cast<int>(changed_.size()))
        changed_[static_cast<size_t>(index)] = changed;
}

bool CMemWatchTopItemData::IsWordChanged(int index) const
{
    return index >= 0 && index < static_cast<int>(changed_.size()) && changed_[static_cast<size_t>(index)];
}

void CMemWatchTopItemData::SetWordWritten(int index)
{
    if (index >= 0 && index < static_cast<int>(written_.size()))
        written_[static_cast<size_t>(index)] = 1;
}

bool CMemWatchTopItemData::TakeWordWritten(int index)
{
    // Reading the flag also clears it, so a write counts as a change in one refresh and not in
    // those that follow.
    if (index < 0 || index >= static_cast<int>(written_.size()) || !written_[static_cast<size_t>(index)])
        return false;
    written_[static_cast<size_t>(index)] = 0;
    return true;
}

bool CMemWatchTopItemData::IsWordOk(int column) const
{
    CElementInterface* a = GetWordAccessor(column);
    return a && a->IsOk();
}

void CMemWatchTopItemData::RememberValues()
{
    for (auto& w : words_)
        if (w)
            w->RefreshChangeText();
}

// ---- CMemoryWatchTree --------------------------------------------------------------

CMemoryWatchTree::CMemoryWatchTree(int kind, IDebugWindowsHost& host, CMemoryWatchList& list, QWidget* parent)
    : CWatchTree(parent), kind_(kind), host_(host), list_(list)
{
    setObjectName(QString::number(1408 + kind));
    setColumnCount(2);
    setHeaderLabels({memwatch::TreeTitle(kind), "Value"});
    header()->setStretchLastSection(false);
    value_font_ = QFont("DejaVu Sans Mono");
    value_font_.setStyleHint(QFont::TypeWriter);
    value_font_.setPixelSize(15);
    // The name column is measured from the blank entry text plus the tree's indentation, so an
    // address typed into the entry row has room before the user drags the column.
    name_width_ = fontMetrics().horizontalAdvance(kEntryText) + indentation();
    value_width_ = QFontMetrics(value_font_).horizontalAdvance(memwatch::SampleValueText(kind)) + 20;
    setColumnWidth(0, name_width_);
    setColumnWidth(1, value_width_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    AddEntryItem();
    entry_->setText(0, kEntryText);
}

void CMemoryWatchTree::SetValueColumns(int count)
{
    // One value column remains however narrow the tree is. The name column comes on top: 3 value
    // columns make 4 tree columns.
    count = std::max(1, count);
    setColumnCount(1 + count);
    QStringList headers{memwatch::TreeTitle(kind_)};
    for (int c = 0; c < count; ++c)
        headers << "Value";
    setHeaderLabels(headers);
    for (int c = 1; c <= count; ++c)
        setColumnWidth(c, value_width_);
    // The name column gets back the width in name_width_, which resizeEvent has just read from the
    // header, so a width set by dragging survives the change of columns.
    setColumnWidth(0, name_width_);
    columns_ = count;
}

void CMemoryWatchTree::resizeEvent(QResizeEvent* event)
{
    CWatchTree::resizeEvent(event);
    // Without a visible area there is no width to divide, and the columns would be rebuilt for
    // nothing.
    if (viewport()->width() <= 0 || viewport()->height() <= 0)
        return;
    // The user may have dragged the name column.
    name_width_ = columnWidth(0);
    const int count = memwatch::ValueColumnCount(viewport()->width(), name_width_, value_width_);
    // Sub rows depend on the width only through the number of value columns, so the rows and any
    // open edit are left alone while that number stays the same.
    if (count == columns_)
        return;
    SetValueColumns(count);
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (TopOf(topLevelItem(i)))
            BuildRows(topLevelItem(i));
    // The cells are filled from the words already held. Nothing is read again, and the changed
    // marks, which are kept by word index and not by cell, move to their new places.
    ShowItemValues(false, false);
}

bool CMemoryWatchTree::AddWatch(CDataWatch* watch)
{
    std::unique_ptr<CElementInterface> accessor;
    // The watch is not appended to the list here, unlike in CreateWatch. Without a watch or an
    // element interface no row is made.
    if (!watch || !host_.GetElementInterface(*watch, accessor) || !accessor)
        return false;
    QTreeWidgetItem* row = NewWatchItem();
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    // Watches go in front of the entry row, which keeps it last; without an entry row they are
    // appended.
    insertTopLevelItem(entry_ ? indexOfTopLevelItem(entry_) : topLevelItemCount(), row);
    row->setText(0, QString::fromStdString(watch->GetText()));
    AttachWatch(row, std::make_unique<CMemWatchTopItemData>(*this, row, std::move(accessor), watch));
    return true;
}

bool CMemoryWatchTree::CreateWatch(QTreeWidgetItem* row, const std::string& text,
                                   std::unique_ptr<CMemWatchTopItemData>& data)
{
    // The watch is owned locally until each check has passed, so a rejected text leaves neither
    // the list nor the row changed.
    auto watch = std::make_unique<CDataWatch>(text);
    if (chip_)
        watch->SetChipScope(chip_);
    std::unique_ptr<CElementInterface> accessor;
    // The name is tested against the tree's kind first, so the host is not asked for an element
    // that belongs in another tree.
    if (!memwatch::AcceptsElementName(kind_, watch->GetElementName()) ||
        !host_.GetElementInterface(*watch, accessor) || !accessor)
        return false;
    // The plain pointer must be taken before the move; the list holds the watch from then on and
    // the row data only refers to it.
    CDataWatch* w = watch.get();
    list_.Append(kind_, std::move(watch));
    data = std::make_unique<CMemWatchTopItemData>(*this, row, std::move(accessor), w);
    return true;
}

void CMemoryWatchTree::AttachWatch(QTreeWidgetItem* row, std::unique_ptr<CMemWatchTopItemData> data)
{
    // SetData takes the ownership, so the pointer used below is fetched before the move.
    CMemWatchTopItemData* top = data.get();
    SetData(row, std::move(data));
    // A watch with a syntax error gets no words and no sub rows; ShowRowValues then puts the error
    // text in its first value column.
    if (!top->Watch()->HasSyntaxError()) {
        top->MakeWordAccessors();
        if (top->WordCount() > 0)
            BuildRows(row);
    }
    // The values are read for the first time here, so they are refreshed but not marked as
    // changed.
    ShowRowValues(row, true, false);
}

void CMemoryWatchTree::BuildRows(QTreeWidgetItem* row)
{
    CMemWatchTopItemData* top = TopOf(row);
    if (!top)
        return;
    // The open editor may belong to one of the children deleted next, so the edit has to end
    // before they go.
    if (row->childCount())
        CancelEdit();
    qDeleteAll(row->takeChildren());
    const int rows = memwatch::SubRowCount(top->WordCount(), columns_);
    for (int r = 0; r < rows; ++r) {
        QTreeWidgetItem* sub = NewWatchItem();
        sub->setFlags(sub->flags() | Qt::ItemIsEditable);
        row->addChild(sub);
        // Each sub row remembers the index of its first word. With 4 value columns the rows start
        // at words 0, 4, 8 and so on, which is why a change of columns_ requires BuildRows again.
        SetData(sub, std::make_unique<CMemWatchSubItemData>(*top, r * columns_));
    }
    SetRowLabels(row);
}

void CMemoryWatchTree::SetRowLabels(QTreeWidgetItem* row)
{
    CMemWatchTopItemData* top = TopOf(row);
    if (!top || !top->Watch())
        return;
    const CDataWatch& w = *top->Watch();
    const WatchRange& range = w.GetRange();
    // Without an array or fifo range there are no bounds to write out, and the row keeps the text
    // it was given.
    if (w.HasSyntaxError() || !(range.array_range || range.fifo_range))
        return;
    const std::string& name = w.GetElementName();
    row->setText(0,
                 QString::fromStdString(memwatch::RowLabel(name, range.first, range.last, hex_addresses_)));
    for (int r = 0; r < row->childCount(); ++r) {
        int a = 0, b = 0;
        // The bounds of sub row r are worked out from the same columns_ that BuildRows used, so
        // the label matches the words shown beside it.
        memwatch::RowRange(range.first, range.last, columns_, r, a, b);
        row->child(r)->setText(0, QString::fromStdString(memwatch::RowLabel(name, a, b, hex_addresses_)));
    }
}

void CMemoryWatchTree::SetHexAddresses(bool on)
{
    hex_addresses_ = on;
    for (int i = 0; i < topLevelItemCount(); ++i)
        SetRowLabels(topLevelItem(i));
}

void CMemoryWatchTree::ShowCell(QTreeWidgetItem* row, int column, CElementInterface* word, int index,
                                CMemWatchTopItemData& top, bool refresh, bool mark)
{
    // The last sub row may have more columns than words left. Those cells are blanked, which also
    // removes text from an earlier layout.
    if (!word) {
        row->setText(column, QString());
        return;
    }
    if (refresh) {
        // The single bar is needed: both sides must run. With a short-circuit "or", a change
        // reported by Refresh would leave the written flag set, and the word would be marked once
        // more at the next refresh.
        const bool changed = word->Refresh() | top.TakeWordWritten(index);
        // A refresh without marking also clears an older mark. When nothing is refreshed the mark
        // stays and only the text, colour and font are set again.
        top.SetWordChanged(index, changed && mark);
    }
    std::string text;
    word->FormatValue(host_.HexadecimalDisplay() ? kRadixHex : kRadixDecimal, text);
    row->setText(column, QString::fromStdString(text));
    row->setForeground(column,
                       top.IsWordChanged(index) ? ChangedBrush() : QBrush(palette().color(QPalette::Text)));
    // Values in the fixed-pitch font; status and "uninitialized" texts in
    // the tree's.
    row->setFont(column, word->IsOk() && !word->IsUninitialized() ? value_font_ : font());
}

void CMemoryWatchTree::ShowRowValues(QTreeWidgetItem* row, bool refresh, bool mark)
{
    CMemWatchTopItemData* top = TopOf(row);
    if (!top)
        return;
    // The message takes the first value column, and the others are emptied so that no old value
    // stands next to it.
    if (top->Watch() && top->Watch()->HasSyntaxError()) {
        for (int c = 1; c <= columns_; ++c)
            row->setText(c, QString());
        row->setText(1, kInvalidSyntax);
        row->setFont(1, font());
        return;
    }
    // Once a watch has sub rows its own value cells stay empty, since the same words are shown
    // below it.
    if (row->childCount()) {
        for (int c = 1; c <= columns_; ++c)
            row->setText(c, QString());
        for (int r = 0; r < row->childCount(); ++r) {
            QTreeWidgetItem* sub = row->child(r);
            CMemWatchSubItemData* d = SubOf(sub);
            if (!d)
                continue;
            // The index passed on is that of the word in the whole watch: in a sub row starting at
            // word 8, column 3 is word 10.
            for (int c = 1; c <= columns_; ++c)
                ShowCell(sub, c, d->GetWordAccessor(c), d->First() + c - 1, *top, refresh, mark);
        }
        return;
    }
    for (int c = 1; c <= columns_; ++c)
        ShowCell(row, c, top->GetWordAccessor(c), c - 1, *top, refresh, mark);
}

void CMemoryWatchTree::ShowItemValues(bool refresh, bool mark)
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        ShowRowValues(topLevelItem(i), refresh, mark);
}

void CMemoryWatchTree::RefreshItem(QTreeWidgetItem* item)
{
    ShowRowValues(item, true, true);
}

void CMemoryWatchTree::RememberWatchValues()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (CMemWatchTopItemData* top = TopOf(topLevelItem(i)))
            top->RememberValues();
}

bool CMemoryWatchTree::IsCellChanged(QTreeWidgetItem* item, int column) const
{
    int index = -1;
    WordOf(item, column, index);
    CMemWatchTopItemData* top = TopOf(item);
    // Sub rows have no flags of their own; the marks of their words are kept in the data of the
    // top row.
    if (!top && SubOf(item))
        top = &SubOf(item)->Top();
    return top && top->IsWordChanged(index);
}

void CMemoryWatchTree::EndLabelEdit(QTreeWidgetItem* item, int column, const QString& text)
{
    if (column == 0) {
        CWatchTree::EndLabelEdit(item, column, text);
        return;
    }
    // Blanks around the value are dropped, and a cell left empty writes nothing, so clearing the
    // text does not change the memory.
    const std::string t = Trimmed(text.toStdString());
    if (!t.empty())
        WriteCell(item, column, t);
}

bool CMemoryWatchTree::EndNameEdit(QTreeWidgetItem* item, const std::string& text)
{
    std::unique_ptr<CMemWatchTopItemData> data;
    // The new watch is made before the old one is touched. If the text is rejected, the row keeps
    // its former watch and label.
    if (!CreateWatch(item, text, data))
        return false;
    item->setText(0, QString::fromStdString(text));
    // The entry row itself turns into the watch's row, so a fresh entry row has to be added for
    // the next address.
    if (item == entry_) {
        AttachWatch(item, std::move(data));
        AddEntryItem();
        entry_->setText(0, kEntryText);
        return true;
    }
    // A new address: the old watch goes, the row stays.
    if (CWatchItemData* old = DataOf(item))
        old->DeleteWatch();
    // This comes after DeleteWatch, because the watch is reached through the data that is cleared
    // here.
    ClearData(item);
    AttachWatch(item, std::move(data));
    return true;
}

bool CMemoryWatchTree::EndValueEdit(QTreeWidgetItem* item, const std::string& text)
{
    // No column is given here, so the write goes to the first value column.
    return WriteCell(item, 1, text);
}

bool CMemoryWatchTree::WriteCell(QTreeWidgetItem* item, int column, const std::string& text)
{
    CWatchItemData* d = DataOf(item);
    if (!d || !d->CanEditValue())
        return false;
    int index = -1;
    CElementInterface* word = WordOf(item, column, index);
    if (!word)
        return false;
    // Values are handed over in lower case, so "0X1F" arrives as "0x1f". The cast to unsigned char
    // matters because tolower is undefined for negative values other than EOF.
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool invalid = false;
    if (!word->SetValueText(lower, invalid))
        return false;
    CMemWatchTopItemData* top = TopOf(item);
    if (!top && SubOf(item))
        top = &SubOf(item)->Top();
    // The mark lets the next marking refresh show the word as changed even if Refresh itself
    // reports no difference after the write.
    if (top)
        top->SetWordWritten(index);
    // The views refresh, these cells with them.
    host_.PostThreadStatusRefresh();
    return true;
}

void CMemoryWatchTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    const int column = columnAt(event->position().toPoint().x());
    // Only a row without children or one already open is edited by a double click. A closed row
    // with children goes to QTreeWidget, whose default is to expand it.
    if (item && (item->childCount() == 0 || item->isExpanded())) {
        CWatchItemData* d = DataOf(item);
        if (column == 0) {
            // A row without data counts as editable, which is how a double click on an empty entry
            // row starts a new address.
            if (!d || d->CanEditName())
                EditItemName(item);
            return;
        }
        int index = -1;
        // WordOf gives null for cells past the last word, so no editor opens where there is
        // nothing to write.
        if (column > 0 && d && d->CanEditValue() && WordOf(item, column, index)) {
            setCurrentItem(item);
            editItem(item, column);
        }
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void CMemoryWatchTree::keyPressEvent(QKeyEvent* event)
{
    // While a label is being edited Delete must not remove the watch, so the key then goes on to
    // the base class.
    if (!IsEditingLabel() && event->key() == Qt::Key_Delete) {
        DeleteSelectedWatch();
        return;
    }
    CWatchTree::keyPressEvent(event);
}

namespace {

bool IsDeleteKey(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Delete && key.modifiers() == Qt::NoModifier;
}

// While a label is edited, Enter, Escape, Delete and every Control chord
// are the edit's own, not the frame's shortcuts.
bool IsEditKey(const QKeyEvent& key)
{
    const int k = key.key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape || k == Qt::Key_Delete ||
           (key.modifiers() & Qt::ControlModifier);
}

}  // namespace

bool CMemoryWatchTree::event(QEvent* event)
{
    // Delete is the tree's own key: it deletes the selected watch, whatever
    // the frame's Delete command would do in the active document.
    if (event->type() == QEvent::ShortcutOverride && !IsEditingLabel() &&
        IsDeleteKey(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override tells Qt not to run a shortcut for this key. It then arrives as
        // an ordinary key press, and keyPressEvent does the deleting.
        event->accept();
        return true;
    }
    return CWatchTree::event(event);
}

bool CMemoryWatchTree::eventFilter(QObject* watched, QEvent* event)
{
    // Shortcut overrides go to the widget with the focus, which is the editor during an edit, so
    // they have to be caught by a filter on it and not in event().
    if (watched == open_editor_ && event->type() == QEvent::ShortcutOverride &&
        IsEditKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return CWatchTree::eventFilter(watched, event);
}

void CMemoryWatchTree::SetOpenEditor(QWidget* editor)
{
    CWatchTree::SetOpenEditor(editor);
    // The editor may be null. The filter needs no removal, since Qt drops it when the editor is
    // destroyed.
    if (editor)
        editor->installEventFilter(this);
}

void CMemoryWatchTree::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // The row is noted at the press, and menu_pending_ tells contextMenuEvent to keep it
        // instead of looking the position up again.
        SetRightClicked(itemAt(event->position().toPoint()));
        menu_pending_ = true;
    }
    CWatchTree::mousePressEvent(event);
}

QTreeWidgetItem* CMemoryWatchTree::RightClicked() const
{
    // The persistent index becomes invalid when its row is removed, so a deleted row gives null
    // here and not a dangling item.
    return right_clicked_.isValid() ? itemFromIndex(right_clicked_) : nullptr;
}

void CMemoryWatchTree::SetRightClicked(QTreeWidgetItem* item)
{
    right_clicked_ = item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
}

bool CMemoryWatchTree::Offers(int id) const
{
    QTreeWidgetItem* item = RightClicked();
    CWatchItemData* d = item ? DataOf(item) : nullptr;
    // Creating a watch needs no row. The other two commands depend on the right-clicked row and
    // are not offered without data on it.
    switch (id) {
    case kNewWatch: return true;
    case kEditAddress: return d && d->CanEditName();
    case kDeleteWatch: return d && d->CanDelete();
    default: return false;
    }
}

bool CMemoryWatchTree::Enables(int id) const
{
    // Whatever is not offered is not enabled either. This covers kEditValue, which Offers does not
    // list, so OnUpdate shows it disabled.
    if (!Offers(id))
        return false;
    // A running debugger's memory is not read back: no new or moved
    // watches meanwhile.
    return id == kDeleteWatch || !host_.IsRunning();
}

bool CMemoryWatchTree::OnCommand(int id)
{
    // True means that the id belongs to the tree, even if nothing could be done, and the bar then
    // stops looking for a handler.
    switch (id) {
    case kNewWatch: EditItemName(entry_); return true;
    case kEditAddress:
        if (Offers(id))
            EditItemName(RightClicked());
        return true;
    case kDeleteWatch:
        if (Offers(id)) {
            // The right-clicked row is made current first, so that the deletion applies to it and
            // not to a row selected earlier.
            setCurrentItem(RightClicked());
            DeleteSelectedWatch();
        }
        return true;
    // A word is written by editing its cell, never through the command.
    case kEditValue: return true;
    default: return false;
    }
}

bool CMemoryWatchTree::OnUpdate(CCmdUI& ui) const
{
    // These are the same four ids that OnCommand takes; the two lists must be kept together.
    if (ui.id != kNewWatch && ui.id != kEditAddress && ui.id != kDeleteWatch && ui.id != kEditValue)
        return false;
    ui.Enable(Enables(ui.id));
    return true;
}

QMenu* CMemoryWatchTree::MakeContextMenu()
{
    auto* menu = new QMenu(this);
    const bool running = host_.IsRunning();
    auto add = [&](int id, const char* text, bool enabled, const std::function<void()>& run) {
        return AddMenuCommand(menu, id, text, enabled, run);
    };
    auto command = [&](int id, const char* text) {
        // A command that does not apply to the row is left out of the menu, while one that is
        // merely blocked by a running debugger appears disabled.
        if (Offers(id))
            add(id, text, Enables(id), [this, id] { OnCommand(id); });
    };
    command(kNewWatch, "New &Watch");
    add(kCmdAddMemoryWatch, "&Add Watch...", !running, [this] {
        if (add_watch)
            add_watch();
    });
    command(kEditAddress, "Edit Address");
    command(kDeleteWatch, "&Delete Watch");
    menu->addSeparator();
    // The switch goes through the callback, not SetHexAddresses, so that the owner can change all
    // its trees together.
    QAction* hex = add(kHexAddresses, "He&xadecimal Addresses", true, [this] {
        if (toggle_hex_addresses)
            toggle_hex_addresses();
    });
    hex->setCheckable(true);
    hex->setChecked(hex_addresses_);
    QAction* data = add(kCmdHexadecimalData, "&Hexadecimal Data", true, [this] {
        host_.ToggleHexadecimalDisplay();
        // Only the number format has changed, so the cells are written again without a new read
        // and keep their marks.
        ShowItemValues(false, false);
    });
    data->setCheckable(true);
    data->setChecked(host_.HexadecimalDisplay());
    menu->addSeparator();
    // Reset once the row has been used, so that a later menu event without a right-button press
    // looks up its own row.
    menu_pending_ = false;
    return menu;
}

void CMemoryWatchTree::contextMenuEvent(QContextMenuEvent* event)
{
    if (!menu_pending_)
        SetRightClicked(itemAt(event->pos()));
    QMenu* menu = MakeContextMenu();
    menu->exec(event->globalPos());
    // exec returns after the menu has closed. Without the delete each menu would stay alive as a
    // child until the tree is destroyed.
    delete menu;
}

// ---- CMemoryWatchCtrlBar -----------------------------------------------------------

CMemoryWatchCtrlBar::CMemoryWatchCtrlBar(IDebugWindowsHost& host, CMemoryWatchList& list, QWidget* parent)
    : QDockWidget("Memory Watch", parent), host_(host), list_(list)
{
    setObjectName("58891");
    panel_ = new CRunStatePanel(this);
    // The index is the kind of memory throughout the bar: 0, 1 and 2 select the matching tree,
    // check box, shown_ element and setting.
    for (int k = 0; k < 3; ++k) {
        trees_[static_cast<size_t>(k)] = new CMemoryWatchTree(k, host, list, panel_);
        CMemoryWatchTree* tree = trees_[static_cast<size_t>(k)];
        tree->add_watch = [this] {
            if (add_watch)
                add_watch();
        };
        // The new state is taken from the bar's own flag and passed to the three trees, so they
        // cannot drift apart.
        tree->toggle_hex_addresses = [this] { SetHexAddresses(!hex_addresses_); };
    }
    chip_box_ = Named(new QComboBox(panel_), kChipBox);
    chip_box_->setFixedWidth(100);
    chip_box_->setMaxVisibleItems(6);
    auto sized_button = [this](int id, const char* text) {
        auto* b = Named(new QPushButton(text, panel_), id);
        const QFontMetrics fm(b->font());
        // The size follows the text in the button's own font: a text 50 pixels wide gives a button
        // of 64.
        b->setFixedSize(fm.horizontalAdvance(b->text()) + 2 + 12, fm.height() + 4 + 4);
        return b;
    };
    refresh_ = sized_button(kRefresh, "Refresh");
    add_ = sized_button(kAddWatch, "&Add Watch...");
    const char* names[3] = {"Sdram", "Sram", "Scratchpad"};
    const int ids[3] = {kShowSdram, kShowSram, kShowScratchpad};
    for (int k = 0; k < 3; ++k) {
        auto* box = Named(new QCheckBox(names[k], panel_), ids[k]);
        const QFontMetrics fm(box->font());
        box->setFixedSize(fm.horizontalAdvance(box->text()) + 14 + 12, fm.height() + 4 + 4);
        box->setChecked(true);
        // clicked is not emitted by setChecked, so SetShow and LoadSettings can set the box
        // without being called back.
        QObject::connect(box, &QCheckBox::clicked, this, [this, k](bool on) { SetShow(k, on); });
        show_boxes_[static_cast<size_t>(k)] = box;
    }
    panel_->SetControls({chip_box_, refresh_, add_, show_boxes_[0], show_boxes_[1], show_boxes_[2]});
    panel_->SetTrees({trees_[0], trees_[1], trees_[2]});
    setWidget(panel_);
    QObject::connect(refresh_, &QPushButton::clicked, this, [this] { RefreshWatches(); });
    QObject::connect(add_, &QPushButton::clicked, this, [this] {
        if (add_watch)
            add_watch();
    });
    QObject::connect(chip_box_, &QComboBox::activated, this, [this](int index) {
        auto* chip = static_cast<CChip*>(chip_box_->itemData(index).value<void*>());
        // activated is emitted even when the user picks the entry that is already current, and
        // that must not rebuild the trees.
        if (chip == chip_)
            return;
        // With a handler set the choice is handed over and the bar does not switch by itself;
        // without one it switches directly.
        if (on_chip_chosen)
            on_chip_chosen(chip);
        else
            SelectChipFromPeer(chip);
    });
}

void CMemoryWatchCtrlBar::LoadSettings(const CSettingsStore& store)
{
    hex_addresses_ = queue_status::StoredSwitch(store.GetString(kSection, "DisplayHexAddresses"), false);
    const char* names[3] = {"ShowSdram", "ShowSram", "ShowScratchpad"};
    for (size_t k = 0; k < 3; ++k) {
        shown_[k] = queue_status::StoredSwitch(store.GetString(kSection, names[k]), true);
        show_boxes_[k]->setChecked(shown_[k]);
    }
    // The panel is told once, after the three switches have been read, and not once for each box.
    panel_->SetShown(shown_);
    for (CMemoryWatchTree* t : trees_)
        t->SetHexAddresses(hex_addresses_);
}

void CMemoryWatchCtrlBar::SaveSettings(CSettingsStore& store) const
{
    store.SetString(kSection, "ShowScratchpad", shown_[2] ? "1" : "0");
    store.SetString(kSection, "ShowSdram", shown_[0] ? "1" : "0");
    store.SetString(kSection, "ShowSram", shown_[1] ? "1" : "0");
    store.SetString(kSection, "DisplayHexAddresses", hex_addresses_ ? "1" : "0");
}

void CMemoryWatchCtrlBar::SetShow(int kind, bool on)
{
    shown_[static_cast<size_t>(kind)] = on;
    show_boxes_[static_cast<size_t>(kind)]->setChecked(on);
    panel_->SetShown(shown_);
}

void CMemoryWatchCtrlBar::SetHexAddresses(bool on)
{
    hex_addresses_ = on;
    for (CMemoryWatchTree* t : trees_)
        t->SetHexAddresses(on);
}

void CMemoryWatchCtrlBar::SetProject(std::vector<CChip*> chips)
{
    chips_ = std::move(chips);
    // The selector stays empty until OnDebugStart fills it. chip_ is not touched here and may be
    // absent from the new chips, which OnDebugStart checks.
    chip_box_->clear();
}

void CMemoryWatchCtrlBar::ClearChip()
{
    SelectChip(nullptr);
    update();
}

void CMemoryWatchCtrlBar::ShowChipWatches()
{
    for (CMemoryWatchTree* t : trees_) {
        t->RemoveAllWatches();
        // The chip is set before any new row can be typed, because CreateWatch uses it as the
        // scope of the new watch.
        t->SetChip(chip_);
    }
    // The list calls back with the kind and the watch, and AddWatch then makes the row in the tree
    // of that kind.
    list_.ShowChipWatches(chip_, chips_, ElementServices().chooser,
                          [this](int kind, CDataWatch* watch) { return AddWatch(kind, watch); });
}

bool CMemoryWatchCtrlBar::SelectChip(CChip* chip)
{
    // Choosing the same chip again does nothing. A caller that needs the rows rebuilt for the
    // current chip must call ShowChipWatches.
    if (chip == chip_)
        return false;
    chip_ = chip;
    ShowChipWatches();
    return true;
}

void CMemoryWatchCtrlBar::SelectChipFromPeer(CChip* chip)
{
    if (!SelectChip(chip))
        return;
    // Setting the index from code does not emit activated, so the choice is not reported back. A
    // chip that is not in the box gives index -1, which shows no selection.
    chip_box_->setCurrentIndex(chip_box_->findData(QVariant::fromValue(static_cast<void*>(chip))));
    update();
}

void CMemoryWatchCtrlBar::OnDebugStart()
{
    // Emptied first: a second session does not list the chips twice.
    chip_box_->clear();
    for (CChip* c : chips_)
        chip_box_->addItem(QString::fromStdString(c->GetName()), QVariant::fromValue(static_cast<void*>(c)));
    const auto it = std::find(chips_.begin(), chips_.end(), chip_);
    if (chip_ && it != chips_.end()) {
        // The box was filled in the order of chips_, so the position in the vector is also the
        // index in the box.
        chip_box_->setCurrentIndex(static_cast<int>(it - chips_.begin()));
        // SelectChip would return early here because the chip has not changed, so the trees are
        // filled directly.
        ShowChipWatches();
    } else if (!chips_.empty()) {
        chip_box_->setCurrentIndex(0);
        SelectChip(chips_.front());
    }
    panel_->Relayout();
    update();
}

void CMemoryWatchCtrlBar::ClearTrees()
{
    // Only the rows go; chip_ stays, so SelectChip with the same chip will not bring them back,
    // while OnDebugStart will.
    for (CMemoryWatchTree* t : trees_)
        t->RemoveAllWatches();
}

void CMemoryWatchCtrlBar::RefreshWatches()
{
    for (CMemoryWatchTree* t : trees_)
        t->RefreshWatchValues();
}

void CMemoryWatchCtrlBar::RememberValues()
{
    for (CMemoryWatchTree* t : trees_)
        t->RememberWatchValues();
}

bool CMemoryWatchCtrlBar::AddWatch(int kind, CDataWatch* watch)
{
    return Tree(kind)->AddWatch(watch);
}

CMemoryWatchTree* CMemoryWatchCtrlBar::GetFocusedTree() const
{
    for (CMemoryWatchTree* t : trees_)
        if (t->hasFocus() || t->isAncestorOf(QApplication::focusWidget()))
            return t;
    return nullptr;
}

bool CMemoryWatchCtrlBar::UpdateDeleteCommand(CCmdUI& ui) const
{
    CMemoryWatchTree* t = GetFocusedTree();
    // Delete is taken over only while a label is being edited; false leaves the command to the
    // caller.
    if (!t || !t->IsEditingLabel())
        return false;
    t->UpdateDeleteCommand(ui);
    return true;
}

bool CMemoryWatchCtrlBar::OnDeleteCommand()
{
    CMemoryWatchTree* t = GetFocusedTree();
    if (!t || !t->IsEditingLabel())
        return false;
    t->DeleteInLabel();
    return true;
}

bool CMemoryWatchCtrlBar::OnCommand(int id)
{
    if (CMemoryWatchTree* t = GetFocusedTree(); t && t->OnCommand(id))
        return true;
    // Without a focused tree to take it, the command goes to the trees in order. A tree accepts
    // its own ids even when it does nothing, so the first one settles them.
    for (CMemoryWatchTree* t : trees_)
        if (t->OnCommand(id))
            return true;
    switch (id) {
    case kRefresh: RefreshWatches(); return true;
    // The trees do not handle this id themselves, so it reaches the bar, which switches the three
    // of them together.
    case CMemoryWatchTree::kHexAddresses: SetHexAddresses(!hex_addresses_); return true;
    default: return false;
    }
}

bool CMemoryWatchCtrlBar::OnUpdate(CCmdUI& ui) const
{
    // The trees are asked in the same order as in OnCommand, so the state shown comes from the
    // tree that would carry out the command.
    if (CMemoryWatchTree* t = GetFocusedTree(); t && t->OnUpdate(ui))
        return true;
    for (CMemoryWatchTree* t : trees_)
        if (t->OnUpdate(ui))
            return true;
    switch (ui.id) {
    case kRefresh: ui.Enable(true); return true;
    case CMemoryWatchTree::kHexAddresses:
        ui.Enable(true);
        ui.SetCheck(hex_addresses_);
        return true;
    default: return false;
    }
}
