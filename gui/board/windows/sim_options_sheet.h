// The Simulation Options sheet: Markers, Colors, Startup, Configuration,
// Foreign Model, History and Bus Simulators, over the copies the debug
// manager's Options command makes; its OK hands them back.
#pragma once

#include "gui/board/config/page_rules.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/debug/session/sim_options.h"
#include "gui/shell/controls/property_sheet.h"

#include <QDialog>

#include <array>
#include <vector>

class CBrowseFileEdit;
class CExecStateColorsPage;
class CForeignModelPage;
class CHistoryOptionsPage;
class CListBoxEditor;
class CPCITransactorConfigPage;
class CProject;
class CScriptFile;
class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

class CSimOptionsSheet : public CPropertySheet {
public:
    CSimOptionsSheet(CProject& project, CSimOptionsCopies& copies, const CConfigContext& context,
                     QWidget* parent = nullptr);
    CProject& Project() const { return project_; }
    CSimOptionsCopies& Copies() const { return copies_; }
    const CConfigContext& Context() const { return context_; }

    static int& LastPage();
    void PageActivated(CPropertyPage* page);
    static constexpr int kForeignModelPage = 4;

private:
    CProject& project_;
    CSimOptionsCopies& copies_;
    CConfigContext context_;
};

// "Markers": the current instruction's stage and the stages marked.
class CSimMarkersPage : public CPropertyPage {
public:
    explicit CSimMarkersPage(CSimOptionsSheet& sheet);
    void OnSetActive() override;
    bool OnApply() override;
    std::array<QRadioButton*, 5> stages{};
    std::array<QCheckBox*, 5> marks{};

private:
    void Show();
    CSimOptionsSheet& sheet_;
    CMarkerChoice choice_;
};

// "Startup": who initialises the model and the start-up scripts.
class CSimStartupPage : public CPropertyPage {
public:
    explicit CSimStartupPage(CSimOptionsSheet& sheet);
    void OnSetActive() override;
    bool OnApply() override;
    // Adds a script unless one of that file name (letter case ignored) is
    // listed.
    void AddScript(CScriptFile* script);
    QRadioButton *by_environment, *by_scripts;
    CListBoxEditor* scripts;
    QPushButton* add;

private:
    CSimOptionsSheet& sheet_;
    bool created_ = false;
};

// "Add Startup Scripts": the project's script files to choose from.
class CStartupScriptsDlg : public QDialog {
public:
    CStartupScriptsDlg(CProject& project, QWidget* parent = nullptr);
    const std::vector<CScriptFile*>& Chosen() const { return chosen_; }
    QListWidget* List() const { return list_; }
    void accept() override;

private:
    void FillScriptList(CProject& project);
    QListWidget* list_;
    std::vector<CScriptFile*> chosen_;
};

// "Configuration": the step unit, memory tagging, the PCI unit and the
// core processor with its file.
class CSimConfigPage : public CPropertyPage {
public:
    explicit CSimConfigPage(CSimOptionsSheet& sheet);
    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    int GetStepUnit() const;
    QRadioButton *core_clock, *zerav_clock;
    QCheckBox *tag_sram, *tag_sdram, *tag_flash, *enable_pci, *enable_corvex;
    CBrowseFileEdit* corvex_file;

private:
    void UpdateEnabling();
    bool CheckFile();
    CSimOptionsSheet& sheet_;
    bool created_ = false;
    QWidget* file_label_;
};

// "History": the run-state views' page on a sheet of its own kind.
class CHistoryPage : public CPropertyPage {
public:
    explicit CHistoryPage(CSimOptionsSheet& sheet);
    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    CHistoryOptionsPage* Page() const { return page_; }

private:
    CSimOptionsSheet& sheet_;
    CHistoryOptionsPage* page_ = nullptr;
};

// The sheet over the copies, modal; true for OK.
bool RunSimOptionsSheet(CProject& project, CSimOptionsCopies& copies, const CConfigContext& context,
                        QWidget* parent);
