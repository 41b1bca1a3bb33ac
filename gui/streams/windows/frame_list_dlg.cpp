/*
 * Shows a stream's frames as numbered rows in a dialog that can create, edit, delete and reorder
 * them. Each row carries the address of its frame, and the row order is the order the stream will
 * get. Frames made here are held by the dialog, and adding, deleting or moving rows touches the
 * list alone until OK passes through `done()` to `Accept()`, which gives the stream its name and
 * packets and saves it. One flag tracks a list that differs from the stream, another a stream
 * still to be saved.
 */
#include "gui/streams/windows/frame_list_dlg.h"

#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/tree_ctrl.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column 0 of a row holds the frame's address under this role, as an integer. The row does not own
// the frame, so deleting a row frees no frame.
constexpr int kFrameRole = Qt::UserRole;
// The place the list is laid over.
constexpr int kListWidth = 620, kListHeight = 220;

}  // namespace

CFrameListDlg::CFrameListDlg(CDataStream& stream, FrameList kind, const FrameListIds& ids,
                             const std::vector<ListColumn>& columns, QWidget* parent)
    : QDialog(parent), stream_(stream), kind_(kind)
{
    setObjectName(QString::number(ids.dialog));
    setWindowTitle(ids.caption);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Stream name:", this), 0, 0);
    name_ = MakeEdit(this, ids.name);
    name_->setText(QString::fromStdString(stream_.name));
    grid->addWidget(name_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(ids.list_label, this), 1, 0, 1, 3);

    auto* place = Named(new QWidget(this), ids.placeholder);
    auto* place_layout = new QVBoxLayout(place);
    place_layout->setContentsMargins(0, 0, 0, 0);
    list_ = Named(new CFdskTreeCtrl(place), ids.list);
    list_->setHeaderHidden(false);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumSize(kListWidth, kListHeight);
    SetListColumns(list_, columns, kListWidth);
    // Indexed by list column, the number column included, so `columns` must have at least one
    // entry for `front()` below.
    for (const ListColumn& c : columns)
        alignments_.push_back(c.centred ? Qt::AlignCenter : Qt::AlignLeft);
    // The number column is left-aligned like the payload.
    alignments_.front() = Qt::AlignLeft;
    place_layout->addWidget(list_);
    grid->addWidget(place, 2, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    auto* create = MakeButton(this, ids.create, ids.create_text);
    edit_ = MakeButton(this, ids.edit, ids.edit_text);
    delete_ = MakeButton(this, ids.remove, ids.remove_text);
    up_ = Named(new QToolButton(this), 14196);
    up_->setArrowType(Qt::UpArrow);
    down_ = Named(new QToolButton(this), 14197);
    down_->setArrowType(Qt::DownArrow);
    for (QWidget* w : std::initializer_list<QWidget*>{create, edit_, delete_, up_, down_})
        buttons->addWidget(w);
    buttons->addStretch();
    grid->addLayout(buttons, 3, 0, 1, 3);
    grid->addWidget(MakeOkCancel(this), 4, 0, 1, 3);

    for (const auto& p : stream_.Packets())
        AddFrameRow(p.get());
    QObject::connect(create, &QPushButton::clicked, this, [this] { OnCreate(); });
    QObject::connect(edit_, &QPushButton::clicked, this, [this] { OnEdit(); });
    QObject::connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    QObject::connect(up_, &QToolButton::clicked, this, [this] { Move(-1); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { Move(1); });
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // Nothing is selected yet, so this starts with edit, delete and both arrows disabled.
    UpdateButtons();
}

// Frames made here and never given to the stream go with the dialog.
CFrameListDlg::~CFrameListDlg() = default;

int CFrameListDlg::RowCount() const
{
    return list_->topLevelItemCount();
}

// A row out of range gives null, because `topLevelItem()` does.
CPayload* CFrameListDlg::RowFrame(int row) const
{
    QTreeWidgetItem* item = list_->topLevelItem(row);
    return item ? reinterpret_cast<CPayload*>(item->data(0, kFrameRole).value<quintptr>()) : nullptr;
}

// A row out of range leaves nothing selected.
void CFrameListDlg::SelectRow(int row)
{
    list_->clearSelection();
    if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
        item->setSelected(true);
        list_->setCurrentItem(item);
    }
    UpdateButtons();
}

// A negative `at` appends. The number comes from the row's place once it is in the list; rows
// below an inserted one keep their old numbers until `RenumberRows()`.
QTreeWidgetItem* CFrameListDlg::AddFrameRow(CPayload* frame, int at)
{
    auto* item = new QTreeWidgetItem;
    item->setData(0, kFrameRole, QVariant::fromValue(reinterpret_cast<quintptr>(frame)));
    if (at < 0)
        list_->addTopLevelItem(item);
    else
        list_->insertTopLevelItem(at, item);
    item->setText(0, QString::number(list_->indexOfTopLevelItem(item) + 1));
    UpdateFrameRow(item);
    return item;
}

// Cell i goes to column i + 1, as column 0 is the number. The shorter side ends the loop: with 4
// columns and 5 cells, cells 0 to 2 fill columns 1 to 3.
void CFrameListDlg::UpdateFrameRow(QTreeWidgetItem* item)
{
    const auto* frame = reinterpret_cast<const CPayload*>(item->data(0, kFrameRole).value<quintptr>());
    const std::vector<std::string> cells = FrameRowCells(kind_, *frame);
    for (size_t i = 0; i < cells.size() && i + 1 < alignments_.size(); ++i) {
        item->setText(static_cast<int>(i) + 1, QString::fromStdString(cells[i]));
        item->setTextAlignment(static_cast<int>(i) + 1, alignments_[i + 1]);
    }
}

void CFrameListDlg::RenumberRows()
{
    for (int i = 0; i < RowCount(); ++i)
        list_->topLevelItem(i)->setText(0, QString::number(i + 1));
}

// With three rows, row 0 can only go down and row 2 only up (2 + 1 < 3 fails); a single row can do
// neither.
void CFrameListDlg::UpdateButtons()
{
    QTreeWidgetItem* item = list_->selectedItems().isEmpty() ? nullptr : list_->selectedItems().front();
    const int row = item ? list_->indexOfTopLevelItem(item) : -1;
    const CPayload* frame = row >= 0 ? RowFrame(row) : nullptr;
    // A frame of another kind, read from a file, is listed but not edited.
    edit_->setEnabled(frame && CanEditFrame(kind_, *frame));
    delete_->setEnabled(frame != nullptr);
    up_->setEnabled(row > 0);
    down_->setEnabled(row >= 0 && row + 1 < RowCount());
}

// The row keeps the raw address, which stays valid when the owning pointer moves into `created_`.
void CFrameListDlg::AddNewFrame(std::unique_ptr<CPayload> frame)
{
    AddFrameRow(frame.get());
    created_.push_back(std::move(frame));
    changed_ = true;
}

void CFrameListDlg::OnCreate()
{
    RunCreate();
    // New rows below the selected one can make the down arrow usable without any selection change
    // to signal it.
    UpdateButtons();
}

void CFrameListDlg::OnEdit()
{
    if (list_->selectedItems().isEmpty())
        return;
    QTreeWidgetItem* item = list_->selectedItems().front();
    CPayload* frame = RowFrame(list_->indexOfTopLevelItem(item));
    // When `RunEdit()` returns false, neither the row nor the flags are touched.
    if (!frame || !CanEditFrame(kind_, *frame) || !RunEdit(*frame))
        return;
    UpdateFrameRow(item);
    changed_ = true;
    // The frame is the stream's: its image is made again when next asked for.
    stream_.MarkChanged();
}

// Only the row goes; its frame stays with its owner, the stream or `created_`.
void CFrameListDlg::OnDelete()
{
    if (list_->selectedItems().isEmpty())
        return;
    // Nothing stays selected: a second click deletes nothing unseen.
    delete list_->selectedItems().front();
    list_->clearSelection();
    RenumberRows();
    UpdateButtons();
    changed_ = true;
}

// The row is taken out and a new one inserted at `to`, an index that also fits the shortened list:
// moving A down in A B C leaves B C, and inserting at 1 gives B A C.
void CFrameListDlg::Move(int delta)
{
    if (list_->selectedItems().isEmpty())
        return;
    const int row = list_->indexOfTopLevelItem(list_->selectedItems().front());
    const int to = row + delta;
    if (to < 0 || to >= RowCount())
        return;
    // Read first, since the row holding the address is deleted next.
    CPayload* frame = RowFrame(row);
    delete list_->takeTopLevelItem(row);
    AddFrameRow(frame, to);
    RenumberRows();
    // The row is a new item, so the selection has to be set again for repeated moves.
    SelectRow(to);
    changed_ = true;
}

bool CFrameListDlg::Accept()
{
    const std::string name = EditText(name_);
    if (RowCount() == 0) {
        Warn(IDS_STREAM_NEEDS_A_FRAME);
        return false;
    }
    // A save that failed (or was cancelled) is tried again by the next OK.
    unsaved_ |= name != stream_.name;
    // Set only after the comparison above, which would otherwise never see a new name.
    stream_.name = name;
    if (changed_) {
        std::vector<CPayload*> rows;
        for (int i = 0; i < RowCount(); ++i)
            rows.push_back(RowFrame(i));
        // The stream takes over the new frames that are listed; the others
        // go with the dialog.
        for (auto& p : created_)
            if (std::find(rows.begin(), rows.end(), p.get()) != rows.end() && stream_.Accepts(*p))
                p.release();
        // `release()` left null entries behind; without them `created_` lists just the frames the
        // dialog still owns.
        std::erase(created_, nullptr);
        stream_.SetPackets(rows);
        // Cleared before saving, so that an OK after a failed save repeats the save alone and does
        // not hand the packets over again.
        changed_ = false;
        unsaved_ = true;
    }
    if (unsaved_ && !stream_.Save())
        return false;
    unsaved_ = false;
    return true;
}

// Both OK and Cancel end here. A refused OK returns early and keeps the dialog open; Cancel skips
// `Accept()`.
void CFrameListDlg::done(int result)
{
    if (result == QDialog::Accepted && !Accept())
        return;
    QDialog::done(result);
}
