// The debugging side's per-project state as the project manager sees it
// until debug sessions exist: the options file is read when a project
// opens and written when it is saved. A file that cannot be read is never
// written over from what happened to be read: it is kept, beside the new
// one, as "<name>.fdo.bak" when the project is next saved.
#pragma once

#include "gui/debug/debug_records.h"
#include "gui/shell/project/options_file.h"
#include "gui/shell/project/project_mgr.h"

class CWorkspaceOptions : public IDebugSide {
public:
    bool OnProjectOpened(CProject& project) override;
    void OnProjectClosed() override;
    bool SaveOptionsFile(CProject& project) override;
    CForeignModelOptions* GetForeignModelOptions() override { return &workspace_.foreign_models; }
    void OnBusDeleted(const CQzBus* bus) override;
    void OnRdybusDeleted(const CRdybus* bus) override;

    CDebugWorkspace& Workspace() { return workspace_; }
    // True when the file read at the open had an error.
    bool ReadFailed() const { return read_failed_; }

private:
    CDebugWorkspace workspace_;
    COptionsFileMgr file_;
    bool read_failed_ = false;
};
