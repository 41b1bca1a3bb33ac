/*
 * Routes in-place cell editing through the owner's two callbacks. Both the view's own triggers,
 * through edit(), and the direct call EditCell() ask can_edit before an editor opens. When an edit
 * ends with its text taken, the delegate passes that text to on_edited and leaves the model alone,
 * so the cell changes only if the owner writes it.
 */
#include "gui/shell/controls/column_tree.h"

#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// Hands an ended edit to the tree's owner instead of writing the model.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(CColumnTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        if (line && item && tree_->on_edited)
            tree_->on_edited(item, index.column(), line->text());
    }

private:
    CColumnTree* tree_;
};

}  // namespace

CColumnTree::CColumnTree(QWidget* parent) : QTreeWidget(parent)
{
    // A view does not own its delegate, so the tree is passed as the delegate's parent and deletes
    // it.
    setItemDelegate(new CellDelegate(this));
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

bool CColumnTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    QTreeWidgetItem* item = itemFromIndex(index);
    if (trigger == NoEditTriggers || trigger == CurrentChanged)
        return QTreeWidget::edit(index, trigger, event);
    // Qt keeps the editable flag for the whole item, not for a column, so the owner must be asked
    // about each cell.
    if (!item || !can_edit || !can_edit(item, index.column()))
        return false;
    // The view opens editors only on editable items; every cell the owner
    // allows is one.
    if (!(item->flags() & Qt::ItemIsEditable))
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    return QTreeWidget::edit(index, trigger, event);
}

bool CColumnTree::EditCell(QTreeWidgetItem* item, int column)
{
    if (!item || !can_edit || !can_edit(item, column))
        return false;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    setCurrentItem(item, column);
    editItem(item, column);
    return true;
}
