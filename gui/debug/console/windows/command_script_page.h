// The Command Scripts page of the Customize sheet: the ten scripts of the
// project, each a name and its lines, assigned to the ten script commands.
// An assignment takes effect at once; closing the sheet does not undo it.
#pragma once

#include "gui/shell/controls/property_sheet.h"

class CCommandScripts;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class CCommandScriptDlg : public CPropertyPage {
public:
    explicit CCommandScriptDlg(QWidget* parent = nullptr);
    // The table the page edits, before the sheet is shown.
    void SetScripts(CCommandScripts* scripts);

    void OnSelChange();
    void OnAssign();

    QListWidget* List() const { return list_; }
    QPlainTextEdit* ScriptEdit() const { return script_; }
    QLineEdit* NameEdit() const { return name_; }
    QPushButton* AssignButton() const { return assign_; }

private:
    void FillList();

    CCommandScripts* scripts_ = nullptr;
    QListWidget* list_;
    QPlainTextEdit* script_;
    QLineEdit* name_;
    QPushButton* assign_;
};
