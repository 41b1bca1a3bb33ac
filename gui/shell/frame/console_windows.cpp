/*
 * Builds the two docked console windows and wires them to the debug manager through callbacks and
 * shared pointers. Typed lines go from the Command Line window through ICommandLineSide to the
 * debug manager, while output reaches the window through the pointers set in Host() and
 * ConsoleContext(). When a session starts or the active debugger changes, the manager calls back
 * and Run Control is pointed at the new debugger. The destructor undoes this wiring before it
 * deletes the windows, so the debug manager must outlive this object.
 */
#include "gui/shell/frame/console_windows.h"

#include "gui/debug/chip.h"
#include "gui/debug/console/windows/hdw_options_sheet.h"
#include "gui/debug/console/windows/run_control_bar.h"
#include "gui/debug/hardware/hw_console.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/windows/labels_dlg.h"
#include "gui/shell/core/host.h"
#include "gui/shell/editor/windows/file_props_dlg.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/project/project.h"
#include "gui/views/windows/thread_filter_dlg.h"

CConsoleWindows::CConsoleWindows(CMainFrame& frame, CDebugMgr& debug, CBuildMgr& build)
    : frame_(frame), debug_(debug), build_(build), sim_commands_(debug)
{
    // Both below the documents, hidden until asked for.
    command_line_ = new CCommandLineDlgBar(&frame);
    frame.addDockWidget(Qt::BottomDockWidgetArea, command_line_);
    frame.resizeDocks({command_line_}, {80}, Qt::Vertical);
    command_line_->hide();
    command_line_->SetSide(this);
    run_control_ = new CDebugControlBar(&frame);
    frame.addDockWidget(Qt::BottomDockWidgetArea, run_control_);
    frame.resizeDocks({run_control_}, {150}, Qt::Vertical);
    run_control_->hide();

    CRunControlDlg* dlg = run_control_->Dialog();
    // Run Control holds callbacks that capture this object, so the dialog must not use them after
    // the destructor has run.
    dlg->is_debugging = [this] { return debug_.IsDebugging(); };
    // "..." chooses among the labels of the session's images.
    dlg->browse_labels = [this](std::vector<std::string>& labels) {
        CBrowseLabelsDlg browser(build_, &frame_);
        if (browser.exec() != QDialog::Accepted)
            return false;
        // The caller's labels are replaced only on OK; after a cancel they stay as they were and
        // the callback returns false.
        labels = browser.Result();
        return true;
    };
    // "Set thread filter" edits the current filter and the project's
    // saved ones.
    dlg->edit_filter = [this](CThreadFilter& filter, std::vector<CThreadFilter>& saved) {
        // EditFilter() gets this as its way to ask for a name; false means the user cancelled and
        // the name is untouched.
        auto ask_name = [this](std::string& name) {
            CFilterNameDlg names(&frame_);
            if (names.exec() != QDialog::Accepted)
                return false;
            name = names.GetName();
            return true;
        };
        return CThreadFilterDlg::EditFilter(filter, saved, ask_name, &frame_);
    };
    // A debugger may be active already, and on_active_debugger is not connected yet, so the dialog
    // gets its first debugger here.
    dlg->SetDebugger(debug.GetActiveDebugger());
    dlg->UpdateControls();

    // The console's output, prompt and halts come to the Command Line
    // window (unless another window has taken them already, as a batch
    // run's standard error does).
    if (!Host().command_line)
        Host().command_line = command_line_;
    // The hardware-mode console writes its output and prompt into the
    // window itself, on the GUI thread.
    if (!hwconsole::ConsoleContext().window)
        hwconsole::ConsoleContext().window = command_line_;

    sim_commands_.hardware_options = [this](CHdwOptionsEdit& edit) {
        CHdwOptionsSheet sheet(edit, debug_.IsDebugging(), &frame_);
        return sheet.exec() == QDialog::Accepted;
    };
    // Statistics and Execution Coverage: the debug manager prepares them
    // and runs the dialogs the program gives it.
    sim_commands_.statistics = [&debug] { debug.OnStatistics(); };
    sim_commands_.execution_coverage = [&debug] { debug.OnExecutionCoverage(); };
    debug.more_commands = &sim_commands_;
    debug.on_active_debugger = [this](CDebugger* debugger) {
        run_control_->Dialog()->SetDebugger(debugger);
        run_control_->Dialog()->UpdateControls();
    };
    debug.on_debugging_started = [this] { OnSessionStarted(); };
}

CConsoleWindows::~CConsoleWindows()
{
    // The pointer is cleared only if it still leads to this object's commands, so that a later
    // owner's registration survives.
    if (debug_.more_commands == &sim_commands_)
        debug_.more_commands = nullptr;
    debug_.on_active_debugger = nullptr;
    debug_.on_debugging_started = nullptr;
    // Another window may have taken the output, in which case its pointer must be left alone; the
    // same holds for the hardware console below.
    if (Host().command_line == command_line_)
        Host().command_line = nullptr;
    if (hwconsole::ConsoleContext().window == command_line_)
        hwconsole::ConsoleContext().window = nullptr;
    // The frame is the parent of both windows and would delete them later, but by then their
    // callbacks would lead to a destroyed object.
    delete run_control_;
    delete command_line_;
}

CCommandScripts& CConsoleWindows::Scripts()
{
    return debug_.Options().Workspace().scripts;
}

void CConsoleWindows::OnSessionStarted()
{
    command_line_->ClearAll();
    CRunControlDlg* dlg = run_control_->Dialog();
    // Without a project the dialog keeps the chips it had, and only its debugger and buttons are
    // brought up to date.
    if (CProject* project = debug_.GetProject())
        dlg->SetProject(project->ChipPointers(), debug_.Options().Workspace().run_control);
    dlg->SetDebugger(debug_.GetActiveDebugger());
    dlg->UpdateControls();
    // The board has no run control of its own.
    if (debug_.IsHardwareMode())
        run_control_->hide();
}

void CConsoleWindows::UpdateControls()
{
    run_control_->Dialog()->UpdateControls();
}

void CConsoleWindows::OnProjectClosed()
{
    run_control_->Dialog()->ClearProject();
    run_control_->Dialog()->UpdateControls();
}

void CConsoleWindows::ExecuteCommand(const std::string& line)
{
    // Queued for the session: the window stays responsive while it runs.
    debug_.ExecuteCommand(line, 0, false);
}

void CConsoleWindows::OnOutputShown()
{
    debug_.OnOutputShown();
}

namespace {

// Returns false for other ids and leaves the command unset, so callers must test the result before
// they read it.
bool EditCommandOf(int id, EditCommand& command)
{
    switch (id) {
    case cmd::kCut: command = EditCommand::kCut; return true;
    case cmd::kCopy: command = EditCommand::kCopy; return true;
    case cmd::kPaste: command = EditCommand::kPaste; return true;
    case cmd::kDelete: command = EditCommand::kDelete; return true;
    default: return false;
    }
}

}  // namespace

bool CConsoleWindows::OfferEditCommand(int id)
{
    EditCommand command;
    // The && matters: the window is asked only once the id has been translated and the command
    // holds a value.
    return EditCommandOf(id, command) && command_line_->OnEditCommand(command);
}

bool CConsoleWindows::OfferEditUpdate(CCmdUI& ui)
{
    EditCommand command;
    // The window works on a copy of the flag, so when it declines, ui is untouched for the next
    // handler.
    bool enabled = ui.enabled;
    if (!EditCommandOf(ui.id, command) || !command_line_->OnEditUpdate(command, enabled))
        return false;
    ui.Enable(enabled);
    return true;
}

bool CConsoleWindows::OnCommand(int id)
{
    switch (id) {
    case cmd::kViewCommandLine:
        if (debug_.CanExecuteCommand())
            command_line_->setVisible(!command_line_->isVisible());
        // The command counts as handled even when the session does not allow the toggle, so it is
        // not offered to other targets.
        return true;
    case cmd::kViewRunControl:
        if (debug_.IsSimulationDebugging())
            run_control_->setVisible(!run_control_->isVisible());
        return true;
    default: return false;
    }
}

bool CConsoleWindows::OnUpdate(CCmdUI& ui)
{
    switch (ui.id) {
    case cmd::kViewCommandLine:
        ui.Enable(debug_.CanExecuteCommand());
        ui.SetCheck(command_line_->isVisible());
        return true;
    case cmd::kViewRunControl:
        ui.Enable(debug_.IsSimulationDebugging());
        ui.SetCheck(run_control_->isVisible());
        return true;
    default: return false;
    }
}
