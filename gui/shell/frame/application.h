// The development environment's application: one object for the process.
// Its start-up finds the program's folder and optional parts, reads the
// settings, builds the main frame and acts on the command line (a project
// to open, or a batch file to run). It also owns the managers and takes
// the commands routed to the application.
#pragma once

#include "gui/debug/hardware/hw_console.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/batch_prompt.h"
#include "gui/shell/core/command_router.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/tip_file.h"
#include "gui/shell/frame/manager_commands.h"
#include "gui/shell/project/project_mgr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDebugWindows;
class CDocManager;
class CMainFrame;
class CQtHost;
class CTipDlg;
class QSplashScreen;

// A batch run's hardware-mode console writes to standard error, where the
// batch's build output and the simulator's output go; nobody sees a prompt.
class CBatchConsole : public IConsoleWindow {
public:
    void AppendOutput(const std::string& text) override;
    void SetPrompt(const std::string&) override {}
};

class CForgedesk : public CCmdTarget {
public:
    CForgedesk();
    ~CForgedesk() override;

    // The arguments after the program name; false ends the program at once.
    bool InitInstance(const std::vector<std::string>& args);

    CMainFrame* GetMainFrame() const { return frame_.get(); }
    CDebugWindows* GetDebugWindows() const { return debug_windows_.get(); }
    // The document types: opening files as documents, File New and Open.
    CDocManager* Documents() const { return docs_.get(); }
    CProjectMgr& Projects() { return projects_; }
    CBuildMgr& Build() { return build_; }
    CCommandRouter& Router() { return router_; }
    CProjectCommands& ProjectCommands() { return project_commands_; }
    CBuildCommands& BuildCommands() { return build_commands_; }
    CSettingsStore& Settings() { return settings_; }
    // Another debug manager in place of the application's own (tests);
    // none puts the own one back.
    void SetDebugMgr(IFrameDebug* debug);
    CDebugMgr& DebugMgr() { return debug_mgr_; }
    IFrameDebug* GetDebugMgr() const { return debug_; }

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

    // Opens a file as a document through its document type (the frame's
    // opener); the file joins the recent files. False when no window shows it.
    bool OpenDocumentFile(const std::string& path);
    // Makes a new, empty document of a type (its id, as DocumentTypes
    // gives it); the document windows' own, which tests may replace.
    std::function<bool(int type_id)> new_document;
    const CRecentFileList& RecentFiles() const { return recent_files_; }
    // The tip of the day: modal for the command, without holding up the
    // start-up at start.
    void ShowTipOfTheDay(bool modal);
    CTipOfTheDay& Tips() { return tips_; }
    // The page Print Setup chose last, kept for the run.
    const CPageSettings& PageSetup() const { return page_setup_; }
    CTipDlg* StartupTip() const { return startup_tip_.get(); }
    QSplashScreen* Splash() const { return splash_.get(); }

    // The compiler state seen at this start-up, written when it differs from
    // the one stored at the last (only once settings exist); the stored
    // window layouts then lose their Build toolbar, which starts afresh
    // with or without its Compile button.
    static void UpdateCompilerInstalledSetting(CSettingsStore& store, bool settings_exist, bool installed);
    // Once per user (once settings and their layouts' key exist): the
    // stored window layouts lose their menu bar, and "MenuBarPurged" in
    // "GUIWorkspaceMgr" records that it was done.
    static void PurgeMenuBarState(CSettingsStore& store, bool settings_exist);

private:
    void InstallHost(bool batch);
    void OnFileOpen();
    void OnFileNew();
    void OnRecentFile(int index);
    void OnFilePrintSetup();
    void ShowSplash();
    // The commands' dialogs, shown over the frame.
    void ConnectDialogs();
    // The colouring languages from their files in the program's folder.
    static void RegisterColoringLanguages(const std::string& folder);
    void LogBatchText(const std::string& text);

    CSettingsStore settings_;
    // Declared before the project manager, which closes its project (and
    // with it the debug session) when it goes.
    CDebugMgr debug_mgr_;
    CBuildMgr build_;
    CProjectMgr projects_{build_.Settings(), build_.Output()};
    IFrameDebug* debug_ = &debug_mgr_;
    CProjectCommands project_commands_{projects_};
    CBuildCommands build_commands_{build_};
    CCommandRouter router_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<CDebugWindows> debug_windows_;
    std::unique_ptr<CDocManager> docs_;
    std::unique_ptr<CQtHost> qt_host_;
    std::unique_ptr<CBatchPrompt> batch_prompt_;
    CBatchConsole batch_console_;
    CRecentFileList recent_files_{"Recent File List", "File%d", 4};
    CTipOfTheDay tips_;
    CPageSettings page_setup_;
    std::unique_ptr<QSplashScreen> splash_;
    std::unique_ptr<CTipDlg> startup_tip_;
    IErrorBox* old_box_ = nullptr;
};
