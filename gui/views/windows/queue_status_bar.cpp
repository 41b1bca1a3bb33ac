/*
 * Shows what each queue of the selected chip held at a cursor cycle, in three trees inside one
 * dock window. The window owns the chip list and the trees keep pointers into it, so the trees are
 * emptied before the list is replaced. A cycle given to the window passes to the trees, where each
 * queue row takes its count and only expanded rows decode their entries. A right press stores a
 * target first, and the next context menu is built from it. Anything that concerns other windows
 * goes through callbacks that may be left unset.
 */
#include "gui/views/windows/queue_status_bar.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/views/windows/run_state_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace queue_status;

namespace {

constexpr const char* kSection = "QueueStatus";
// Column 0's roles: what the row is (1 queue, 0 entry, -1 placeholder),
// its queue, its image.
constexpr int kRowKind = Qt::UserRole;
constexpr int kRowQueue = Qt::UserRole + 1;
constexpr int kRowImage = Qt::UserRole + 2;

// The four images, 13 by 16: blank, the marked entry's magenta hexagon,
// an enabled breakpoint's red circle, a disabled one's red ring.
QIcon RowIcon(int image)
{
    QPixmap pixmap(13, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1.5, 3.5, 10, 10);
    switch (image) {
    case CQueueStatusTree::kMarked: {
        QPolygonF hexagon;
        for (int i = 0; i < 6; ++i) {
            // The corners lie 60 degrees apart on a circle of radius 5 around (6.5, 8.5), the
            // centre of r: i = 0 gives (11.5, 8.5) and i = 3 gives (1.5, 8.5).
            const double a = M_PI / 3 * i;
            hexagon << QPointF(6.5 + 5 * std::cos(a), 8.5 + 5 * std::sin(a));
        }
        p.setPen(QColor(128, 0, 128));
        p.setBrush(QColor(255, 0, 255));
        p.drawPolygon(hexagon);
        break;
    }
    case CQueueStatusTree::kBreakpoint:
        p.setPen(QColor(128, 0, 0));
        p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(r);
        break;
    case CQueueStatusTree::kDisabledBreakpoint:
        // A pen 2 wide reaches one pixel outside r, so the ring spans 0.5 to 12.5 across and still
        // fits the 13 pixels.
        p.setPen(QPen(QColor(255, 0, 0), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        break;
    // A blank image stays transparent but keeps its full size, so texts line up whether or not a
    // row has a mark.
    default: break;
    }
    return QIcon(pixmap);
}

// Uses the widget's own font and adds 12 pixels of room: a text 30 pixels wide asks for a column
// of 42.
int TextWidth(const QWidget* w, const std::string& text)
{
    return w->fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 12;
}

}  // namespace

// ---- CQueueStatusTree --------------------------------------------------------------

CQueueStatusTree::CQueueStatusTree(Tree kind, QWidget* parent) : QTreeWidget(parent), kind_(kind)
{
    setObjectName(QString::number(kind == Tree::kSdram ? 1389 : kind == Tree::kSram ? 1390 : 1404));
    const std::vector<std::string> headers = Headers(kind);
    setColumnCount(static_cast<int>(headers.size()));
    QStringList labels;
    for (const std::string& h : headers)
        labels << QString::fromStdString(h);
    setHeaderLabels(labels);
    setRootIsDecorated(true);
    setIconSize(QSize(13, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Otherwise Qt would stretch the last column to the edge and override the width set for it
    // below.
    header()->setStretchLastSection(false);
    // Each column as wide as its header and the widest text it shows.
    auto widest = [this](const std::string& header, std::vector<std::string> samples) {
        int w = TextWidth(this, header);
        for (const std::string& s : samples)
            w = std::max(w, TextWidth(this, s));
        return w;
    };
    setColumnWidth(kQueue, 100);
    setColumnWidth(kEntries, widest(headers[kEntries], {"24"}));
    setColumnWidth(kCommand, widest(headers[kCommand], CommandNames(kind)));
    setColumnWidth(kAddress, widest(headers[kAddress], {"0x00000000"}));
    // Thread names are known only with a chip, so this starts at the header's width and SetChip
    // widens it.
    setColumnWidth(kThread, widest(headers[kThread], {}));
    // An empty header adds nothing but the fixed margin, so the sample digits alone decide these
    // two widths.
    setColumnWidth(kPc, widest("", {"1024"}));
    setColumnWidth(kCycle, widest("", {"0000000"}));
    setColumnWidth(kLwords, widest(headers[kLwords], {}));
    setColumnWidth(kSigDone, widest(headers[kSigDone], {"Yes", "No"}));
    // Only the SDRAM kind indexes headers this far, so Headers must return at least these columns
    // for it.
    if (kind == Tree::kSdram) {
        setColumnWidth(kChained, widest(headers[kChained], {"Yes", "No"}));
        setColumnWidth(kFifoAddress, widest(headers[kFifoAddress], {"0x00000000"}));
    }
    // UpdateQueueItem skips the entries of a collapsed queue, so they are filled here once the row
    // opens. Clearing reported_ makes the expansion an update of its own, which may report one
    // failure again.
    QObject::connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* row) {
        if (!row->parent()) {
            reported_ = false;
            UpdateQueueItem(row);
        }
    });
}

// Null means no chip or no history, and callers must test for it. The list belongs to the chip's
// history, so the pointer must not outlive that.
const std::vector<CQueueHistory*>* CQueueStatusTree::Queues() const
{
    if (!chip_ || !chip_->queues)
        return nullptr;
    return kind_ == Tree::kSdram  ? &chip_->queues->sdram
           : kind_ == Tree::kSram ? &chip_->queues->sram
                                  : &chip_->queues->fbi;
}

// The pointer travels through the item data as void*, so this cast must match the one in SetChip.
// Entry rows store no queue and give null; TargetAt therefore asks their parent.
CQueueHistory* CQueueStatusTree::QueueOf(QTreeWidgetItem* row)
{
    return row ? static_cast<CQueueHistory*>(row->data(kQueue, kRowQueue).value<void*>()) : nullptr;
}

int CQueueStatusTree::ImageOf(QTreeWidgetItem* row)
{
    return row->data(kQueue, kRowImage).toInt();
}

// Icon and number are written together, because ImageOf reads the number and cannot tell the kind
// from a drawn icon.
void CQueueStatusTree::SetImage(QTreeWidgetItem* row, int image)
{
    row->setIcon(kQueue, RowIcon(image));
    row->setData(kQueue, kRowImage, image);
}

// A null chip only replaces the pointer; callers that pass null clear the rows themselves first.
void CQueueStatusTree::SetChip(const CQueueStatusChip* chip)
{
    chip_ = chip;
    const std::vector<CQueueHistory*>* queues = Queues();
    if (!queues)
        return;
    // Starting from the present width means that a change of chip can widen this column but never
    // narrow it.
    int thread_width = columnWidth(kThread);
    if (chip->thread_name)
        for (int e = 0; e < 6; ++e)
            for (int c = 0; c < 4; ++c)
                thread_width = std::max(thread_width, TextWidth(this, chip->thread_name(e, c)));
    setColumnWidth(kThread, thread_width);
    // Every chip has the same queues: rows made once are reused.
    const bool reuse = topLevelItemCount() == static_cast<int>(queues->size());
    // The mark must go before clear() deletes the rows, or marked_ would point at a deleted row
    // and the next ClearEntryMark would write to it.
    if (!reuse) {
        ClearEntryMark();
        clear();
    }
    int name_width = 0;
    for (size_t i = 0; i < queues->size(); ++i) {
        CQueueHistory* q = (*queues)[i];
        QTreeWidgetItem* row = reuse ? topLevelItem(static_cast<int>(i)) : new QTreeWidgetItem(this);
        row->setText(kQueue, QString::fromStdString(q->display_name));
        row->setData(kQueue, kRowKind, 1);
        // A reused row still holds the former chip's queue, so this must be replaced before
        // UpdateQueueItem reads it back through QueueOf.
        row->setData(kQueue, kRowQueue, QVariant::fromValue(static_cast<void*>(q)));
        ShowBreakpointIcon(q, row);
        UpdateQueueItem(row);
        name_width =
            std::max(name_width, fontMetrics().horizontalAdvance(QString::fromStdString(q->display_name)));
    }
    // Reused rows leave the width alone, which keeps a width the user dragged. For new rows, a
    // 90-pixel name with an indentation of 20 needs 90 + 20 + 13 + 24 = 147 pixels, and 155 in the
    // kQzbi tree.
    if (!reuse)
        setColumnWidth(kQueue, std::max(columnWidth(kQueue), name_width + indentation() + iconSize().width() +
                                                                 24 + (kind_ == Tree::kQzbi ? 8 : 0)));
}

void CQueueStatusTree::SetCycle(int cycle)
{
    cycle_ = cycle;
    // Reset once for the whole pass and not per queue, so failures in several queues still give a
    // single message.
    reported_ = false;
    for (int i = 0; i < topLevelItemCount(); ++i)
        UpdateQueueItem(topLevelItem(i));
}

// The parent owns the new row. data is the row kind, 0 for an entry or -1 for the placeholder.
QTreeWidgetItem* CQueueStatusTree::AddRow(QTreeWidgetItem* parent, int data)
{
    auto* row = new QTreeWidgetItem(parent);
    row->setData(kQueue, kRowKind, data);
    SetImage(row, kBlank);
    return row;
}

// Turns a row into the placeholder. The kind -1 makes TargetAt return neither a queue nor an entry
// for it, and a mark is dropped because the row no longer stands for an entry.
void CQueueStatusTree::ClearEntryRow(QTreeWidgetItem* row)
{
    if (row == marked_)
        ClearEntryMark();
    row->setData(kQueue, kRowKind, -1);
    row->setText(kQueue, kEmptyText);
    for (int c = 1; c < columnCount(); ++c)
        row->setText(c, QString());
}

// Brings one queue row to cycle_: first the count, then, if the row is open, its children.
// Existing child rows are rewritten in place, and rows are added or removed only for the
// difference that PlanRows works out.
void CQueueStatusTree::UpdateQueueItem(QTreeWidgetItem* row)
{
    CQueueHistory* q = QueueOf(row);
    if (!q)
        return;
    int n = 0;
    // At cycle 0, or without a history, the queue is not asked and the count stays 0. The lock is
    // held for GetSample alone.
    if (cycle_ != 0 && chip_ && chip_->queues) {
        std::lock_guard<std::mutex> hold(chip_->queues->Lock());
        n = q->GetSample(cycle_);
    }
    row->setText(kEntries, QString::number(n));
    if (!row->isExpanded()) {
        // A row that can be expanded; its rows wait until it is.
        if (row->childCount() == 0)
            ClearEntryRow(AddRow(row, -1));
        // Children from an earlier cycle may remain under a collapsed row; the itemExpanded
        // handler refreshes them before they are used.
        return;
    }
    const RowPlan plan = PlanRows(row->childCount(), n);
    if (plan.placeholder) {
        if (row->childCount() == 0)
            AddRow(row, -1);
        ClearEntryRow(row->child(0));
    } else {
        for (int i = 0; i < plan.update; ++i) {
            // The first child may have been the placeholder, so its kind is set back to entry;
            // without this TargetAt would not recognise it.
            row->child(i)->setData(kQueue, kRowKind, 0);
            ShowEntry(row->child(i), *q, i);
        }
        // New rows continue the numbering: with plan.update 3 and plan.add 2 they show entries 3
        // and 4.
        for (int i = 0; i < plan.add; ++i)
            ShowEntry(AddRow(row, 0), *q, plan.update + i);
    }
    // A negative remove_from means that nothing goes. Trimming from the end keeps the index of
    // each remaining row, which TargetAt uses as the entry number: with 5 children and remove_from
    // 3, rows 4 and 3 are deleted.
    if (plan.remove_from >= 0)
        while (row->childCount() > plan.remove_from) {
            QTreeWidgetItem* gone = row->child(row->childCount() - 1);
            if (gone == marked_)
                marked_ = nullptr;
            // Deleting an item also detaches it from its parent, so childCount() falls and the
            // loop ends.
            delete gone;
        }
}

// Decodes one entry at cycle_ and writes its cells; when decoding fails it returns before any cell
// is written.
void CQueueStatusTree::ShowEntry(QTreeWidgetItem* row, CQueueHistory& queue, int entry)
{
    uint32_t fields[IHistoryStates::kDecomposedWords];
    int pc = 0, issue = 0;
    std::string error;
    if (!queue.DecomposeEntry(cycle_, entry, fields, pc, issue, error)) {
        // One box per update, however many entries fail.
        if (!reported_ && report)
            report(error);
        reported_ = true;
        return;
    }
    // Without a chip the formatter receives an empty function in place of the thread names.
    const EntryCells cells = FormatEntry(kind_, queue.GetEntryText(entry), fields, pc, issue,
                                         chip_ ? chip_->thread_name : nullptr);
    // The loop stops at the shorter of the texts and the tree's columns. kEntries is skipped
    // because that column carries the count on the queue row.
    for (size_t c = 0; c < cells.text.size() && static_cast<int>(c) < columnCount(); ++c)
        if (c != kEntries)
            row->setText(static_cast<int>(c), QString::fromStdString(cells.text[c]));
}

// The enabled flag counts only while has_breakpoint is set, since removing a breakpoint clears
// has_breakpoint and leaves the settings behind.
void CQueueStatusTree::ShowBreakpointIcon(CQueueHistory* queue, QTreeWidgetItem* row)
{
    SetImage(row, !queue->has_breakpoint      ? kBlank
                  : queue->breakpoint.enabled ? kBreakpoint
                                              : kDisabledBreakpoint);
}

void CQueueStatusTree::ShowAllBreakpointIcons()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (CQueueHistory* q = QueueOf(topLevelItem(i)))
            ShowBreakpointIcon(q, topLevelItem(i));
}

// At most one row is marked in a tree, so the former mark is blanked first. The row must not be
// null.
void CQueueStatusTree::MarkEntry(QTreeWidgetItem* row)
{
    ClearEntryMark();
    marked_ = row;
    SetImage(row, kMarked);
}

// Writes to the marked row, so it must run while that row still exists.
void CQueueStatusTree::ClearEntryMark()
{
    if (marked_)
        SetImage(marked_, kBlank);
    marked_ = nullptr;
}

// Depth and stored kind must agree, so a placeholder or a null row gives a target with neither
// flag set. The entry number is the row's position under its queue, as UpdateQueueItem fills
// children in entry order: the third child is entry 2.
QueueStatusTarget CQueueStatusTree::TargetAt(QTreeWidgetItem* row)
{
    QueueStatusTarget t;
    t.tree = this;
    t.row = row;
    if (!row)
        return t;
    const int kind = row->data(kQueue, kRowKind).toInt();
    if (!row->parent() && kind == 1) {
        t.is_queue = true;
        t.queue = QueueOf(row);
    } else if (row->parent() && kind == 0) {
        t.is_entry = true;
        t.queue = QueueOf(row->parent());
        t.entry = row->parent()->indexOfChild(row);
    }
    return t;
}

void CQueueStatusTree::mousePressEvent(QMouseEvent* event)
{
    // The target is stored before the base class handles the press, so it is ready when the
    // context menu event follows. A press outside the rows passes a null item and replaces the
    // older target with an empty one.
    if (event->button() == Qt::RightButton && on_target)
        on_target(TargetAt(itemAt(event->position().toPoint())));
    QTreeWidget::mousePressEvent(event);
}

void CQueueStatusTree::contextMenuEvent(QContextMenuEvent* event)
{
    if (on_context_menu)
        on_context_menu(event->globalPos());
}

// ---- CQueueStatusCtrlBar -----------------------------------------------------------

CQueueStatusCtrlBar::CQueueStatusCtrlBar(QWidget* parent) : QDockWidget("Queue Status", parent)
{
    setObjectName("58887");
    // The panel comes first because the trees and controls below are created as its children.
    panel_ = new CRunStatePanel(this);
    report = [](const std::string& m) { AskUser(m, Buttons::Ok, BoxIcon::Warning); };
    const queue_status::Tree kinds[3] = {queue_status::Tree::kSdram, queue_status::Tree::kSram,
                                         queue_status::Tree::kQzbi};
    for (size_t i = 0; i < 3; ++i) {
        trees_[i] = new CQueueStatusTree(kinds[i], panel_);
        trees_[i]->on_target = [this](const QueueStatusTarget& t) { SetContextTarget(t); };
        // Looks up the window's report when called, so a handler set later reaches the trees as
        // well.
        trees_[i]->report = [this](const std::string& m) {
            if (report)
                report(m);
        };
        trees_[i]->on_context_menu = [this](const QPoint& global) {
            QMenu* menu = MakeContextMenu();
            if (!menu->isEmpty())
                menu->exec(global);
            // exec() returns only after the menu has closed, so the menu can be deleted here; an
            // empty one is deleted without being shown.
            delete menu;
        };
    }
    chip_box_ = new QComboBox(panel_);
    chip_box_->setObjectName(QString::number(kChipBox));
    chip_box_->setFixedWidth(100);
    const char* names[3] = {"Sdram", "Sram", "ZE Rav Interface"};
    const int ids[3] = {kShowSdram, kShowSram, kShowQzbi};
    int row_height = 0;
    for (int k = 0; k < 3; ++k) {
        auto* box = new QCheckBox(names[k], panel_);
        box->setObjectName(QString::number(ids[k]));
        const QFontMetrics fm(box->font());
        // A label 40 pixels wide in a font 15 high gives a box of 66 by 23.
        box->setFixedSize(fm.horizontalAdvance(box->text()) + 14 + 12, fm.height() + 4 + 4);
        row_height = box->height();
        box->setChecked(true);
        // clicked comes only from the user and not from setChecked, so SetShow can set the box
        // without calling itself again.
        QObject::connect(box, &QCheckBox::clicked, this, [this, k](bool on) { SetShow(k, on); });
        show_boxes_[static_cast<size_t>(k)] = box;
    }
    left_ = new QToolButton(panel_);
    left_->setObjectName(QString::number(kLeftArrow));
    left_->setArrowType(Qt::LeftArrow);
    right_ = new QToolButton(panel_);
    right_->setObjectName(QString::number(kRightArrow));
    right_->setArrowType(Qt::RightArrow);
    for (QToolButton* b : {left_, right_})
        b->setFixedSize(row_height, row_height);
    cycle_text_ = new QLabel("0", panel_);
    cycle_text_->setAlignment(Qt::AlignCenter);
    cycle_text_->setFrameShape(QFrame::Box);
    // Room for eight digits is fixed in advance, so the right arrow does not move as the cycle
    // grows.
    cycle_text_->setFixedSize(cycle_text_->fontMetrics().horizontalAdvance("00000000") + 4 + 4, row_height);
    // The order is the order from left to right, and the panel takes the row's height from the
    // first control.
    panel_->SetControls(
        {chip_box_, show_boxes_[0], show_boxes_[1], show_boxes_[2], left_, cycle_text_, right_});
    // This order must match the indexes of shown_, which the panel uses to hide trees.
    panel_->SetTrees({trees_[0], trees_[1], trees_[2]});
    setWidget(panel_);
    left_->setEnabled(false);
    right_->setEnabled(false);
    QObject::connect(left_, &QToolButton::clicked, this, [this] {
        if (step_back)
            step_back();
    });
    QObject::connect(right_, &QToolButton::clicked, this, [this] {
        if (step_forward)
            step_forward();
    });
    // activated fires only on the user's choice, even when the same item is picked again, hence
    // the comparison. With on_chip_chosen set, the change of selection is left to that handler.
    QObject::connect(chip_box_, &QComboBox::activated, this, [this](int index) {
        auto* chip = static_cast<CChip*>(chip_box_->itemData(index).value<void*>());
        if (chip == SelectedChip())
            return;
        if (on_chip_chosen)
            on_chip_chosen(chip);
        else
            SelectChipFromPeer(chip);
    });
}

void CQueueStatusCtrlBar::LoadSettings(const CSettingsStore& store)
{
    // The names follow the index order of trees_ and shown_, and SaveSettings must write the same
    // keys.
    const char* names[3] = {"ShowSdram", "ShowSram", "ShowQzbi"};
    for (size_t k = 0; k < 3; ++k) {
        shown_[k] = StoredSwitch(store.GetString(kSection, names[k]), true);
        show_boxes_[k]->setChecked(shown_[k]);
    }
    panel_->SetShown(shown_);
}

void CQueueStatusCtrlBar::SaveSettings(CSettingsStore& store) const
{
    store.SetString(kSection, "ShowSdram", shown_[0] ? "1" : "0");
    store.SetString(kSection, "ShowSram", shown_[1] ? "1" : "0");
    store.SetString(kSection, "ShowQzbi", shown_[2] ? "1" : "0");
}

// Also serves callers other than the check box, so it sets the box to keep it in step with shown_.
// The index must be 0 to 2.
void CQueueStatusCtrlBar::SetShow(int tree, bool on)
{
    shown_[static_cast<size_t>(tree)] = on;
    show_boxes_[static_cast<size_t>(tree)]->setChecked(on);
    panel_->SetShown(shown_);
}

// The result points into chips_ and is valid only until SetProject replaces the list.
const CQueueStatusChip* CQueueStatusCtrlBar::Selected() const
{
    return selected_ >= 0 && selected_ < static_cast<int>(chips_.size())
               ? &chips_[static_cast<size_t>(selected_)]
               : nullptr;
}

CChip* CQueueStatusCtrlBar::SelectedChip() const
{
    return Selected() ? Selected()->chip : nullptr;
}

void CQueueStatusCtrlBar::SetProject(std::vector<CQueueStatusChip> chips)
{
    // The trees point into the old list until a chip is chosen again.
    for (CQueueStatusTree* t : trees_) {
        t->ClearEntryMark();
        t->clear();
        t->SetChip(nullptr);
    }
    // Its row pointer refers to a row that clear() has just deleted.
    target_ = {};
    selected_ = -1;
    chips_ = std::move(chips);
    // The box stays empty until OnDebugStart fills it from chips_.
    chip_box_->clear();
}

void CQueueStatusCtrlBar::ClearChip()
{
    SelectChip(nullptr);
    EnableCycleButtons(false);
    update();
}

// A null or unlisted chip gives index -1, which deselects. The result tells whether the selection
// changed.
bool CQueueStatusCtrlBar::SelectChip(CChip* chip)
{
    int index = -1;
    for (size_t i = 0; i < chips_.size() && chip; ++i)
        if (chips_[i].chip == chip) {
            index = static_cast<int>(i);
            break;
        }
    return SelectIndex(index);
}

bool CQueueStatusCtrlBar::SelectIndex(int index)
{
    if (index == selected_)
        return false;
    // Must run before selected_ changes, because the markers to clear are those of the former
    // chip.
    ClearQueueMarkers();
    selected_ = index;
    target_ = {};
    for (CQueueStatusTree* t : trees_) {
        if (const CQueueStatusChip* c = Selected()) {
            t->SetChip(c);
        } else {
            t->ClearEntryMark();
            t->clear();
            t->SetChip(nullptr);
        }
    }
    return true;
}

void CQueueStatusCtrlBar::SelectChipFromPeer(CChip* chip)
{
    if (!SelectChip(chip))
        return;
    // Box items are added in the order of chips_, so both share one index, and -1 leaves the box
    // without a choice.
    chip_box_->setCurrentIndex(selected_);
    update();
}

void CQueueStatusCtrlBar::OnDebugStart()
{
    chip_box_->clear();
    for (const CQueueStatusChip& c : chips_)
        chip_box_->addItem(QString::fromStdString(c.name), QVariant::fromValue(static_cast<void*>(c.chip)));
    // A chip selected before the start is kept; otherwise the first one is taken.
    if (Selected()) {
        chip_box_->setCurrentIndex(selected_);
    } else if (!chips_.empty()) {
        chip_box_->setCurrentIndex(0);
        SelectIndex(0);
    }
    panel_->Relayout();
    EnableCycleButtons(true);
    // SetChip draws these icons only when the selection changes, so a kept chip needs them read
    // again.
    for (CQueueStatusTree* t : trees_)
        t->ShowAllBreakpointIcons();
    update();
}

void CQueueStatusCtrlBar::RefreshStatus()
{
    EnableCycleButtons(true);
    update();
}

// Passing true only permits the buttons: each also needs its query to be set and to return true.
void CQueueStatusCtrlBar::EnableCycleButtons(bool enable)
{
    left_->setEnabled(enable && back_enabled && back_enabled());
    right_->setEnabled(enable && forward_enabled && forward_enabled());
}

void CQueueStatusCtrlBar::SetCycle(int cycle)
{
    cycle_ = cycle;
    cycle_text_->setText(QString::number(cycle));
    // An unset collecting counts as true. When it returns false the label still moves on, but the
    // trees stay at their own earlier cycle.
    if (!collecting || collecting()) {
        for (CQueueStatusTree* t : trees_)
            t->SetCycle(cycle);
        EnableCycleButtons(true);
    }
    // Markers belong to an entry picked at the former cycle, so they go even when the trees do not
    // follow.
    ClearQueueMarkers();
}

void CQueueStatusCtrlBar::SetContextTarget(const QueueStatusTarget& target)
{
    target_ = target;
    // Allows exactly one menu for this press; MakeContextMenu uses it up.
    menu_pending_ = true;
}

void CQueueStatusCtrlBar::ClearQueueMarkers()
{
    const CQueueStatusChip* c = Selected();
    if (!c)
        return;
    if (clear_queue_markers)
        clear_queue_markers(c->chip);
    for (CQueueStatusTree* t : trees_)
        t->ClearEntryMark();
}

QMenu* CQueueStatusCtrlBar::MakeContextMenu()
{
    auto* menu = new QMenu(this);
    // A menu event without a right press before it, such as one from the keyboard, gets an empty
    // menu and not the items of an old target.
    if (!menu_pending_)
        return menu;
    menu_pending_ = false;
    auto add = [&](int id, const char* text, bool enabled, void (CQueueStatusCtrlBar::*run)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::number(id));
        a->setEnabled(enabled);
        // The action fires after this function has returned, so run is captured by value.
        QObject::connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    };
    // An unset is_running counts as stopped, which leaves the item enabled.
    if (target_.is_entry) {
        add(kGoToInstruction, "&Go To Instruction", !(is_running && is_running()),
            &CQueueStatusCtrlBar::GoToInstruction);
        menu->addSeparator();
    } else if (target_.is_queue && target_.queue) {
        const bool has = target_.queue->has_breakpoint;
        add(kInsertRemoveBreakpoint, "&Insert/Remove Breakpoint", true,
            &CQueueStatusCtrlBar::InsertRemoveBreakpoint);
        add(kEnableDisableBreakpoint, "&Enable/Disable Breakpoint", has,
            &CQueueStatusCtrlBar::EnableDisableBreakpoint);
        add(kBreakpointProperties, "&Breakpoint Properties", has, &CQueueStatusCtrlBar::BreakpointProperties);
        menu->addSeparator();
    }
    return menu;
}

void CQueueStatusCtrlBar::GoToInstruction()
{
    const CQueueStatusChip* c = Selected();
    if (!c || !target_.is_entry || !target_.queue || !target_.tree)
        return;
    // The old markers go before the lookup, so a failure does not leave them on another entry;
    // target_ itself is not touched.
    ClearQueueMarkers();
    int engine = 0, context = 0, pc = 0, issue = 0;
    std::string error;
    // Asks at the tree's cycle and not the window's, since the two differ while the trees are not
    // following and the row shows the tree's.
    if (!target_.queue->GetEntrySource(target_.tree->Cycle(), target_.entry, engine, context, pc, issue,
                                       error)) {
        if (report)
            report(error);
        return;
    }
    // The packet names the thread: one the chip lacks has no window.
    if (engine < 0 || engine >= 6 || context < 0 || context >= 4)
        return;
    if (show_instruction)
        show_instruction(c->chip, engine, context, pc);
    target_.tree->MarkEntry(target_.row);
}

void CQueueStatusCtrlBar::EditBreakpoint(CQueueHistory& queue)
{
    // The dialog works on a copy, so cancelling leaves the queue as it was.
    CQueueBreakpointSettings settings = queue.breakpoint;
    bool removed = false;
    if (!edit_breakpoint || !edit_breakpoint(queue, settings, removed))
        return;
    // Only the flag is cleared; the settings remain and are what the dialog starts from next time.
    if (removed)
        queue.has_breakpoint = false;
    else
        queue.SetBreakpoint(settings);
}

void CQueueStatusCtrlBar::InsertRemoveBreakpoint()
{
    CQueueHistory* q = target_.queue;
    if (!target_.is_queue || !q)
        return;
    // An enabled breakpoint is removed, a disabled one is enabled, and a queue without one opens
    // the dialog.
    if (q->has_breakpoint && q->breakpoint.enabled) {
        q->has_breakpoint = false;
    } else if (q->has_breakpoint) {
        CQueueBreakpointSettings s = q->breakpoint;
        s.enabled = true;
        q->SetBreakpoint(s);
    } else {
        EditBreakpoint(*q);
    }
    target_.tree->ShowBreakpointIcon(q, target_.row);
}

void CQueueStatusCtrlBar::EnableDisableBreakpoint()
{
    CQueueHistory* q = target_.queue;
    if (!target_.is_queue || !q || !q->has_breakpoint)
        return;
    CQueueBreakpointSettings s = q->breakpoint;
    s.enabled = !s.enabled;
    q->SetBreakpoint(s);
    target_.tree->ShowBreakpointIcon(q, target_.row);
}

void CQueueStatusCtrlBar::BreakpointProperties()
{
    CQueueHistory* q = target_.queue;
    if (!target_.is_queue || !q || !q->has_breakpoint)
        return;
    // The dialog can change the enabled state or remove the breakpoint, so the icon is drawn again
    // afterwards.
    EditBreakpoint(*q);
    target_.tree->ShowBreakpointIcon(q, target_.row);
}
