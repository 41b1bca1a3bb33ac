/*
 * Builds two dialogs in code. The properties box copies what it shows from the file object and the
 * disk once, in its constructor, so it neither follows later changes nor needs the file object
 * afterwards. The name box only collects a text, which GetName returns.
 */
#include "gui/shell/editor/windows/file_props_dlg.h"

#include "gui/shell/core/fdskfile.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <ctime>

namespace {

// A read-only line edit, unlike a plain label, lets a long path be scrolled, selected and copied.
QLineEdit* ReadOnlyField(const std::string& text, QWidget* parent)
{
    auto* field = new QLineEdit(QString::fromStdString(text), parent);
    field->setReadOnly(true);
    field->setMinimumWidth(360);
    return field;
}

}  // namespace

CFilePropertiesDlg::CFilePropertiesDlg(const CFdskFile& file, int title_id, QWidget* parent)
    : QDialog(parent), full_path_(file.GetAbsolutePath()), persisted_(file.GetRelativePath())
{
    setObjectName("233");
    setWindowTitle(QString::fromUtf8(LoadString(title_id)));
    FileStatus status;
    if (GetFileStatus(full_path_, status)) {
        std::time_t t = static_cast<std::time_t>(status.mtime);
        std::tm local{};
        localtime_r(&t, &local);
        // For a four-digit year asctime_r writes 24 characters, a newline and a null, 26 bytes, so
        // 32 hold it. The newline is cut below because the field has a single line.
        char buf[32];
        modified_ = asctime_r(&local, buf) ? buf : "";
        if (!modified_.empty() && modified_.back() == '\n')
            modified_.pop_back();
    } else {
        modified_ = LoadString(IDS_FILE_NOT_FOUND);
    }
    auto* form = new QFormLayout;
    form->addRow("File:", ReadOnlyField(full_path_, this));
    form->addRow("Last modified:", ReadOnlyField(modified_, this));
    form->addRow("Path in project:", ReadOnlyField(persisted_, this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(buttons);
}

CFilterNameDlg::CFilterNameDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("128");
    setWindowTitle(QString::fromUtf8(LoadString(IDS_SAVE_FILTER_TITLE)));
    auto* label = new QLabel("Enter filter name:", this);
    name_ = new QLineEdit(this);
    name_->setObjectName("1176");
    label->setBuddy(name_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    auto* top = new QVBoxLayout(this);
    top->addWidget(label);
    top->addWidget(name_);
    top->addWidget(buttons);
}

// The text comes back as typed, without trimming, and may be empty, since OK does not depend on
// it.
std::string CFilterNameDlg::GetName() const
{
    return name_->text().toStdString();
}
