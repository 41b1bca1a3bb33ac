/*
 * Builds the tip dialog, the Toolbars dialog and the Customize sheet in code, and applies choices
 * to the frame's live objects instead of collecting them for a later OK. List items carry toolbar
 * or action pointers in their user data, so a handler goes straight from the selected row to the
 * object it changes. The toolbar list is shared by the dialog and the sheet's page, and the
 * Commands page uses the frame's own actions. The frame must therefore outlive these windows.
 */
#include "gui/shell/frame/frame_dialogs.h"

#include "gui/debug/console/windows/command_script_page.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/debug_windows.h"

#include "gui/shell/controls/dialog_buttons.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/tip_file.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/main_frame.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

using namespace cmd;

// ---- tip of the day ----------------------------------------------------------------

CTipDlg::CTipDlg(CTipOfTheDay& tips, QWidget* parent) : QDialog(parent), tips_(tips)
{
    setWindowTitle("Tip of the Day");
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel("Did you know...", this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    heading->setFont(bold);
    layout->addWidget(heading);
    text_ = new QLabel(this);
    text_->setObjectName("tip");
    text_->setWordWrap(true);
    text_->setMinimumSize(320, 80);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text_, 1);
    auto* row = new QHBoxLayout;
    startup_ = new QCheckBox("&Show tips on startup", this);
    startup_->setChecked(tips.show_at_startup);
    row->addWidget(startup_, 1);
    auto* next = new QPushButton("&Next Tip", this);
    next->setObjectName("next");
    auto* close = new QPushButton("&Close", this);
    // Return closes the dialog; the next tip takes a click or its own shortcut.
    close->setDefault(true);
    row->addWidget(next);
    row->addWidget(close);
    layout->addLayout(row);
    connect(next, &QPushButton::clicked, this, &CTipDlg::OnNextTip);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The tip object is asked for a text only when it has some; with an empty list the label keeps
    // the fixed sentence.
    text_->setText(QString::fromStdString(tips.Tips().empty() ? std::string("Tips are not available.")
                                                              : tips.Tip(tips.current)));
}

void CTipDlg::OnNextTip()
{
    // Counts in the caller's object, not in a copy, so the position is still there when the dialog
    // has gone.
    ++tips_.current;
    text_->setText(QString::fromStdString(tips_.Tip(tips_.current)));
}

// Accepting and rejecting a QDialog both end here, so the start-up choice is kept whether the user
// presses Close, Escape or the title bar's button.
void CTipDlg::done(int result)
{
    tips_.show_at_startup = startup_->isChecked();
    QDialog::done(result);
}

// ---- toolbars ----------------------------------------------------------------------

namespace {

// One checkable entry per toolbar; checking shows it.
void FillToolBarList(QListWidget* list, CMainFrame& frame)
{
    for (QToolBar* bar : frame.ToolBars()) {
        auto* item = new QListWidgetItem(bar->windowTitle(), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // isHidden tells whether the bar itself was hidden. isVisible would also be false for a
        // shown bar whose frame is not on the screen yet, and the box would be wrong.
        item->setCheckState(bar->isHidden() ? Qt::Unchecked : Qt::Checked);
        item->setData(Qt::UserRole, QVariant::fromValue<void*>(bar));
    }
    // Connected after the items are filled in, because setting their flags, check state and data
    // also emits itemChanged and would run the handler on half-made items.
    QObject::connect(list, &QListWidget::itemChanged, list, [](QListWidgetItem* item) {
        static_cast<QToolBar*>(item->data(Qt::UserRole).value<void*>())
            ->setVisible(item->checkState() == Qt::Checked);
    });
}

}  // namespace

CToolbarsDlg::CToolbarsDlg(CMainFrame& frame) : QDialog(&frame)
{
    setWindowTitle("Toolbars");
    auto* layout = new QHBoxLayout(this);
    list_ = new QListWidget(this);
    FillToolBarList(list_, frame);
    layout->addWidget(list_, 1);
    auto* buttons = new QVBoxLayout;
    auto* close = new QPushButton("Close", this);
    auto* customize = new QPushButton("&Customize...", this);
    customize->setObjectName("customize");
    buttons->addWidget(close);
    buttons->addWidget(customize);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Ends the dialog with its own result code; the caller compares it and opens the Customize
    // sheet once this dialog has finished.
    connect(customize, &QPushButton::clicked, this, [this] { done(kCustomize); });
}

// ---- Customize ---------------------------------------------------------------------

std::vector<CCustomizeCommandsPage::Category> CCustomizeCommandsPage::Categories(bool compiler)
{
    // The order in these lists is the order of the buttons on the page. Compile is taken out again
    // when no compiler is installed.
    std::vector<int> build{kAssemble, kCompile, kBuild, kRebuild, 32848};
    if (!compiler)
        std::erase(build, kCompile);
    std::vector<int> debug{
        kStartDebugging, kStopDebugging,        kStep, kGo,   kRunToCursor, kStop,         kReset,
        kBreakpoint,     kRemoveAllBreakpoints, 32808, 32938, 32851,        kLoadMicrocode};
    // Both ends are included, so this appends ten ids, 32891 to 32900.
    for (int id = 32891; id <= 32900; ++id)
        debug.push_back(id);
    // An empty command list is a marker: ShowCategory fills such a category with the menu bar's
    // menus. A category that merely has no commands cannot be expressed here.
    return {
        {"File", {kNew, kOpen, kSave, kSaveAll, 57607, kAbout}},
        {"Edit",
         {kCut, kCopy, kPaste, kDelete, 57643, 57644, kFindCombo, kFind, 45041, 32854, kFindInFiles, 45267,
          45300, 45333, 45366, kNextTag, kPrevTag}},
        {"View",
         {kViewOutput, kViewWorkspace, kViewDataWatch, kViewMemoryWatch, kViewHistory, kViewThreadStatus,
          kViewQueueStatus, kViewDeviceStatus, kViewCommandLine, kViewRunControl}},
        {"Build", build},
        {"Debug", debug},
        {LoadString(IDS_MENU_CATEGORY), {}},
    };
}

CCustomizeCommandsPage::CCustomizeCommandsPage(CMainFrame& frame)
    : CPropertyPage(LoadString(IDS_COMMANDS_PAGE)), frame_(frame),
      list_(Categories(AppFlags().compiler_installed))
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Categories:", this), 0, 0);
    grid->addWidget(new QLabel("Buttons:", this), 0, 1);
    categories_ = new QListWidget(this);
    categories_->setObjectName("categories");
    for (const Category& c : list_)
        categories_->addItem(c.name);
    buttons_ = new QListWidget(this);
    buttons_->setObjectName("buttons");
    grid->addWidget(categories_, 1, 0);
    grid->addWidget(buttons_, 1, 1);
    auto* row = new QHBoxLayout;
    toolbar_ = new QComboBox(this);
    // The combo keeps each bar's pointer beside its title, so adding and removing need no lookup
    // by name.
    for (QToolBar* bar : frame.ToolBars())
        toolbar_->addItem(bar->windowTitle(), QVariant::fromValue<void*>(bar));
    auto* add = new QPushButton("Add to Toolbar", this);
    auto* remove = new QPushButton("Remove from Toolbar", this);
    row->addWidget(toolbar_, 1);
    row->addWidget(add);
    row->addWidget(remove);
    grid->addLayout(row, 2, 0, 1, 2);
    grid->addWidget(new QLabel("Select a category, then a button, and put it on a toolbar.", this), 3, 0, 1,
                    2);
    connect(categories_, &QListWidget::currentRowChanged, this, [this](int row) { ShowCategory(row); });
    connect(add, &QPushButton::clicked, this, [this] { AddToToolBar(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveFromToolBar(); });
    // Selecting the first row after the connections are made runs ShowCategory(0), so the page
    // opens with its buttons filled in.
    categories_->setCurrentRow(0);
}

void CCustomizeCommandsPage::ShowCategory(int index)
{
    buttons_->clear();
    // The list reports row -1 when nothing is current; the buttons then stay cleared.
    if (index < 0 || index >= static_cast<int>(list_.size()))
        return;
    if (list_[static_cast<size_t>(index)].commands.empty()) {
        // The menu bar's menus, as drop-down buttons.
        for (QMenu* menu : frame_.Menus()) {
            // The title loses its "&" mnemonic marks for display. The item carries the menu's own
            // action, which a toolbar shows as a drop-down button.
            auto* item = new QListWidgetItem(menu->title().remove('&'), buttons_);
            item->setData(Qt::UserRole, QVariant::fromValue<void*>(menu->menuAction()));
        }
        return;
    }
    for (int id : list_[static_cast<size_t>(index)].commands) {
        // CommandAction makes the action when no menu or toolbar has asked for it yet, so the
        // pointer can be used unchecked.
        QAction* action = frame_.CommandAction(id);
        QString text = action->text().remove('&');
        // An action without text is listed by number, for example "Command 32848" for id 32848.
        auto* item = new QListWidgetItem(text.isEmpty() ? QString("Command %1").arg(id) : text, buttons_);
        item->setData(Qt::UserRole, QVariant::fromValue<void*>(action));
    }
}

void CCustomizeCommandsPage::AddToToolBar()
{
    QListWidgetItem* item = buttons_->currentItem();
    // With no toolbar in the combo the data is empty and the pointer null, which the test below
    // catches together with a missing button choice.
    auto* bar = static_cast<QToolBar*>(toolbar_->currentData().value<void*>());
    if (!item || !bar)
        return;
    auto* action = static_cast<QAction*>(item->data(Qt::UserRole).value<void*>());
    // Qt takes an action that is already on the bar off and appends it again, so without this test
    // a second Add would move the button to the end.
    if (!bar->actions().contains(action))
        bar->addAction(action);
}

void CCustomizeCommandsPage::RemoveFromToolBar()
{
    QListWidgetItem* item = buttons_->currentItem();
    auto* bar = static_cast<QToolBar*>(toolbar_->currentData().value<void*>());
    if (!item || !bar)
        return;
    // Only takes the action off this bar. The frame still owns it, and its menu entry and shortcut
    // go on working; an action that is not on the bar changes nothing.
    bar->removeAction(static_cast<QAction*>(item->data(Qt::UserRole).value<void*>()));
}

CCustomizeToolbarsPage::CCustomizeToolbarsPage(CMainFrame& frame) : CPropertyPage("Toolbars")
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Toolbars:", this));
    list_ = new QListWidget(this);
    FillToolBarList(list_, frame);
    layout->addWidget(list_);
}

CCustomizeSheet::CCustomizeSheet(CMainFrame& frame) : CPropertySheet(LoadString(IDS_CUSTOMIZE), &frame)
{
    commands_ = new CCustomizeCommandsPage(frame);
    toolbars_ = new CCustomizeToolbarsPage(frame);
    AddPage(commands_);
    AddPage(toolbars_);
    // The project's command scripts, run by the Debug menu's ten commands.
    if (CDebugWindows* windows = frame.GetDebugWindows()) {
        // The page is given the address of the console's scripts, so it exists only when the frame
        // has debug windows.
        auto* scripts = new CCommandScriptDlg;
        scripts->SetScripts(&windows->Console().Scripts());
        AddPage(scripts);
    }
    // Changes show on the toolbars at once: there is nothing to apply.
    ApplyButton()->hide();
    CancelButton()->hide();
    OkButton()->setText("Close");
}
