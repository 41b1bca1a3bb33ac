// A tree with columns whose cells may be edited in place: the owner decides
// which cells may be edited and what an ended edit means; the tree itself
// never writes a cell, so an edit the owner refuses leaves the cell as it
// was. An edit begins on a click of the selected cell or with F2; Escape
// ends it without a word to the owner.
#pragma once

#include <QTreeWidget>

#include <functional>

class CColumnTree : public QTreeWidget {
public:
    explicit CColumnTree(QWidget* parent = nullptr);

    // Whether the cell may be edited (none: no cell may).
    std::function<bool(QTreeWidgetItem* item, int column)> can_edit;
    // The user's text of an ended edit; the owner writes the cell when it
    // takes the value.
    std::function<void(QTreeWidgetItem* item, int column, const QString& text)> on_edited;

    // Opens the editor on a cell when it may be edited.
    bool EditCell(QTreeWidgetItem* item, int column);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};
