#include "gui/shell/controls/chip_dialogs.h"

#include "gui/shell/controls/dialog_buttons.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/new_project.h"
#include "gui/shell/project/project.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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
    list_->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    layout->addWidget(list_);
    for (const auto& chip : project.Chips()) {
        chips_.push_back(chip.get());
        list_->addItem(QString::fromStdString(chip->GetName()));
    }
    if (list_->count() > 0) list_->setCurrentRow(0);
    layout->addWidget(MakeOkCancel(this));
}

void CChipDlg::accept()
{
    chosen_.clear();
    if (multiple_) {
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->isSelected()) chosen_.push_back(chips_[static_cast<size_t>(i)]);
    } else if (list_->currentRow() >= 0) {
        chosen_.push_back(chips_[static_cast<size_t>(list_->currentRow())]);
    }
    QDialog::accept();
}

CChipNameDlg::CChipNameDlg(const std::string& name, std::vector<std::string> others, bool only_chip, QWidget* parent)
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
    std::string refusal = ValidateChipName(typed, name_, others_, only_chip_);
    if (!refusal.empty()) {
        AskUser(refusal, Buttons::Ok, BoxIcon::Warning);
        edit_->setFocus();
        return;
    }
    name_ = typed;
    QDialog::accept();
}
