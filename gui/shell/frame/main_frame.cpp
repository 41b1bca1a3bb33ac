/*
 * Runs the main window: it builds menus, toolbars, docks and the document area, and ties the
 * project, build and debug managers to them. Each command id has one action, whose trigger goes
 * through OnCmdMsg to the router and from there to the registered targets. UpdateCommands asks the
 * router for each action's state on a timer, when menus open and after commands, and notices there
 * that debugging began or ended. The Find boxes, F3 and the settings share one list of strings.
 * Posted messages reach their handlers later, through the event loop.
 */
#include "gui/shell/frame/main_frame.h"

#include "gui/board/devsim/windows/status_windows.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/color_table.h"
#include "gui/shell/editor/editor_rules.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/file_view.h"
#include "gui/shell/editor/windows/find_in_files_dlg.h"
#include "gui/shell/editor/windows/info_view.h"
#include "gui/shell/editor/windows/view.h"
#include "gui/shell/frame/child_frame.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/debug_windows.h"
#include "gui/shell/frame/doc_windows.h"
#include "gui/shell/frame/frame_dialogs.h"
#include "gui/shell/frame/output_bar.h"
#include "gui/shell/frame/status_bar.h"
#include "gui/shell/frame/workspace_wnd.h"
#include "gui/shell/project/project.h"
#include "gui/streams/windows/data_streams_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>

#include <cstdio>
#include <filesystem>

using namespace cmd;

// Qt hands out a number no other registered event uses, so customEvent can recognise the frame's
// messages by type alone before it casts.
const QEvent::Type CPostedEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

// Commands that show a check mark.
bool IsCheckable(int id)
{
    // UpdateCommands sets a check mark only on checkable actions, and MakeAction asks here once,
    // when it creates the action. A new command that reports a check must be listed, or its mark
    // does not show.
    switch (id) {
    case kViewWorkspace:
    case kViewOutput:
    case kViewCommandLine:
    case kViewDataWatch:
    case kViewMemoryWatch:
    case kViewThreadStatus:
    case kViewRunControl:
    case kViewHistory:
    case kViewQueueStatus:
    case kViewDeviceStatus:
    case kFindInFiles:
    case kVerboseOutput:
    case kSimulationMode:
    case kHardwareMode:
    case kReportBreakpointHit:
    case kDisplayInstructionAddresses:
    case kHexadecimalData: return true;
    default: return false;
    }
}

// Toolbar buttons that have no menu entry.
const char* ButtonText(int id)
{
    // Other ids get an empty text, which the Commands page of Customize replaces by the command's
    // number.
    switch (id) {
    case kBreakpoint: return "Insert/Remove Breakpoint";
    default: return "";
    }
}

// A Find combo box that loses the focus records its text, or shows the
// most recent string when it was left empty.
class CFindComboFocus : public QObject {
public:
    // The combo box is the parent and would delete the filter too, but the frame's destructor
    // deletes the filters earlier, before the boxes lose the focus.
    CFindComboFocus(CMainFrame* frame, QComboBox* combo) : QObject(combo), frame_(frame), combo_(combo) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            // Copied before the calls below, because AddFindString clears and refills this very
            // box.
            std::string text = combo_->currentText().toStdString();
            if (!text.empty())
                frame_->AddFindString(text);
            else
                combo_->setCurrentIndex(0);
            // Also stores the list when the box was empty, and then reloads the boxes from the
            // settings.
            frame_->SaveFindStrings();
        }
        // The event is passed on, so the box still does its own focus handling.
        return QObject::eventFilter(watched, event);
    }

private:
    CMainFrame* frame_;
    QComboBox* combo_;
};

}  // namespace

CMainFrame::CMainFrame(CCommandRouter& router, CProjectMgr& projects, CBuildMgr& build, IFrameDebug* debug)
    : router_(router), projects_(projects), build_(build), debug_(debug)
{
    setObjectName("207");
    setWindowTitle(QString::fromUtf8(LoadString(IDS_MAIN_TITLE)));
    kept_title_ = windowTitle();
    // This target is a small forwarder that looks up the active child at each call, so the router
    // needs no new target when another document is activated.
    router_.SetTarget(CCommandRouter::kView, &active_document_);
    router_.SetTarget(CCommandRouter::kMainFrame, this);
    router_.SetTarget(CCommandRouter::kDebugMgr, debug_);

    status_ = new CFdskStatusBar(this);
    setStatusBar(status_);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AllowTabbedDocks);
    output_ = new COutputControlBar(this, this);
    addDockWidget(Qt::BottomDockWidgetArea, output_);
    resizeDocks({output_}, {130}, Qt::Vertical);
    workspace_ = new CProjectWorkspaceWnd(this);
    addDockWidget(Qt::RightDockWidgetArea, workspace_);
    resizeDocks({workspace_}, {180}, Qt::Horizontal);
    // The ZE Rav Device Status bar, under the Output window; it says that
    // there is nothing to show until a session with the device simulation
    // begins. Hidden until its View command shows it.
    device_status_ = new CQzBusStatusCtrlBar(nullptr, this);
    device_status_->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::BottomDockWidgetArea, device_status_);
    resizeDocks({device_status_}, {kDeviceStatusBarHeight}, Qt::Vertical);
    device_status_->hide();
    device_status_->ShowDeviceControls(false);
    device_status_->on_options = [this] { OnCmdMsg(kCmdQzBusOptionsButton); };
    device_status_->show_bar = [this](bool show) { device_status_->setVisible(show); };
    // The file view's context menu commands take the frame's routing.
    workspace_->FileView()->route_command = [this](int id) { OnCmdMsg(id); };
    // Reads debug_ when it is called, so a manager set later through SetDebugMgr is the one asked.
    workspace_->FileView()->is_debugging = [this] { return debug_ && debug_->IsDebugging(); };

    // The build's text reaches the Build pane as it is written.
    build_.Output().on_change = [this] { SyncBuildPane(); };
    output_->clear_build = [this] { build_.Output().Clear(); };
    build_.ConnectTools();
    projects_.SetViews(this);

    mdi_ = new QMdiArea(this);
    mdi_->setViewMode(QMdiArea::TabbedView);
    mdi_->setTabsClosable(true);
    mdi_->setDocumentMode(true);
    setCentralWidget(mdi_);

    CreateMenusAndToolBars();

    // Commands' state on idle, as menus and toolbars show it.
    idle_ = new QTimer(this);
    idle_->setInterval(250);
    QObject::connect(idle_, &QTimer::timeout, this, [this] { UpdateCommands(); });
    idle_->start();
    // Has to come after the docks, the document area and the actions are made, since the update
    // handlers read all of them.
    UpdateCommands();

    // These are program-wide pointers; the destructor clears them only while they still name this
    // frame's objects.
    Host().main_frame = this;
    Host().device_status_bar = device_status_;
    Host().status_text = [this](const std::string& text) {
        status_->SetMessageText(text);
        status_->repaint();
    };
    // Installed on the application so that the frame sees a key before the widget it is meant for.
    qApp->installEventFilter(this);
    SetEditorFrame(this);
}

CMainFrame::~CMainFrame()
{
    // Taken off first, so no key event reaches a frame that is partly torn down.
    qApp->removeEventFilter(this);
    // The Find boxes lose the focus as the windows go: nothing may record
    // their text then.
    for (QObject* filter : find_focus_)
        delete filter;
    find_focus_.clear();
    find_combos_.clear();
    // The search was given one of the Output panes to write to. Cancel asks it to stop and Wait
    // holds the destructor until it has, before the pane is destroyed.
    find_worker_.Cancel();
    find_worker_.Wait();
    // The documents go before the frame's other parts.
    for (CChildFrame* child : DocumentWindows()) {
        // Detaching uses the Output window, so it must happen while that window exists and before
        // the document is deleted.
        DetachDocumentTags(child->Document());
        delete child;
    }
    if (EditorFrame() == this)
        SetEditorFrame(nullptr);
    if (Host().main_frame == this) {
        Host().main_frame = nullptr;
        Host().status_text = nullptr;
    }
    if (Host().device_status_bar == device_status_)
        Host().device_status_bar = nullptr;
    // The build output, the project manager and the router are not owned by the frame. What they
    // hold of it is cleared, so that they do not call a destroyed window.
    build_.Output().on_change = nullptr;
    projects_.SetViews(nullptr);
    router_.SetTarget(CCommandRouter::kMainFrame, nullptr);
    router_.SetTarget(CCommandRouter::kView, nullptr);
}

// The pointer and the router's target must change together. Null means no debug manager; if a
// session was shown, the next UpdateCommands sees that debugging is over and leaves debug mode.
void CMainFrame::SetDebugMgr(IFrameDebug* debug)
{
    debug_ = debug;
    router_.SetTarget(CCommandRouter::kDebugMgr, debug);
}

QAction* CMainFrame::MakeAction(int id, const char* text)
{
    // One action per id: menus and toolbars share its state. The text of the first call wins, so a
    // later call with another text gets the existing action unchanged.
    auto it = actions_.find(id);
    if (it != actions_.end())
        return it->second;
    QString full = QString::fromUtf8(text);
    // A tab separates the label from the shortcut: "&Open...\tCtrl+O" gives the label "&Open..."
    // and the shortcut Ctrl+O. Without a tab the whole text is the label.
    int tab = full.indexOf('\t');
    auto* action = new QAction(tab < 0 ? full : full.left(tab), this);
    action->setObjectName(QString::number(id));
    if (tab >= 0)
        action->setShortcut(QKeySequence(full.mid(tab + 1)));
    action->setCheckable(IsCheckable(id));
    QObject::connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
    addAction(action);  // its shortcut works wherever the focus is in the frame
    actions_[id] = action;
    return action;
}

void CMainFrame::CreateMenusAndToolBars()
{
    bool compiler = AppFlags().compiler_installed;
    // Menus are built before toolbars, because their table has the full texts and shortcuts; the
    // toolbars then pick up the same actions.
    for (const CMenuTable& table : MainMenus(compiler)) {
        QMenu* top = menuBar()->addMenu(QString::fromUtf8(table.title));
        menus_.push_back(top);
        QMenu* menu = top;
        for (const CMenuEntry& e : table.entries) {
            // Special ids steer the building: kSubmenu redirects the following entries into a new
            // menu under the top one until kEndSubmenu, and 0 is a separator. Since submenus are
            // added to the top menu, they do not nest.
            if (e.id == kSubmenu) {
                menu = top->addMenu(QString::fromUtf8(e.text));
                QObject::connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
            } else if (e.id == kEndSubmenu) {
                menu = top;
            } else if (e.id == 0) {
                menu->addSeparator();
            } else if (e.id == kRecentFile) {
                // The recent files' entries take this one's place.
                for (int id = kRecentFile; id <= kRecentFile4; ++id)
                    menu->addAction(MakeAction(id, id == kRecentFile ? e.text : ""));
            } else if (e.id == kRecentProject1) {
                // Only the first of these actions gets the table's text. The others start empty
                // and receive theirs in UpdateCommands, which hides an entry whose new text is
                // empty.
                QMenu* recent = menu->addMenu("Recen&t Projects");
                for (int id = kRecentProject1; id <= kRecentProject4; ++id)
                    recent->addAction(MakeAction(id, id == kRecentProject1 ? e.text : ""));
                QObject::connect(recent, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
            } else {
                menu->addAction(MakeAction(e.id, e.text));
            }
        }
        // A menu shows the state of its commands as they are now.
        QObject::connect(top, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
    }
    for (const CToolBarTable& t : DefaultToolBars(compiler)) {
        QToolBar* bar = addToolBar(QString::fromUtf8(LoadString(t.title)));
        // Qt's saved window layouts identify a toolbar by its object name, so it must be unique
        // and stay the same from run to run.
        bar->setObjectName(QString::number(t.id));
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        for (int id : t.buttons) {
            if (id == 0) {
                bar->addSeparator();
                continue;
            }
            if (id == kFindCombo) {
                // A box is a widget, not a command action, so it does not enter actions_ and
                // UpdateCommands does not touch it.
                bar->addWidget(MakeFindCombo(bar));
                continue;
            }
            // Reusing the menu's action keeps the button's enabled state, check mark and text
            // equal to the menu entry's.
            QAction* a = GetAction(id);
            bar->addAction(a ? a : MakeAction(id, ButtonText(id)));
        }
        bar->setVisible(t.shown);
        toolbars_[t.id] = bar;
    }
}

QComboBox* CMainFrame::MakeFindCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    // InFindCombo recognises the Find boxes by this name; the two must change together.
    combo->setObjectName("1059");
    combo->setEditable(true);
    // Qt would otherwise insert the typed text itself on Return, beside the entry that
    // AddFindString makes.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setFixedWidth(120);
    combo->setMaxVisibleItems(10);
    for (const std::string& s : find_strings_.Get())
        combo->addItem(QString::fromStdString(s));
    combo->setCurrentIndex(-1);  // a new box shows no selection
    // Return records the text in any case, but saves the list and searches only when a document is
    // active. An empty box does nothing.
    QObject::connect(combo->lineEdit(), &QLineEdit::returnPressed, this, [this, combo] {
        std::string text = combo->currentText().toStdString();
        if (text.empty())
            return;
        AddFindString(text);
        if (IFrameDocument* doc = ActiveDocument()) {
            SaveFindStrings();
            doc->FindText(text);
        }
    });
    // Emitted for a choice by the user, not for setCurrentIndex in code, so refilling the boxes
    // does not come back here. A choice is recorded and saved but starts no search.
    QObject::connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        AddFindString(combo->itemText(index).toStdString());
        SaveFindStrings();
    });
    // The focus may sit in the box or in its edit field.
    auto* focus = new CFindComboFocus(this, combo);
    combo->installEventFilter(focus);
    combo->lineEdit()->installEventFilter(focus);
    find_focus_.push_back(focus);
    // FillFindCombos refills each box registered here, so a string entered on one toolbar appears
    // on the others.
    find_combos_.push_back(combo);
    return combo;
}

void CMainFrame::FillFindCombos()
{
    for (QComboBox* combo : find_combos_) {
        // Clearing and refilling would otherwise emit change signals for a list that is only half
        // there.
        QSignalBlocker quiet(combo);
        combo->clear();
        for (const std::string& s : find_strings_.Get())
            combo->addItem(QString::fromStdString(s));
        // Each box then shows the list's first string; with an empty list Qt leaves it without a
        // selection.
        combo->setCurrentIndex(0);
    }
}

void CMainFrame::SetSettings(CSettingsStore* store)
{
    settings_ = store;
    device_status_->SetSettings(store);
    // A null store is allowed: the strings and colours in memory stay as they are, and saving does
    // nothing until a store is set.
    if (store) {
        find_strings_.Load(*store);
        // The colour buttons' palette, shared by the whole program.
        SharedColorTable().Load(*store);
    }
    // The manuals' viewer is kept there too.
    workspace_->InfoView()->SetSettings(store);
    FillFindCombos();
}

void CMainFrame::AddFindString(const std::string& text)
{
    // Changes the list in memory only. Callers follow with SaveFindStrings when the string should
    // reach the settings.
    find_strings_.Add(text);
    FillFindCombos();
}

void CMainFrame::SaveFindStrings()
{
    // Without a store there is nothing to write, and the boxes are not refilled either.
    if (!settings_)
        return;
    find_strings_.Save(*settings_);
    settings_->Save();
    // Reads back what was just written, so the boxes show the list in the form the settings keep
    // it.
    RefreshFindCombos();
}

void CMainFrame::RefreshFindCombos()
{
    // Picks up strings that others recorded in the store; the Find in Files dialog works on the
    // same one.
    if (settings_)
        find_strings_.Load(*settings_);
    FillFindCombos();
}

void CMainFrame::SetFindStrings(const std::vector<std::string>& list)
{
    find_strings_.Set(list);
    SaveFindStrings();
    // Needed for the case without a store, where SaveFindStrings returns before it fills the
    // boxes.
    FillFindCombos();
}

QAction* CMainFrame::GetAction(int id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

std::vector<QToolBar*> CMainFrame::ToolBars() const
{
    std::vector<QToolBar*> bars;
    // Follows the table, so the bars come in their defined order. This relies on the compiler flag
    // being the same as when the bars were created; an id without a bar would give a null entry.
    for (const CToolBarTable& t : DefaultToolBars(AppFlags().compiler_installed))
        bars.push_back(GetToolBar(t.id));
    return bars;
}

QAction* CMainFrame::CommandAction(int id)
{
    QAction* action = GetAction(id);
    // Unlike GetAction this does not return null: an unknown id gets a new action, which from then
    // on is updated with the rest.
    return action ? action : MakeAction(id, ButtonText(id));
}

QToolBar* CMainFrame::GetToolBar(int id) const
{
    auto it = toolbars_.find(id);
    return it == toolbars_.end() ? nullptr : it->second;
}

bool CMainFrame::OnCmdMsg(int id)
{
    bool handled = router_.Route(id);
    // Refreshing at once shows the effect of a command, such as a toggled window's check mark,
    // without waiting for the next 250 ms tick.
    UpdateCommands();
    return handled;
}

void CMainFrame::UpdateCommands()
{
    for (auto& [id, action] : actions_) {
        // A fresh object for each id, so no state is carried over from the command before.
        CCmdUI ui;
        ui.id = id;
        router_.Update(ui);
        action->setEnabled(ui.enabled);
        if (action->isCheckable())
            action->setChecked(ui.checked);
        // Only some commands supply their own text. An empty one hides the entry, which is how
        // unused places of the recent lists disappear.
        if (ui.text_set) {
            action->setText(QString::fromStdString(ui.text));
            action->setVisible(!ui.text.empty());
        }
        UpdatePrompts(id, action);
    }
    if (debug_windows_)
        debug_windows_->Console().UpdateControls();
    bool debugging = debug_ && debug_->IsDebugging();
    // Compares with the mode last shown, so each change is handled once although this runs several
    // times a second. EnterDebugMode and LeaveDebugMode update the flag.
    if (debugging != debug_mode_) {
        if (debugging)
            EnterDebugMode();
        else
            LeaveDebugMode();
    }
    // Mode 0 is simulation. A true "debugging" already implies that debug_ is not null.
    bool simulating = debugging && debug_->GetMode() == 0;
    status_->SetStepUnit(StepUnit());
    // Stays at "none" unless a source view has the keyboard focus; an active document alone is not
    // enough. Without such a view the line and column text is not set again.
    int read = kReadNone;
    if (CFdskView* view = GetFocusedSourceView()) {
        read = view->isReadOnly() ? kReadOnly : kReadWritable;
        status_->SetLineColumn(view->LineColumnText());
    }
    status_->UpdatePanes(read, simulating);
}

void CMainFrame::UpdatePrompts(int id, QAction* action)
{
    const std::string own = CommandPrompt(id);
    // The prompt holds two texts split by a line break: "Opens a file\nOpen" gives the status text
    // "Opens a file" and the tip "Open". Without a break it is all status text and the tip is
    // empty.
    const size_t split = own.find('\n');
    std::string status = own.substr(0, split);
    std::string tip = split == std::string::npos ? std::string() : own.substr(split + 1);
    std::string text;
    // A text from the debug manager takes the place of the command's own, for the status line and
    // for the tip separately.
    if (debug_ && debug_->FindStatusText(id, text))
        status = text;
    if (debug_ && debug_->FindToolTipText(id, text))
        tip = text;
    // A tip is at most 80 characters, as the toolbars' tips always were.
    const QString shown = QString::fromStdString(tip).left(80);
    // Compared with the uncut tip kept here, because the action holds only 80 characters and a
    // longer tip would look changed on each pass. The entry starts empty, so a command without a
    // tip keeps the tip Qt derives from its text.
    if (tool_tips_[id] != tip) {
        tool_tips_[id] = tip;
        action->setToolTip(shown);
    }
    if (action->statusTip() != QString::fromStdString(status))
        action->setStatusTip(QString::fromStdString(status));
}

bool CMainFrame::OnCommand(int id)
{
    switch (id) {
    case kViewOutput: output_->setVisible(!output_->isVisible()); return true;
    case kViewWorkspace: workspace_->setVisible(!workspace_->isVisible()); return true;
    case kViewDeviceStatus:
        // The command counts as handled even when no device status is available, so it is not
        // offered further.
        if (device_status_available && device_status_available())
            device_status_->setVisible(!device_status_->isVisible());
        return true;
    case kToolbars: OnToolbars(); return true;
    case kCustomize: OnCustomize(); return true;
    case kSaveAll:
        // Saves without asking, the documents first and then the project.
        SaveModifiedDocuments(false);
        projects_.QuerySaveProject(false);
        return true;
    case kClose: CloseActiveDocument(); return true;
    case kCloseAll: CloseAllDocuments(); return true;
    case kNextTag: output_->NextTag(); return true;
    case kPrevTag: output_->PreviousTag(); return true;
    case kGoTo: return true;
    // Goes through closeEvent, which may refuse, so the frame can still be open afterwards.
    case kExit: close(); return true;
    case kFindInFiles: OnFindInFiles(); return true;
    case kDataStreams: OnDataStreams(); return true;
    case kCut:
    case kCopy:
    case kPaste:
    case kDelete: return OfferEditCommand(id);
    default: return debug_windows_ && debug_windows_->OnCommand(id);
    }
}

bool CMainFrame::OnUpdate(CCmdUI& ui)
{
    switch (ui.id) {
    case kViewOutput:
        ui.Enable(true);
        ui.SetCheck(output_->isVisible());
        return true;
    case kViewWorkspace:
        ui.Enable(true);
        ui.SetCheck(workspace_->isVisible());
        return true;
    case kViewDeviceStatus:
        ui.Enable(device_status_available && device_status_available());
        ui.SetCheck(device_status_->isVisible());
        return true;
    // Thread windows do not count here, while Close below is enabled by any sub-window, because it
    // takes whichever is current.
    case kSaveAll: ui.Enable(HasDocumentWindows() || projects_.GetCurrentProject()); return true;
    case kClose:
    case kCloseAll: ui.Enable(!mdi_->subWindowList().isEmpty()); return true;
    case kNextTag:
    case kPrevTag:
    case kToolbars:
    case kCustomize:
    case kExit: ui.Enable(true); return true;
    case kGoTo: ui.Enable(false); return true;
    case kFindInFiles:
        ui.Enable(true);
        // The check mark shows that a search is running; choosing the command then cancels it.
        ui.SetCheck(find_worker_.IsBusy());
        return true;
    case kDataStreams:
        // A session plays the streams it was given: they are not edited under it.
        ui.Enable(projects_.GetCurrentProject() != nullptr && !(debug_ && debug_->IsDebugging()));
        return true;
    case kCut:
    case kCopy:
    case kPaste:
    case kDelete: return OfferEditUpdate(ui);
    default: return debug_windows_ && debug_windows_->OnUpdate(ui);
    }
}

void CMainFrame::OnDataStreams()
{
    CProject* project = projects_.GetCurrentProject();
    if (!project)
        return;
    // "Assign Port I/O..." runs the Port I/O command where the frame has one.
    std::function<void()> port_io;
    if (GetAction(kPortIO))
        port_io = [this] { OnCmdMsg(kPortIO); };
    CDataStreamsDlg dialog(project->DataStreamsMgr(), port_io, this);
    dialog.exec();
}

bool CMainFrame::OfferEditCommand(int id)
{
    // The Command Line window's entry field first, where the focus is.
    if (debug_windows_ && debug_windows_->Console().OfferEditCommand(id))
        return true;
    // The Output window's panes are read-only: only Copy does something.
    if (COutputWnd* pane = output_->GetFocusedPane()) {
        if (id == kCopy)
            pane->copy();
        // The pane claims all four commands, so a Delete pressed in the Output window cannot go on
        // to the workspace and take files out of the project.
        return true;
    }
    // Then the workspace's views (Delete takes files out of the project).
    if (workspace_->OnEditCommand(id))
        return true;
    // Delete, last, in the watch windows.
    return id == kDelete && debug_windows_ && debug_windows_->OfferDeleteCommand();
}

bool CMainFrame::OfferEditUpdate(CCmdUI& ui)
{
    // Asks in the same order as OfferEditCommand. Keep the two alike, or a command would be
    // enabled by one window and carried out by another.
    if (debug_windows_ && debug_windows_->Console().OfferEditUpdate(ui))
        return true;
    if (COutputWnd* pane = output_->GetFocusedPane()) {
        ui.Enable(ui.id == kCopy && pane->textCursor().hasSelection());
        return true;
    }
    if (workspace_->OnUpdateEditCommand(ui))
        return true;
    return ui.id == kDelete && debug_windows_ && debug_windows_->OfferDeleteUpdate(ui);
}

CChildFrame* CMainFrame::GetActiveChild() const
{
    // Null when no window is current, and also when the current one is not a child frame.
    return dynamic_cast<CChildFrame*>(mdi_->currentSubWindow());
}

CFdskView* CMainFrame::GetActiveSourceView() const
{
    CEditorDocument* doc = EditorDocumentOf(GetActiveChild());
    return doc ? doc->View() : nullptr;
}

CFdskView* CMainFrame::GetFocusedSourceView() const
{
    CFdskView* view = GetActiveSourceView();
    // The active document stays active while the focus is in a dock, so the focus is tested
    // separately.
    return view && view->hasFocus() ? view : nullptr;
}

CFdskView* CMainFrame::ShowSourceView(const std::string& path)
{
    if (!ShowSourceFile(path))
        return nullptr;
    // Looked up again after opening, by the exact path text. The result is null when the file
    // opened in a window without an editor document, or under a path spelled otherwise.
    int index = FindChildFrameIndex(path);
    CEditorDocument* doc =
        index < 0 ? nullptr : EditorDocumentOf(DocumentWindows()[static_cast<size_t>(index)]);
    return doc ? doc->View() : nullptr;
}

void CMainFrame::OnDocumentTitleChanged(CFdskDoc& doc)
{
    // The document is matched by address, since its title and path may just have changed.
    for (CChildFrame* child : DocumentWindows())
        if (CEditorDocument* d = EditorDocumentOf(child); d && &d->Doc() == &doc)
            child->UpdateTabText();
}

void CMainFrame::OnDocumentPathChanged(CFdskDoc& doc, const std::string& old_path)
{
    // Tags are kept by path: they are released under the old one before being attached under the
    // new one. An empty old path belongs to a document that was not yet saved and had none
    // attached.
    if (!old_path.empty())
        output_->OnFileClosed(old_path);
    for (CChildFrame* child : DocumentWindows())
        if (CEditorDocument* d = EditorDocumentOf(child); d && &d->Doc() == &doc) {
            AttachDocumentTags(*d);
            child->UpdateTabText();
        }
}

bool CMainFrame::CActiveDocumentTarget::OnCommand(int id)
{
    CChildFrame* child = frame_.GetActiveChild();
    return child && child->Document().OnCommand(id);
}

bool CMainFrame::CActiveDocumentTarget::OnUpdate(CCmdUI& ui)
{
    CChildFrame* child = frame_.GetActiveChild();
    return child && child->Document().OnUpdate(ui);
}

COutputWnd* CMainFrame::GetFindOutputWnd1() const
{
    return output_->GetPane(COutputControlBar::kFind1);
}
COutputWnd* CMainFrame::GetFindOutputWnd2() const
{
    return output_->GetPane(COutputControlBar::kFind2);
}

void CMainFrame::OnFindInFiles()
{
    // The command is a switch: while a search runs, choosing it again only asks the search to
    // stop.
    if (find_worker_.IsBusy()) {
        find_worker_.Cancel();
        return;
    }
    CFindSettings settings = find_worker_.GetSettings();
    CFdskView* view = GetActiveSourceView();
    // Starts from the text the active source view offers, or from an empty one, in place of what
    // was searched last.
    settings.find_what = view ? view->GetFindText() : std::string();
    const std::string section = LoadString(IDS_FIND_SECTION);
    if (settings_)
        settings.match_case = settings_->GetString(section, LoadString(IDS_MATCH_CASE)) == "1";
    CFindInFilesDlg dialog(this, settings_);
    dialog.SetSettings(settings);
    if (dialog.exec() != QDialog::Accepted) {
        if (settings_)
            settings_->Save();  // the histories it recorded
        return;
    }
    // After the user accepted, modified documents are written without a question, so that the
    // files on disk match the editors when the search starts.
    SaveModifiedDocuments(false);
    settings = dialog.GetSettings();
    // The chosen pane is emptied and the Output window shown before the search gets the pane to
    // write to.
    if (settings.pane2)
        ResetFindOutput2();
    else
        ResetFindOutput1();
    find_worker_.Start(settings, settings.pane2 ? GetFindOutputWnd2() : GetFindOutputWnd1());
    if (settings_) {
        settings_->SetString(section, LoadString(IDS_MATCH_CASE), settings.match_case ? "1" : "0");
        settings_->Save();
    }
    RefreshFindCombos();
}

void CMainFrame::ResetBuildOutput()
{
    output_->show();
    output_->ResetPane(COutputControlBar::kBuild);
}

void CMainFrame::ResetFindOutput1()
{
    output_->show();
    output_->ResetPane(COutputControlBar::kFind1);
}

void CMainFrame::ResetFindOutput2()
{
    output_->show();
    output_->ResetPane(COutputControlBar::kFind2);
}

void CMainFrame::SyncBuildPane()
{
    const CBuildOutput& out = build_.Output();
    if (out.GetText().empty() || out.GetText().size() < build_shown_) {
        // A new build, or the project closed: the pane starts again.
        ResetBuildOutput();
        build_shown_ = 0;
        build_tags_shown_ = 0;
    }
    COutputWnd* pane = output_->GetPane(COutputControlBar::kBuild);
    if (out.GetText().size() > build_shown_) {
        // Only the new part is written. With 120 characters shown and 150 in the output, the last
        // 30 are appended; had the output shrunk to 10, the reset above would make all 10 count as
        // new.
        std::string added = out.GetText().substr(build_shown_);
        if (echo_build_) {
            std::fputs(added.c_str(), stderr);
            std::fflush(stderr);
        }
        pane->Write(added);
        build_shown_ = out.GetText().size();
        pane->ScrollToEnd();
    }
    CFileTagList& tags = output_->GetTagList(COutputControlBar::kBuild);
    // Tags follow the text for the same reason with their own counter, so each is added once
    // however often the output changes.
    for (; build_tags_shown_ < out.GetTags().size(); ++build_tags_shown_) {
        const CBuildOutput::TagLine& t = out.GetTags()[build_tags_shown_];
        tags.AddTag(std::make_unique<CBuildPaneTag>(t.tag.file, t.tag.line, t.tag.text), t.line);
    }
}

void CMainFrame::EnterDebugMode()
{
    // Set before the windows change, so that an UpdateCommands run in between does not enter the
    // mode a second time.
    debug_mode_ = true;
    workspace_->EnterDebugMode();
    // Mode 1 is hardware; in the other mode the status bar is painted at once.
    if (debug_ && debug_->GetMode() != 1)
        status_->repaint();
    if (QToolBar* b = GetToolBar(kBuildBar))
        b->hide();
    if (QToolBar* b = GetToolBar(kDebugBar))
        b->show();
}

void CMainFrame::LeaveDebugMode()
{
    debug_mode_ = false;
    // Thread windows belong to a session and go with it, before the workspace switches back.
    CloseThreadWindows();
    workspace_->LeaveDebugMode();
    // The toolbars of building come back, as the stored build layout
    // brings them.
    if (QToolBar* b = GetToolBar(kDebugBar))
        b->hide();
    if (QToolBar* b = GetToolBar(kBuildBar))
        b->show();
}

bool CMainFrame::IsWorkspaceFocused() const
{
    return workspace_->IsFileViewFocused();
}

IFrameDocument* CMainFrame::ActiveDocument() const
{
    CChildFrame* child = GetActiveChild();
    return child ? &child->Document() : nullptr;
}

std::string CMainFrame::ActiveDocumentPath() const
{
    IFrameDocument* doc = ActiveDocument();
    // An empty result stands for no document as well as for one that is not a source, such as a
    // thread window's may be.
    if (!doc || !doc->IsSourceDocument())
        return std::string();
    return doc->GetPath();
}

void CMainFrame::OnFindNext()
{
    std::vector<std::string> strings = find_strings_.Get();
    IFrameDocument* doc = ActiveDocument();
    // Searches for the first string of the list, the same one the Find boxes show.
    if (doc && !strings.empty())
        doc->FindText(strings.front());
}

void CMainFrame::OnToolbars()
{
    CToolbarsDlg dlg(*this);
    // The Customize button only ends the first dialog with this code, so the two modal windows do
    // not stack.
    if (dlg.exec() == CToolbarsDlg::kCustomize)
        OnCustomize();
}

void CMainFrame::OnCustomize()
{
    CCustomizeSheet sheet(*this);
    sheet.exec();
}

namespace {

bool InFindCombo(QWidget* w)
{
    // Climbs the parents, because the focus usually sits in the edit field inside the box and not
    // in the box itself.
    for (; w; w = w->parentWidget())
        if (w->objectName() == "1059")
            return true;
    return false;
}

}  // namespace

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Qt first sends ShortcutOverride, then KeyPress. Accepting the first keeps an action with the
    // same shortcut from taking the key, so both kinds have to pass through here.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The key's first stop in the frame decides; a key taken here goes no
    // further.
    QWidget* target = qobject_cast<QWidget*>(watched);
    // The application's filter sees keys of all windows. isAncestorOf is true only inside the same
    // window, so keys typed in a dialog are left to that dialog.
    if (!target || (target != this && !isAncestorOf(target)))
        return QMainWindow::eventFilter(watched, event);
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && InFindCombo(target)) {
        event->accept();  // neither the Delete command nor the box
        return true;
    }
    if (key->key() == Qt::Key_F3 && key->modifiers() == Qt::NoModifier) {
        event->accept();
        // Both events arrive for one stroke; searching only on the second keeps F3 from running
        // twice.
        if (event->type() == QEvent::KeyPress)
            OnFindNext();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {

// Local to these sources, so SelectedPath takes the kind as an int and casts it back.
enum class FileKind { kMicrocode, kC, kScript };

// As the file would open: a header is a C source while the compiler is
// installed, else microcode; a text file is neither.
bool IsOfKind(const std::string& path, FileKind kind)
{
    switch (kind) {
    case FileKind::kMicrocode:
        return DocTypeForPath(path, AppFlags().compiler_installed).kind == DocKind::kMicrocode;
    case FileKind::kC: return DocTypeForPath(path, AppFlags().compiler_installed).kind == DocKind::kCSource;
    case FileKind::kScript: return IsScriptFilePath(path);
    }
    return false;
}

}  // namespace

// The file view's selection while it has the focus, else the active
// document's file when it is of the kind.
template <typename File>
bool CMainFrame::SelectedPath(bool (CFileView::*selected)(File*&) const, int kind, std::string& path) const
{
    // With the focus in the file view its selection alone decides: if no fitting file is selected
    // the answer is false, without falling back to the active document. The path is left untouched
    // on false.
    if (IsWorkspaceFocused()) {
        File* file = nullptr;
        if (!(workspace_->FileView()->*selected)(file))
            return false;
        path = file->GetAbsolutePath();
        return true;
    }
    std::string active = ActiveDocumentPath();
    if (active.empty() || !IsOfKind(active, static_cast<FileKind>(kind)))
        return false;
    path = active;
    return true;
}

bool CMainFrame::GetSelectedMicrocodeSourcePath(std::string& path) const
{
    // The member pointer chooses which selection query the file view answers, and the kind filters
    // the active document; the two arguments must describe the same sort of file.
    return SelectedPath(&CFileView::GetSelectedAsmSource, static_cast<int>(FileKind::kMicrocode), path);
}

bool CMainFrame::GetSelectedCSourcePath(std::string& path) const
{
    return SelectedPath(&CFileView::GetSelectedCSource, static_cast<int>(FileKind::kC), path);
}

bool CMainFrame::GetSelectedFilePath(std::string& path) const
{
    // Despite the general name, this yields script files only.
    return SelectedPath(&CFileView::GetSelectedScript, static_cast<int>(FileKind::kScript), path);
}

void CMainFrame::SetProject(CProject& project)
{
    // From here to RepaintFileView, changes of the project are passed on to the workspace's views.
    workspace_->SetProject(project);
}

void CMainFrame::ClearProject()
{
    workspace_->ClearProject();
    if (debug_windows_)
        debug_windows_->OnProjectClosed();
}

void CMainFrame::ClearMacrosByName()
{
    workspace_->FileView()->ClearMacrosByName();
}

void CMainFrame::SortMacrosByName()
{
    workspace_->FileView()->SortMacrosByName();
}

void CMainFrame::AddMacro(CMacroDefinitionInfo& macro)
{
    workspace_->FileView()->AddMacro(macro, false);
}

void CMainFrame::RemoveMacrosOfFile(CSourceFile& file)
{
    workspace_->FileView()->RemoveMacrosOfFile(file);
}

void CMainFrame::AddAsmSource(CSourceFile& file)
{
    workspace_->FileView()->AddAsmSource(file);
}

void CMainFrame::AddCSource(CSourceFile& file)
{
    workspace_->FileView()->AddCSource(file);
}

void CMainFrame::AddScript(CScriptFile& file)
{
    workspace_->FileView()->AddScript(file);
}

void CMainFrame::RefreshFileIcons()
{
    workspace_->FileView()->RefreshAsmIcons();
    workspace_->FileView()->RefreshCSourceIcons();
}

void CMainFrame::RepaintFileView()
{
    // A scrolling view draws its items on the viewport, so that is the widget to repaint.
    workspace_->FileView()->viewport()->update();
}

void CMainFrame::ShowSavedMessage(const std::string& path)
{
    status_->SetMessageText(path + " saved");
}

IMarkerEditor* CMainFrame::FindOpenEditor(const std::string& path)
{
    int index = FindChildFrameIndex(path);
    // Null when the file has no window; otherwise whatever editor its document has, which may also
    // be none.
    return index < 0 ? nullptr : DocumentWindows()[static_cast<size_t>(index)]->Document().GetMarkerEditor();
}

bool CMainFrame::ShowSourceFile(const std::string& path)
{
    int index = FindChildFrameIndex(path);
    // An open file is shown without looking at the disk, so its window can be reached even after
    // the file was deleted.
    if (index >= 0) {
        CChildFrame* child = DocumentWindows()[static_cast<size_t>(index)];
        mdi_->setActiveSubWindow(child);
        if (child->widget())
            child->widget()->setFocus();
        return true;
    }
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as missing instead of throwing.
    if (!std::filesystem::exists(path, ec)) {
        ErrorReporter().ReportFormatted(IDS_FILE_DOESNT_EXIST, path);
        return false;
    }
    // The callback does the opening; while none is set the answer is false.
    return open_document && open_document(path);
}

void CMainFrame::ShowStatusMessage(const std::string& text, bool highlighted)
{
    if (highlighted)
        status_->ShowHighlightedMessage(text);
    else
        status_->SetMessageText(text);
}

CChildFrame* CMainFrame::AddDocumentWindow(std::unique_ptr<IFrameDocument> document, QWidget* view)
{
    // The child frame takes the document over; deleting the frame's window later ends both.
    auto* child = new CChildFrame(std::move(document), view);
    // Must be read before the new window is added, or the list would no longer be empty.
    bool only = mdi_->subWindowList().isEmpty();
    mdi_->addSubWindow(child);
    child->show();
    child->SetSettings(settings_);
    // Maximising waits for the event loop, when the window has been laid out. With the child as
    // context, Qt drops the call if the child is deleted first.
    if (only && CChildFrame::OpensMaximised(settings_))
        QTimer::singleShot(0, child, [child] { child->showMaximized(); });
    mdi_->setActiveSubWindow(child);
    AttachDocumentTags(child->Document());
    return child;
}

std::vector<CChildFrame*> CMainFrame::DocumentWindows() const
{
    std::vector<CChildFrame*> windows;
    // Creation order does not change when another window is activated, so an index from
    // FindChildFrameIndex fits this list until a window is opened or closed. Sub-windows of other
    // types are left out.
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* child = dynamic_cast<CChildFrame*>(w))
            windows.push_back(child);
    return windows;
}

namespace {

std::string SaveQuestion(const IFrameDocument& doc)
{
    return FormatId(IDS_SAVE_CHANGES_TO, doc.GetSaveName().c_str());
}

}  // namespace

bool CMainFrame::CloseActiveDocument()
{
    QMdiSubWindow* window = mdi_->currentSubWindow();
    auto* child = dynamic_cast<CChildFrame*>(window);
    if (!child) {
        // Not a document's window: nothing to ask.
        if (window) {
            mdi_->removeSubWindow(window);
            delete window;
        }
        return true;
    }
    IFrameDocument& doc = child->Document();
    if (doc.IsSourceDocument() && doc.IsModified()) {
        switch (AskUser(SaveQuestion(doc), Buttons::YesNoCancel, BoxIcon::Question)) {
        case Answer::Yes:
            // When saving fails the window stays open, so the changes are not lost.
            if (!doc.Save())
                return false;
            break;
        case Answer::No: break;
        default: return false;
        }
    }
    // Destroyed at once, and the window used last before it becomes the
    // active one (what Close All closes next).
    DetachDocumentTags(doc);
    // Qt lists the window activated last at the end. With the history A, B, C and C being closed,
    // C is removed from the list and B, now last, is activated below.
    QList<QMdiSubWindow*> used = mdi_->subWindowList(QMdiArea::ActivationHistoryOrder);
    used.removeAll(child);
    // Turns off Qt's own deletion, so that the explicit delete is the only one.
    child->setAttribute(Qt::WA_DeleteOnClose, false);
    mdi_->removeSubWindow(child);
    delete child;
    if (!used.isEmpty())
        mdi_->setActiveSubWindow(used.back());
    return true;
}

bool CMainFrame::SaveModifiedDocuments(bool prompt)
{
    for (CChildFrame* child : DocumentWindows()) {
        IFrameDocument& doc = child->Document();
        if (!doc.IsModified())
            continue;
        // Cancel stops at once and is the only way to get false; documents saved before it stay
        // saved. No skips this document and goes on.
        if (prompt) {
            Answer a = AskUser(SaveQuestion(doc), Buttons::YesNoCancel, BoxIcon::Question);
            if (a == Answer::Cancel)
                return false;
            if (a == Answer::No)
                continue;
        }
        doc.Save();
    }
    return true;
}

bool CMainFrame::HasDocumentWindows()
{
    for (CChildFrame* child : DocumentWindows())
        if (!child->Document().IsThreadWindow())
            return true;
    return false;
}

void CMainFrame::CloseAllDocuments()
{
    while (!mdi_->subWindowList().isEmpty()) {
        // There can be windows without a current one. CloseActiveDocument would then close nothing
        // and return true, and the loop would not end.
        if (!mdi_->currentSubWindow())
            mdi_->setActiveSubWindow(mdi_->subWindowList().front());
        // A cancelled question or a failed save stops the whole run and leaves the remaining
        // windows open.
        if (!CloseActiveDocument())
            return;
    }
}

void CMainFrame::AttachDocumentTags(IFrameDocument& document)
{
    // Tags are found by path and need an editor to mark, so an untitled document or one without an
    // editor gets none. OnDocumentPathChanged attaches them once a path exists.
    if (IMarkerEditor* editor = document.GetMarkerEditor())
        if (!document.GetPath().empty())
            output_->OnFileOpened(document.GetPath(), *editor);
}

void CMainFrame::DetachDocumentTags(IFrameDocument& document)
{
    if (!document.GetPath().empty())
        output_->OnFileClosed(document.GetPath());
}

void CMainFrame::RemoveEditorTag(int line, IMarkerEditor& editor)
{
    output_->RemoveTagAtLine(line, editor);
}

void CMainFrame::ActivateDocumentFrame(const IFrameDocument& document)
{
    for (CChildFrame* child : DocumentWindows())
        if (&child->Document() == &document)
            mdi_->setActiveSubWindow(child);
}

int CMainFrame::FindChildFrameIndex(const std::string& path) const
{
    std::vector<CChildFrame*> windows = DocumentWindows();
    // Compares the text exactly: "a.uc" and "./a.uc" are different here, so callers have to pass
    // the path as the document spells it. The first match wins.
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i]->Document().GetPath() == path)
            return static_cast<int>(i);
    return -1;
}

void CMainFrame::CloseThreadWindows()
{
    // The loop runs over a copied list, so windows can be deleted along the way. There is no
    // question about saving.
    for (CChildFrame* child : DocumentWindows())
        if (child->Document().IsThreadWindow()) {
            DetachDocumentTags(child->Document());
            mdi_->removeSubWindow(child);
            delete child;
        }
}

void CMainFrame::SetProjectTitle(CProject& project)
{
    CloseAllDocuments();
    // Keeps the plain title, so "Title" becomes "demo - Title" for a project called demo.
    // RestoreTitle has to run before the next project, or the kept title would already contain the
    // old name.
    kept_title_ = windowTitle();
    setWindowTitle(QString::fromStdString(project.GetName()) + " - " + kept_title_);
}

void CMainFrame::RestoreTitle()
{
    setWindowTitle(kept_title_);
}

int CMainFrame::StepUnit() const
{
    CProject* p = projects_.GetCurrentProject();
    // Without a project the unit is 0.
    return p ? p->StartupOptions().step_unit : 0;
}

void CMainFrame::Post(CPostedMessage message)
{
    // Only queues the message and returns; Qt allows this from other threads and deletes the event
    // after delivery. An object the message points to must still exist when it is dispatched.
    QCoreApplication::postEvent(this, new CPostedEvent(std::move(message)));
}

void CMainFrame::customEvent(QEvent* event)
{
    if (event->type() == CPostedEvent::kType)
        Dispatch(static_cast<CPostedEvent*>(event)->Message());
}

void CMainFrame::Dispatch(const CPostedMessage& m)
{
    switch (m.number) {
    case kMsgThreadStatusUpdate: OnThreadStatusUpdate(); break;
    case kMsgBreakpointHit:
        // The object is an untyped pointer, so the number alone decides the cast: this message
        // must carry a CThread, kMsgBreakpointEvent a CMicroEngine. This one goes to the debug
        // manager, the other refreshes the code windows.
        OnBreakpointHit(static_cast<CThread*>(m.object), static_cast<uint32_t>(m.value));
        break;
    case kMsgCycleCounts: OnCycleCounts(m.counts); break;
    case kMsgBreakpointEvent: OnBreakpointEvent(static_cast<CMicroEngine*>(m.object)); break;
    case kMsgThreadStatusRefresh: OnThreadStatusRefresh(); break;
    case kMsgSimRestored: OnSimRestored(); break;
    case kMsgSimReset: OnSimReset(); break;
    case kMsgStepUnitChanged: OnStepUnitChanged(static_cast<int>(m.value)); break;
    case kMsgRunBatchFile: OnRunBatchFile(); break;
    case kMsgOpenProjectArg: OnOpenProjectArg(); break;
    case kMsgSimOutput: OnSimOutput(m.text); break;
    default: break;  // not the frame's
    }
}

void CMainFrame::OnSimOutput(const std::string& text)
{
    // Only a batch run sends the simulator's output here (until a Command
    // Line window exists): it goes where the batch's build output goes.
    if (echo_build_) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
    if (on_sim_output_shown)
        on_sim_output_shown();
}

void CMainFrame::OnThreadStatusUpdate()
{
    if (debug_)
        debug_->OnThreadStatusUpdate();
}

void CMainFrame::OnBreakpointHit(CThread* thread, uint32_t address)
{
    if (debug_)
        debug_->OnBreakpointEvent(thread, address);
}

void CMainFrame::OnCycleCounts(const CCycleCounts& counts)
{
    status_->SetStepUnit(StepUnit());
    status_->ShowCycleCounts(counts);
    // Painted at once, so the counts appear even when the event loop is kept busy.
    status_->repaint();
}

void CMainFrame::OnBreakpointEvent(CMicroEngine* engine)
{
    if (debug_windows_)
        debug_windows_->RefreshCodeWindows(engine);
}

void CMainFrame::LoadProjectDocuments(const std::string& project_path)
{
    if (debug_windows_)
        debug_windows_->LoadProjectDocuments(project_path);
}

void CMainFrame::SaveProjectDocuments(const std::string& project_path)
{
    if (debug_windows_)
        debug_windows_->SaveProjectDocuments(project_path);
}

void CMainFrame::OnThreadStatusRefresh()
{
    if (debug_)
        debug_->RefreshThreadStatus(false, true, true);
}

void CMainFrame::OnSimRestored()
{
    if (debug_)
        debug_->OnSimRestored();
}

void CMainFrame::OnSimReset()
{
    if (debug_)
        debug_->OnSimReset();
    // The counts are cleared with or without a debug manager.
    status_->ClearCycleCounts();
}

void CMainFrame::OnStepUnitChanged(int unit)
{
    status_->OnStepUnitChanged(unit);
}

void CMainFrame::OnRunBatchFile()
{
    if (!debug_)
        return;
    RunBatchFile(batch_file_, *this, *debug_);
    // A batch that asked to close the frame skips this callback, since the window is about to go
    // anyway.
    if (!close_requested_ && on_batch_done)
        on_batch_done();
}

void CMainFrame::OnOpenProjectArg()
{
    projects_.OpenProject(project_arg_);
}

bool CMainFrame::OpenProject(const std::string& path)
{
    return projects_.OpenProject(path);
}

void CMainFrame::BuildProject()
{
    if (CProject* p = projects_.GetCurrentProject())
        build_.BuildProject(*p, false);
}

void CMainFrame::RequestClose()
{
    close_requested_ = true;
    // Closing waits for the event loop, so the code that asked, such as a running batch, can
    // return before the window starts to close.
    QTimer::singleShot(0, this, [this] { close(); });
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Comes first because it can be refused: the frame then stays open and none of the saving
    // below has happened.
    if (!projects_.CloseProject(true)) {
        event->ignore();
        return;
    }
    SaveFindStrings();
    if (debug_)
        debug_->SaveLayoutOnClose();
    if (debug_windows_)
        debug_windows_->SaveOnClose();
    if (settings_)
        SharedColorTable().Save(*settings_);
    if (debug_)
        debug_->SaveDebugOptions();
    event->accept();
}
