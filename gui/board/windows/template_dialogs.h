// The two "Save Template" dialogs: a name with a file path (templates kept
// in template files, whose callers pass the names in use) and a name alone
// (register templates, which accept any name, the empty one too).
#pragma once

#include "gui/board/config/page_rules.h"

#include <QDialog>

#include <string>
#include <vector>

class CBrowseFileEdit;
class QLineEdit;

class CSaveTemplateDlg : public QDialog {
public:
    // existing: the names of the caller's templates (borrowed).
    CSaveTemplateDlg(const std::vector<std::string>& existing, const std::string& project_dir,
                     QWidget* parent = nullptr);
    const std::string& GetName() const { return result_.name; }
    // Absolute, with ".fgt" when it was typed without an extension.
    const std::string& GetPath() const { return result_.path; }
    bool Overwrite() const { return result_.overwrite; }
    QLineEdit* NameEdit() const { return name_; }
    CBrowseFileEdit* PathEdit() const { return path_; }
    void accept() override;

private:
    const std::vector<std::string>& existing_;
    std::string project_dir_;
    QLineEdit* name_;
    CBrowseFileEdit* path_;
    SaveTemplateResult result_;
};

class CTemplateNameDlg : public QDialog {
public:
    explicit CTemplateNameDlg(QWidget* parent = nullptr);
    std::string GetName() const { return name_; }
    QLineEdit* NameEdit() const { return edit_; }
    void accept() override;

private:
    QLineEdit* edit_;
    std::string name_;
};
