/*
 * Lets the user pick labels from a sorted list and gather them in a second, editable list. Typing
 * in the search field moves the selection to a label that begins with the text, and the button or
 * a double click copies the selected labels to the right. The left list is filled once, in the
 * constructor, and Result() changes only when the dialog is accepted.
 */
#include "gui/debug/windows/labels_dlg.h"

#include "gui/debug/windows/model/dialog_rules.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/controls/named_controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CBrowseLabelsDlg::CBrowseLabelsDlg(CBuildMgr& build, QWidget* parent)
    : CBrowseLabelsDlg(dlgrules::CollectLabels(build), parent)
{
}

CBrowseLabelsDlg::CBrowseLabelsDlg(const std::vector<std::string>& labels, QWidget* parent) : QDialog(parent)
{
    setObjectName("126");
    setWindowTitle("Go To Labels");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Type in label to find:", this), 0, 0);
    search_ = Named(new QLineEdit(this), 1135);
    grid->addWidget(search_, 1, 0);
    grid->addWidget(new QLabel("Select label(s):", this), 2, 0);
    labels_ = Named(new QListWidget(this), 1132);
    labels_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->addWidget(labels_, 3, 0);
    add_ = Named(new QPushButton("Add ->", this), 1134);
    grid->addWidget(add_, 3, 1, Qt::AlignTop);
    chosen_ = new CListBoxEditor("Labels to go to:", CListBoxEditor::kDeleteButton, this);
    chosen_->List()->setObjectName("1133");
    grid->addWidget(chosen_, 0, 2, 4, 1);
    layout->addLayout(grid);
    layout->addWidget(MakeOkCancel(this));

    // Once each without regard to case, in the order a sorted list box
    // keeps them.
    sorted_ = dlgrules::SortedUnique(labels);
    // Row i of the list widget must stay sorted_[i], because OnSearch uses an index into sorted_
    // as a row number. Sorting or filtering the widget on its own would select the wrong label.
    for (const std::string& l : sorted_)
        labels_->addItem(QString::fromStdString(l));
    QObject::connect(search_, &QLineEdit::textChanged, this, [this] { OnSearch(); });
    QObject::connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
    QObject::connect(labels_, &QListWidget::itemDoubleClicked, this, [this] { OnAdd(); });
}

void CBrowseLabelsDlg::OnSearch()
{
    int found = dlgrules::FindPrefix(sorted_, search_->text().toStdString());
    // Text that matches nothing leaves the earlier selection and scroll position alone.
    if (found < 0)
        return;
    labels_->clearSelection();
    QListWidgetItem* item = labels_->item(found);
    item->setSelected(true);
    labels_->setCurrentItem(item, QItemSelectionModel::Select);
    labels_->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void CBrowseLabelsDlg::OnAdd()
{
    std::vector<std::string> picked;
    for (int i = 0; i < labels_->count(); ++i)
        if (labels_->item(i)->isSelected())
            picked.push_back(labels_->item(i)->text().toStdString());
    if (picked.empty())
        return;
    std::vector<std::string> list;
    for (const QString& t : chosen_->Texts())
        list.push_back(t.toStdString());
    // New labels are expected at the end of the list, after the ones already there. With 2 entries
    // present and a list of 4 afterwards, only indexes 2 and 3 become new entries, so rows the
    // user has edited are not rebuilt.
    const size_t before = list.size();
    dlgrules::AddMissing(list, picked);
    for (size_t i = before; i < list.size(); ++i)
        chosen_->AddEntry(QString::fromStdString(list[i]));
}

void CBrowseLabelsDlg::accept()
{
    // Emptied first, so that accepting the same dialog again does not add to the earlier result.
    result_.clear();
    for (const QString& t : chosen_->Texts())
        result_.push_back(t.toStdString());
    QDialog::accept();
}
