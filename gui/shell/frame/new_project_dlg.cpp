/*
 * Collects the name, folder, chips and chip type of a new project and hands them over once OK
 * passes the name check. The chip list lives in chips_, and the list widget is only a view of it:
 * each change goes to chips_ first, then ShowChips refills the widget and sets the buttons. In the
 * other direction, a row picked in the widget is passed to chips_.Select, so that Delete and
 * Rename know their chip. The getters' values are set in accept alone, so they mean nothing after
 * Cancel.
 */
#include "gui/shell/frame/new_project_dlg.h"

#include "gui/shell/controls/browse_dir_edit.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <climits>
#include <unistd.h>

namespace {

std::string WorkingFolder()
{
    // getcwd returns null when the path does not fit or cannot be read; the location then starts
    // out empty.
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace

CNewProjectDlg::CNewProjectDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("120");
    setWindowTitle("New Project");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_edit_ = new QLineEdit(this);
    name_edit_->setObjectName("1091");
    form->addRow("Project name:", name_edit_);
    location_edit_ = new CBrowseDirEdit(LoadString(IDS_CHOOSE_PROJECT_DIR), this);
    location_edit_->setObjectName("1095");
    location_edit_->SetText(WorkingFolder());
    form->addRow("Location:", location_edit_);
    layout->addLayout(form);

    auto* chips = new QGroupBox("Specify the chips to be in the project", this);
    auto* grid = new QGridLayout(chips);
    list_ = new QListWidget(chips);
    list_->setObjectName("2184");
    grid->addWidget(list_, 0, 0, 4, 1);
    add_ = new QPushButton("Add", chips);
    add_->setObjectName("2185");
    delete_ = new QPushButton("Delete", chips);
    delete_->setObjectName("2186");
    rename_ = new QPushButton("Rename", chips);
    rename_->setObjectName("2187");
    grid->addWidget(add_, 0, 1);
    grid->addWidget(delete_, 1, 1);
    grid->addWidget(rename_, 2, 1);
    hint_ = new QLabel("To add chips to the configuration you must give a name to the first chip.", chips);
    hint_->setObjectName("1219");
    hint_->setWordWrap(true);
    grid->addWidget(hint_, 4, 0, 1, 2);
    layout->addWidget(chips);

    auto* type = new QGroupBox("Specify chip type", this);
    auto* type_layout = new QVBoxLayout(type);
    const char* texts[] = {"QNV7700  -  1K microstore", "QNV7700  -  2K microstore", "QNV7700  -  Brellin"};
    const char* ids[] = {"14163", "14164", "14227"};
    // The position in types_ is the choice number that accept reads back, so texts and ids need
    // one entry for each button, in the same order.
    for (size_t i = 0; i < types_.size(); ++i) {
        types_[i] = new QRadioButton(texts[i], type);
        types_[i]->setObjectName(ids[i]);
        type_layout->addWidget(types_[i]);
    }
    types_[0]->setChecked(true);
    // The later revision is offered only with its definitions installed.
    types_[2]->setVisible(AppFlags().later_revision_defs);
    layout->addWidget(type);

    layout->addWidget(MakeOkCancel(this));

    // The location follows the name as it is typed, without outer blanks: " Demo " sets the suffix
    // "Demo".
    connect(name_edit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { location_edit_->SetSuffix(text.trimmed().toStdString()); });
    connect(add_, &QPushButton::clicked, this, &CNewProjectDlg::OnAdd);
    connect(delete_, &QPushButton::clicked, this, &CNewProjectDlg::OnDelete);
    connect(rename_, &QPushButton::clicked, this, &CNewProjectDlg::OnRename);
    // OnRename takes its row from chips_, not from the signal, so the clicked item is not needed.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnRename(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { chips_.Select(row); });
    ShowChips();
}

void CNewProjectDlg::ShowChips()
{
    {
        // Clearing and refilling the list would emit currentRowChanged, and the connected handler
        // would overwrite the selection in chips_ before setCurrentRow reads it below.
        QSignalBlocker quiet(list_);
        list_->clear();
        for (const std::string& item : chips_.Items())
            list_->addItem(QString::fromStdString(item));
        list_->setCurrentRow(chips_.Selected());
    }
    UpdateChipControls();
}

void CNewProjectDlg::UpdateChipControls()
{
    CNewProjectChips::Controls state = chips_.ControlState();
    add_->setEnabled(state.add_enabled);
    delete_->setEnabled(state.delete_enabled);
    hint_->setVisible(state.hint_shown);
}

void CNewProjectDlg::OnAdd()
{
    // A new chip has no row of its own, so -1 is passed where a rename passes the row to leave
    // out.
    CChipNameDlg dlg("", chips_.NamesExcept(-1), false, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    chips_.Add(dlg.GetChipName());
    ShowChips();
}

void CNewProjectDlg::OnRename()
{
    int index = chips_.Selected();
    // A negative index means that no chip is selected, which a click on Rename can meet because
    // that button is not disabled here.
    if (index < 0)
        return;
    // The chip's own present name is left out of the names handed over, so that it does not count
    // as taken by another chip.
    CChipNameDlg dlg(chips_.NameOf(index), chips_.NamesExcept(index), chips_.Count() == 1, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    chips_.Rename(index, dlg.GetChipName());
    ShowChips();
}

void CNewProjectDlg::OnDelete()
{
    chips_.DeleteSelected();
    ShowChips();
}

void CNewProjectDlg::accept()
{
    std::string name = name_edit_->text().toStdString();
    // An empty string means that the name is accepted. Otherwise the text is shown and the dialog
    // stays open with its entries kept, because QDialog::accept is not reached.
    std::string refusal = CheckProjectName(name);
    if (!refusal.empty()) {
        AskUser(refusal, Buttons::Ok, BoxIcon::Warning);
        name_edit_->setFocus();
        return;
    }
    name_ = name;
    location_ = location_edit_->Text();
    chip_names_ = chips_.Result();
    int choice = 0;
    // Radio buttons with one parent exclude each other, so at most one is checked; with the second
    // one checked, choice is 1.
    for (size_t i = 0; i < types_.size(); ++i)
        if (types_[i]->isChecked())
            choice = static_cast<int>(i);
    chip_type_ = ChipTypeForChoice(choice);
    // Comes last: it ends exec(), after which the caller reads the results stored above.
    QDialog::accept();
}
