/*
 * Three modal dialogs around a project's chips: picking chips, naming a chip and picking
 * microengines. Each constructor builds the controls and fills them, and accept, run by OK, turns
 * what the controls show into the stored result before it closes the dialog. Cancelling skips
 * accept, so the result stays as it was.
 */
#include "gui/shell/controls/chip_dialogs.h"

#include "gui/debug/chip.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/named_controls.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/new_project.h"
#include "gui/shell/project/project.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

CChipDlg::CChipDlg(bool multiple, CProject& project, QWidget* parent) : QDialog(parent), multiple_(multiple)
{
    setObjectName("143");
    setWindowTitle("Chip");
    auto* layout = new QVBoxLayout(this);
    prompt_ = new QLabel(LoadString(multiple ? IDS_SELECT_CHIPS : IDS_SELECT_CHIP), this);
    prompt_->setObjectName("1349");
    layout->addWidget(prompt_);
    list_ = new QListWidget(this);
    list_->setObjectName("1348");
    list_->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                     : QAbstractItemView::SingleSelection);
    layout->addWidget(list_);
    for (const auto& chip : project.Chips()) {
        // chips_ runs parallel to the list: row i is chips_[i], which accept relies on, so the
        // list must not be sorted or filtered on its own. The pointers are borrowed from the
        // project, which must outlive the dialog's result.
        chips_.push_back(chip.get());
        list_->addItem(QString::fromStdString(chip->GetName()));
    }
    // A row is preselected, so OK without a click already yields the first chip.
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    layout->addWidget(MakeOkCancel(this));
}

void CChipDlg::accept()
{
    chosen_.clear();
    // Multiple choice reads each row's selection, in list order. Single choice reads the current
    // row, which is -1 for an empty list and leaves chosen_ empty.
    if (multiple_) {
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->isSelected())
                chosen_.push_back(chips_[static_cast<size_t>(i)]);
    } else if (list_->currentRow() >= 0) {
        chosen_.push_back(chips_[static_cast<size_t>(list_->currentRow())]);
    }
    QDialog::accept();
}

CChipNameDlg::CChipNameDlg(const std::string& name, std::vector<std::string> others, bool only_chip,
                           QWidget* parent)
    : QDialog(parent), name_(name), others_(std::move(others)), only_chip_(only_chip)
{
    setObjectName("135");
    setWindowTitle("Chip Name");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Enter chip name:", this));
    edit_ = new QLineEdit(QString::fromStdString(name), this);
    edit_->setObjectName("2189");
    row->addWidget(edit_, 1);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel(this));
}

void CChipNameDlg::accept()
{
    std::string typed = edit_->text().toStdString();
    // An empty string means the name is accepted. Otherwise the text is shown and the dialog stays
    // open; name_ changes only on success, so a second try is still checked against the original
    // name.
    std::string refusal = ValidateChipName(typed, name_, others_, only_chip_);
    if (!refusal.empty()) {
        AskUser(refusal, Buttons::Ok, BoxIcon::Warning);
        edit_->setFocus();
        return;
    }
    name_ = typed;
    QDialog::accept();
}

CMicroEngineDlg::CMicroEngineDlg(bool multiple, const CProject& project, QWidget* parent)
    : QDialog(parent), project_(project)
{
    setObjectName("144");
    setWindowTitle("MicroEngine");
    auto* layout = new QVBoxLayout(this);
    prompt_ = MakeLabel(this, 1351, LoadString(multiple ? IDS_SELECT_MICROENGINES : IDS_SELECT_MICROENGINE));
    layout->addWidget(prompt_);
    tree_ = Named(new QTreeWidget(this), 1353);
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                     : QAbstractItemView::SingleSelection);
    layout->addWidget(tree_);
    layout->addWidget(MakeOkCancel(this));
    // Chips are the top-level rows and their engines the children, added in index order, because
    // accept finds both again by position.
    for (CChip* chip : project.ChipPointers()) {
        auto* item = new QTreeWidgetItem(
            tree_, {QString("%1 [%2]").arg(LoadString(IDS_CHIP), QString::fromStdString(chip->GetName()))});
        for (int e = 0; e < CChip::kEngines; ++e)
            new QTreeWidgetItem(item, {QString::fromStdString(chip->GetEngine(e).GetTitle())});
        item->setExpanded(true);
    }
    // The first chip's first engine is made current rather than the chip's own row, so a plain OK
    // picks one engine.
    if (tree_->topLevelItemCount() > 0)
        tree_->setCurrentItem(tree_->topLevelItem(0)->child(0));
}

void CMicroEngineDlg::accept()
{
    // One entry per chip row, in the order the tree was filled. A selected chip row and its
    // selected engines are recorded separately: with engine 2 of the second chip selected,
    // selection[1].engines[2] is true and selection[1].chip_selected stays false.
    std::vector<ChipSelection> selection(static_cast<size_t>(tree_->topLevelItemCount()));
    for (int c = 0; c < tree_->topLevelItemCount(); ++c) {
        QTreeWidgetItem* chip = tree_->topLevelItem(c);
        selection[static_cast<size_t>(c)].chip_selected = chip->isSelected();
        for (int e = 0; e < chip->childCount() && e < CChip::kEngines; ++e)
            selection[static_cast<size_t>(c)].engines[static_cast<size_t>(e)] = chip->child(e)->isSelected();
    }
    // What a selected chip row amounts to is settled in ChosenMicroEngines, not here.
    chosen_ = ChosenMicroEngines(project_, selection);
    QDialog::accept();
}
