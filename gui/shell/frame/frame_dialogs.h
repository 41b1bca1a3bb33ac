// The frame's and the application's small dialogs: the tip of the day,
// the toolbars dialog and the Customize sheet with its Commands and
// Toolbars pages.
#pragma once

#include "gui/shell/controls/property_sheet.h"

#include <QDialog>

#include <vector>

class CMainFrame;
class CTipOfTheDay;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

class CTipDlg : public QDialog {
public:
    // Shows the tip the object names as current; the object gets the tip
    // shown last and the start-up choice back.
    CTipDlg(CTipOfTheDay& tips, QWidget* parent = nullptr);
    void OnNextTip();
    QLabel* TipText() const { return text_; }
    QCheckBox* ShowAtStartup() const { return startup_; }
    void done(int result) override;

private:
    CTipOfTheDay& tips_;
    QLabel* text_;
    QCheckBox* startup_;
};

// "Toolbars": which toolbars show; "Customize..." ends it with kCustomize.
class CToolbarsDlg : public QDialog {
public:
    static constexpr int kCustomize = 43099;
    explicit CToolbarsDlg(CMainFrame& frame);
    QListWidget* List() const { return list_; }

private:
    QListWidget* list_;
};

// The Commands page: the buttons of each category, put on (or taken off)
// a toolbar as dragging them does.
class CCustomizeCommandsPage : public CPropertyPage {
public:
    explicit CCustomizeCommandsPage(CMainFrame& frame);
    // The categories in order, each with its command ids.
    struct Category {
        const char* name;
        std::vector<int> commands;
    };
    static std::vector<Category> Categories(bool compiler_installed);
    QListWidget* CategoryList() const { return categories_; }
    QListWidget* Buttons() const { return buttons_; }
    QComboBox* ToolBarChoice() const { return toolbar_; }
    void AddToToolBar();
    void RemoveFromToolBar();

private:
    void ShowCategory(int index);
    CMainFrame& frame_;
    std::vector<Category> list_;
    QListWidget* categories_;
    QListWidget* buttons_;
    QComboBox* toolbar_;
};

class CCustomizeToolbarsPage : public CPropertyPage {
public:
    explicit CCustomizeToolbarsPage(CMainFrame& frame);
    QListWidget* List() const { return list_; }

private:
    QListWidget* list_;
};

class CCustomizeSheet : public CPropertySheet {
public:
    explicit CCustomizeSheet(CMainFrame& frame);
    CCustomizeCommandsPage* Commands() const { return commands_; }
    CCustomizeToolbarsPage* ToolBars() const { return toolbars_; }

private:
    CCustomizeCommandsPage* commands_;
    CCustomizeToolbarsPage* toolbars_;
};
