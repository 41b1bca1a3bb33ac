/*
 * Builds two dialogs that ask for a template's name, one of them with a file path as well. Both
 * override accept() to take the input over before the dialog closes, so callers read the getters
 * once the dialog was accepted.
 */
#include "gui/board/windows/template_dialogs.h"

#include "gui/board/windows/config_widgets.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/strings.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// The list of existing names is held by reference and read at each accept(), so it must outlive
// the dialog; the project folder is copied.
CSaveTemplateDlg::CSaveTemplateDlg(const std::vector<std::string>& existing, const std::string& project_dir,
                                   QWidget* parent)
    : QDialog(parent), existing_(existing), project_dir_(project_dir)
{
    setObjectName("10032");
    setWindowTitle("Save Template");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Specify a template name:", this));
    name_ = MakeEdit(this, 1654);
    layout->addWidget(name_);
    layout->addWidget(new QLabel("Specify a file path:", this));
    path_ =
        Named(new CBrowseFileEdit("Save Template", LoadString(IDS_TEMPLATE_FILE_FILTER), ".fgt", false, this),
              14183);
    layout->addWidget(path_);
    layout->addWidget(MakeOkCancel(this));
}

// A refused check skips the base class, so the dialog stays open with its input for another try.
void CSaveTemplateDlg::accept()
{
    if (!CheckSaveTemplate(name_->text().toStdString(), path_->Text(), existing_, project_dir_, result_))
        return;
    QDialog::accept();
}

CTemplateNameDlg::CTemplateNameDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("182");
    setWindowTitle("Save Template");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please specify a template name:", this));
    edit_ = MakeEdit(this, 1654);
    layout->addWidget(edit_);
    layout->addWidget(MakeOkCancel(this));
}

// Until OK, name_ stays empty, so a cancelled dialog gives an empty name.
void CTemplateNameDlg::accept()
{
    name_ = edit_->text().toStdString();
    QDialog::accept();
}
