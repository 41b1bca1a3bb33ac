/*
 * Holds the debugging state of the open project in one workspace, filled at the open, written on
 * save and reset at the close. read_failed_ ties a failed open to the next save, which copies the
 * old file aside before it writes. Watches scoped to a bus about to be deleted lose that scope,
 * since they are matched by pointer.
 */
#include "gui/shell/project/workspace_options.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"

#include <cstdio>
#include <filesystem>

bool CWorkspaceOptions::OnProjectOpened(CProject& project)
{
    workspace_.Reset();
    read_failed_ = false;
    if (!FileExists(COptionsFileMgr::PathOf(project)))
        return true;
    if (!file_.ReadOptionsFile(project, workspace_)) {
        // The reader has said why; the file stays as it is.
        read_failed_ = true;
        ErrorReporter().ReportStringId(IDS_DEFAULT_OPTIONS);
    }
    // A failed read does not stop the open; read_failed_ carries it on to SaveOptionsFile.
    return true;
}

void CWorkspaceOptions::OnProjectClosed()
{
    workspace_.Reset();
    read_failed_ = false;
}

bool CWorkspaceOptions::SaveOptionsFile(CProject& project)
{
    const std::string path = COptionsFileMgr::PathOf(project);
    if (read_failed_ && FileExists(path)) {
        std::error_code ec;
        std::filesystem::copy_file(path, path + ".bak", std::filesystem::copy_options::overwrite_existing,
                                   ec);
        // Without the copy nothing is written, so the unread file stays in place.
        if (ec) {
            ErrorReporter().ReportFatalError(
                CFatalError(IDS_ERROR_WRITING_FILE, path + ".bak", SystemError{ec.value()}));
            return false;
        }
    }
    if (!file_.WriteOptionsFile(project, workspace_))
        return false;
    // Cleared only after a successful write, so a retry copies again but later saves leave the
    // backup alone.
    read_failed_ = false;
    return true;
}

void CWorkspaceOptions::OnBusDeleted(const CQzBus* bus)
{
    for (CDataWatchList* list : {&workspace_.data_watches, &workspace_.sdram_watches,
                                 &workspace_.sram_watches, &workspace_.scratchpad_watches})
        for (auto& w : *list)
            if (w->ScopeFbus() == bus)
                w->ClearScope();
}

void CWorkspaceOptions::OnRdybusDeleted(const CRdybus* bus)
{
    for (CDataWatchList* list : {&workspace_.data_watches, &workspace_.sdram_watches,
                                 &workspace_.sram_watches, &workspace_.scratchpad_watches})
        for (auto& w : *list)
            if (w->ScopeRdybus() == bus)
                w->ClearScope();
}
