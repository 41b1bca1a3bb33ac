// The Find In Files dialog: the text, the file types, the folder (with
// its "..." chooser), the four switches; the text and folder histories of
// the settings; Find only while there is a text to find.
#pragma once

#include "gui/shell/editor/find_in_files.h"

#include <QDialog>

class CSettingsStore;
class QCheckBox;
class QComboBox;
class QPushButton;

class CFindInFilesDlg : public QDialog {
public:
    // store: where the histories are kept (none: no histories).
    CFindInFilesDlg(QWidget* parent, CSettingsStore* store);

    void SetSettings(const CFindSettings& settings);
    CFindSettings GetSettings() const;

    // The "..." button's work.
    void ChooseFolder();

    QComboBox* FindWhat() const { return find_what_; }
    QComboBox* FileTypes() const { return file_types_; }
    QComboBox* Folder() const { return folder_; }
    QCheckBox* WholeWord() const { return whole_word_; }
    QCheckBox* MatchCase() const { return match_case_; }
    QCheckBox* Subfolders() const { return subfolders_; }
    QCheckBox* Pane2() const { return pane2_; }
    QPushButton* FindButton() const { return find_; }

    // The file-types entries, in their order.
    static const char* const kFileTypes[6];

    // Find: checks the fields (a box says what is missing, and the dialog
    // stays) and enters the text and folder in their histories.
    void accept() override;

private:
    void UpdateFindButton();

    CSettingsStore* store_;
    QComboBox* find_what_;
    QComboBox* file_types_;
    QComboBox* folder_;
    QCheckBox* whole_word_;
    QCheckBox* match_case_;
    QCheckBox* subfolders_;
    QCheckBox* pane2_;
    QPushButton* find_;
};
