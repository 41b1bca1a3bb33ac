/*
 * Holds three views in a tab widget and moves the file and thread views in and out of it as
 * projects come and go. SetProject fills the views and the map from thread histories to chips,
 * then inserts the tabs, and ClearProject reverses this while keeping the view objects for the
 * next project. Entering and leaving debug mode only switches the thread tab on and off. Edit
 * commands are claimed according to which view has the keyboard focus.
 */
#include "gui/shell/frame/workspace_wnd.h"

#include "gui/shell/core/command_target.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/file_view.h"
#include "gui/shell/editor/windows/info_view.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/run_state_windows.h"
#include "gui/shell/project/project.h"
#include "gui/views/windows/thread_views.h"
#include "platform/paths.h"

#include <QApplication>
#include <QTabWidget>

CProjectWorkspaceWnd::CProjectWorkspaceWnd(QWidget* parent)
    : QDockWidget(QString::fromUtf8(LoadString(IDS_BAR_WORKSPACE)), parent)
{
    setObjectName("58884");
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("59648");  // 0xe900
    tabs_->setTabPosition(QTabWidget::South);
    file_view_ = new CFileView(tabs_);
    // The thread view knows only histories, so each hook finds the chip through ChipOf. A history
    // that isn't in the map yields an empty name, no window or a refused rename.
    CThreadView::Hooks hooks;
    hooks.display_name = [this](CChipThreadHistory* history, int engine, int context) {
        CChip* chip = ChipOf(history);
        return chip ? chip->GetThread(engine, context).GetName() : std::string();
    };
    hooks.open_thread_window = [this](CChipThreadHistory* history, int engine, int context) {
        CChip* chip = ChipOf(history);
        if (chip && open_thread_window)
            open_thread_window(chip->GetThread(engine, context));
    };
    hooks.rename = [this](CChipThreadHistory* history, int engine, int context) {
        CChip* chip = ChipOf(history);
        if (!chip)
            return false;
        return RenameThread(chip->GetThread(engine, context), chip->GetName(), engine, context, this);
    };
    thread_view_ = new CThreadView(hooks, tabs_);
    thread_view_->setObjectName("2209");
    // The viewer's path is kept once the frame has its settings.
    info_view_ = new CInfoView(platform::program_dir(), nullptr, tabs_);
    // Both views are children of the tab widget but not yet pages of it. Left unhidden, they would
    // be drawn on top of it.
    file_view_->hide();
    thread_view_->hide();
    tabs_->addTab(info_view_, LoadString(IDS_TAB_INFOVIEW));
    tabs_->setCurrentIndex(0);
    setWidget(tabs_);
}

CChip* CProjectWorkspaceWnd::ChipOf(CChipThreadHistory* history) const
{
    auto it = chips_.find(history);
    return it == chips_.end() ? nullptr : it->second;
}

void CProjectWorkspaceWnd::SetProject(CProject& project)
{
    file_view_->Fill(project);
    thread_view_->SetProject(project.GetName());
    // Entries of the previous project must go before the new ones come in, or a hook could return
    // one of its chips.
    chips_.clear();
    for (const auto& chip : project.Chips()) {
        chips_[&chip->ThreadHistory()] = chip.get();
        thread_view_->AddChip(chip->GetName(), &chip->ThreadHistory());
    }
    ShowProjectTabs();
}

void CProjectWorkspaceWnd::ShowProjectTabs()
{
    // The checks keep a second call from inserting a tab twice. Starting with the info view at 0,
    // the file view goes in at 0 and the thread view at 1, which pushes the info view to 2. The
    // fixed index 1 below relies on that order.
    if (tabs_->indexOf(file_view_) < 0)
        tabs_->insertTab(0, file_view_, LoadString(IDS_TAB_FILEVIEW));
    if (tabs_->indexOf(thread_view_) < 0)
        tabs_->insertTab(1, thread_view_, LoadString(IDS_TAB_THREADVIEW));
    tabs_->setCurrentIndex(0);
    tabs_->setTabEnabled(1, false);
}

void CProjectWorkspaceWnd::ClearProject()
{
    int index = tabs_->indexOf(thread_view_);
    // removeTab takes the page out without deleting it, so the view can be used again and has to
    // be hidden explicitly.
    if (index >= 0)
        tabs_->removeTab(index);
    thread_view_->Clear();
    thread_view_->hide();
    chips_.clear();
    // Looked up only now, because removing a tab can shift the others.
    index = tabs_->indexOf(file_view_);
    if (index >= 0)
        tabs_->removeTab(index);
    file_view_->Clear();
    file_view_->hide();
    tabs_->setCurrentIndex(0);
}

void CProjectWorkspaceWnd::EnterDebugMode()
{
    int index = tabs_->indexOf(thread_view_);
    if (index >= 0)
        tabs_->setTabEnabled(index, true);
}

void CProjectWorkspaceWnd::LeaveDebugMode()
{
    int index = tabs_->indexOf(thread_view_);
    if (index < 0)
        return;
    // The current tab is changed first so that the user isn't left on a disabled page.
    if (tabs_->currentIndex() == index)
        tabs_->setCurrentIndex(0);
    tabs_->setTabEnabled(index, false);
}

bool CProjectWorkspaceWnd::IsFileViewFocused() const
{
    QWidget* focus = QApplication::focusWidget();
    // The focus may sit in a child of the view, such as an editor inside it, and that counts too.
    return focus && (focus == file_view_ || file_view_->isAncestorOf(focus));
}

bool CProjectWorkspaceWnd::HasViewFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    return IsFileViewFocused() || focus == thread_view_ || thread_view_->isAncestorOf(focus);
}

bool CProjectWorkspaceWnd::OnEditCommand(int id)
{
    if (!HasViewFocus())
        return false;
    // The thread view has nothing to delete: the key stops here.
    if (id == cmd::kDelete && IsFileViewFocused())
        file_view_->DeleteSelected();
    // Every command is claimed while one of these views has the focus, so it can't act on another
    // window.
    return true;
}

bool CProjectWorkspaceWnd::OnUpdateEditCommand(CCmdUI& ui) const
{
    if (!HasViewFocus())
        return false;
    // Claimed commands other than Delete are shown disabled, and so is Delete when no file view
    // item is selected.
    ui.Enable(ui.id == cmd::kDelete && IsFileViewFocused() && !file_view_->selectedItems().isEmpty());
    return true;
}
