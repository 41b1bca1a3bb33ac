// "Build Settings": the sheet whose pages edit a working copy of the
// project's build settings (include folders and revisions, assembler
// targets, C targets, object images). The build manager takes the copy
// over on OK and Apply; Cancel drops it. Each page shows the command line
// the build would use for its current target. The rules the pages follow
// without windows are settings_rules.h's.
#pragma once

#include "gui/shell/controls/property_sheet.h"

#include <array>
#include <string>

class CAssemblerSettings;
class CBuildSettings;
class CCompilerSettings;
class CLinkerSettings;
class CListBoxEditor;
class CListSettings;
class CProject;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CBuildSettingsPage : public CPropertyPage {
public:
    CBuildSettingsPage(const QString& caption, CBuildSettings& settings, int index);
    void OnSetActive() override;

protected:
    // The page shows the copy as it is now.
    virtual void Refresh() = 0;
    std::string ProjectDir() const;
    CProject* Project() const;

    CBuildSettings& settings_;

private:
    int index_;
};

class CBuildSettingsGeneralPage : public CBuildSettingsPage {
public:
    CBuildSettingsGeneralPage(CBuildSettings& settings, int index);
    bool OnKillActive() override;

    CListBoxEditor* AsmIncludes() const { return asm_includes_; }
    CListBoxEditor* CIncludes() const { return c_includes_; }
    QComboBox* MinRevision() const { return min_; }
    QComboBox* MaxRevision() const { return max_; }

protected:
    void Refresh() override;

private:
    void FillRevisions();

    CListBoxEditor* asm_includes_;
    CListBoxEditor* c_includes_;
    CListBoxEditor* lib_includes_;
    QComboBox* min_;
    QComboBox* max_;
    bool filling_ = false;
};

class CBuildSettingsAssemblerPage : public CBuildSettingsPage {
public:
    CBuildSettingsAssemblerPage(CBuildSettings& settings, int index);
    bool OnKillActive() override;
    bool OnApply() override;

    CAssemblerSettings* Current() const { return current_; }
    void OnNew();
    void OnDelete();
    // The defines as typed (the edit lost the focus).
    void TakeDefines();
    QString Parameters() const;

protected:
    void Refresh() override;

private:
    void ShowTarget();
    void ShowParameters();
    bool CheckRootFiles();

    CAssemblerSettings* current_ = nullptr;
    QComboBox* targets_;
    QPushButton* new_;
    QPushButton* delete_;
    QLineEdit* path_;
    QComboBox* root_;
    QCheckBox* optimize_;
    QCheckBox* new_allocator_;
    QLineEdit* defines_;
    QCheckBox* override_;
    QPlainTextEdit* parameters_;
    bool filling_ = false;
};

class CBuildSettingsCompilerPage : public CBuildSettingsPage {
public:
    CBuildSettingsCompilerPage(CBuildSettings& settings, int index);
    bool OnKillActive() override;

    CCompilerSettings* Current() const { return current_; }
    void OnNew();
    void OnDelete();
    void OnChooseSources();
    void TakeDefines();
    // A source entry the user deleted leaves the target.
    void RemoveSourceAt(int index);
    QString Parameters() const;

protected:
    void Refresh() override;

private:
    void ShowTarget();
    void ShowParameters();
    void StoreRadios();

    CCompilerSettings* current_ = nullptr;
    QComboBox* targets_;
    QPushButton* new_;
    QPushButton* delete_;
    QLineEdit* path_;
    CListBoxEditor* sources_;
    QPushButton* choose_;
    QButtonGroup* optimize_;
    QButtonGroup* inlining_;
    QButtonGroup* endian_;
    QSpinBox* warning_;
    QComboBox* region_;
    QCheckBox* debug_info_;
    QLineEdit* defines_;
    QCheckBox* override_;
    QPlainTextEdit* parameters_;
    bool filling_ = false;
};

class CBuildSettingsLinkerPage : public CBuildSettingsPage {
public:
    CBuildSettingsLinkerPage(CBuildSettings& settings, int index);
    bool OnKillActive() override;

    CLinkerSettings* Current() const { return current_; }
    CListBoxEditor* Images() const { return images_; }
    void SelectChip(int index);
    void SelectImage(CLinkerSettings* image);
    QString Parameters() const;

    // The image list's edits (through its in-place editor).
    bool ImageAdded(int index, std::string& name);
    bool ImageRenamed(int index, std::string& name);
    bool ImageDeleting(int index);
    void ImageSelected(int index);

protected:
    void Refresh() override;

private:
    void FillImages();
    void ShowImage();
    void ShowParameters();
    void StoreRows();
    void StoreFill();
    void UpdateRows();
    void StoreSegment(int which);
    CLinkerSettings* ImageAt(int index) const;
    std::string ImagePath(const std::string& name) const;

    int chip_ = -1;
    CLinkerSettings* current_ = nullptr;
    QComboBox* chips_;
    CListBoxEditor* images_;
    std::array<QComboBox*, 6> rows_{};
    std::array<QCheckBox*, 6> engines_{};
    QCheckBox* fill_;
    QRadioButton* fill_default_;
    QRadioButton* fill_custom_;
    QLineEdit* fill_pattern_;
    QCheckBox* c_array_;
    QCheckBox* header_;
    std::array<QLineEdit*, 6> segments_{};
    QPlainTextEdit* parameters_;
    bool filling_ = false;
};

class CBuildSettingsPropSheet : public CPropertySheet {
public:
    // The sheet on the working copy; it opens on the page used last.
    CBuildSettingsPropSheet(CBuildSettings& settings, QWidget* parent = nullptr);

    CBuildSettingsGeneralPage* General() const { return general_; }
    CBuildSettingsAssemblerPage* Assembler() const { return assembler_; }
    CBuildSettingsCompilerPage* Compiler() const { return compiler_; }
    CBuildSettingsLinkerPage* Linker() const { return linker_; }

    // The page active last, for the whole run of the program.
    static int& LastPage();

private:
    CBuildSettingsGeneralPage* general_;
    CBuildSettingsAssemblerPage* assembler_;
    CBuildSettingsCompilerPage* compiler_ = nullptr;
    CBuildSettingsLinkerPage* linker_;
};
