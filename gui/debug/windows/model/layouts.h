// Window layouts: the main frame's arrangement kept separately for building
// and for debugging, and per project. A layout mode chooses which kinds
// of state a load or save touches and where they are kept:
//
//   mode  workspace                storage        touches
//   0     "MainFrameGUIWorkspace"  settings file  frame placement, display settings
//   1     "BuildGUIWorkspace"      settings file  bars and toolbars
//   2     "DebugGUIWorkspace"      settings file  bars and toolbars
//   3     <project>.fdg            file           open documents
//   4     <project>.fdt            file           open thread code windows
//
// Workspaces in the settings file lie under "GUIWorkspaceMgr\<name>"; a
// layout file holds the same tree at its root. Binary values (placements,
// the bars' state) are hexadecimal texts. The frame itself is reached
// through IWorkspaceFrame, so the rules here run without windows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CProject;
class CSettingsStore;
class CThread;

class IWorkspaceFrame {
public:
    virtual ~IWorkspaceFrame() = default;
    // The frame's own placement (mode 0).
    virtual std::vector<uint8_t> SaveFramePlacement() = 0;
    virtual void RestoreFramePlacement(const std::vector<uint8_t>& placement) = 0;
    // Loading a layout other than the frame's own leaves the frame shown
    // as it is now (maximised stays maximised).
    virtual void RememberShowState() = 0;
    // The docking state of the bars and toolbars (modes 1 and 2), and
    // each bar's kind and name as stored beside it.
    virtual std::vector<uint8_t> SaveBarState() = 0;
    virtual void RestoreBarState(const std::vector<uint8_t>& state) = 0;
    virtual std::vector<std::pair<std::string, std::string>> BarNames() = 0;
    // A toolbar (by its name) that the restored layout no longer names
    // goes back to its place and visibility of the very first start.
    virtual void ResetToolBar(const std::string& name) = 0;
    // The open documents' files in window order (mode 3).
    virtual std::vector<std::string> OpenDocumentPaths() = 0;
    virtual void OpenDocument(const std::string& path) = 0;
    // Mode 0's custom data.
    virtual bool GetWorkbookMode() = 0;
    virtual void SetWorkbookMode(bool on) = 0;
    virtual bool GetHexadecimalDisplay() = 0;
    virtual void SetHexadecimalDisplay(bool on) = 0;
    virtual bool GetVerboseBuildOutput() = 0;
    virtual void SetVerboseBuildOutput(bool on) = 0;
    // Mode 4: the open thread code windows in window order with their
    // frames' placements; opening (or activating) one, and placing it.
    struct ThreadWindow {
        CThread* thread;
        std::vector<uint8_t> placement;
    };
    virtual std::vector<ThreadWindow> ThreadWindows() = 0;
    virtual bool OpenThreadWindow(CThread& thread) = 0;
    virtual void PlaceThreadWindow(CThread& thread, const std::vector<uint8_t>& placement) = 0;
    // The open project (none: no thread window is restored).
    virtual CProject* Project() = 0;
};

class CGuiWorkspaceMgr {
public:
    enum Mode : int {
        kMainFrame = 0,
        kBuild = 1,
        kDebug = 2,
        kProjectDocuments = 3,
        kProjectDebugWindows = 4
    };

    static constexpr const char* kRootKey = "GUIWorkspaceMgr";
    static constexpr const char* kMainFrameWorkspace = "MainFrameGUIWorkspace";
    static constexpr const char* kBuildWorkspace = "BuildGUIWorkspace";
    static constexpr const char* kDebugWorkspace = "DebugGUIWorkspace";
    static constexpr const char* kCustomData = "CustomWorkspaceData";
    static constexpr const char* kThreadWindows = "ThreadWindows";
    static constexpr const char* kThreadWindow = "ThreadWindow";
    static constexpr const char* kWorkbookMode = "WorkbookMode";
    static constexpr const char* kHexadecimalDisplay = "HexadecimalDisplay";
    static constexpr const char* kVerboseBuildOutput = "VerboseBuildOutput";
    static constexpr const char* kThreadName = "ThreadName";
    static constexpr const char* kPlacement = "Placement";
    // The stored state's own keys.
    static constexpr const char* kWorkState = "WorkState_v1_1";
    static constexpr const char* kDockState = "DockState";
    // Each stored bar "Bar-<n>" (n from 0) names its kind and its title
    // beside the docking state: "ClassName" is one of the three kinds
    // below, "WindowName" the title.
    static constexpr const char* kBarKey = "Bar-%d";
    static constexpr const char* kClassName = "ClassName";
    static constexpr const char* kWindowName = "WindowName";
    static constexpr const char* kToolBarInfo = "ToolBarInfoEx";
    static constexpr const char* kDockClass = "QDockWidget";
    static constexpr const char* kToolBarClass = "QToolBar";
    static constexpr const char* kMenuBarClass = "QMenuBar";

    // The settings file that holds modes 0 to 2 (none: they do nothing).
    CGuiWorkspaceMgr(CSettingsStore* settings, IWorkspaceFrame& frame) : settings_(settings), frame_(frame) {}

    bool LoadMainFrameSettings();
    bool SaveMainFrameSettings();
    bool LoadBuildLayout();
    bool SaveBuildLayout();
    bool LoadDebugLayout();
    bool SaveDebugLayout();
    // The project's path without its extension.
    bool LoadProjectDocuments(const std::string& project_path);
    bool SaveProjectDocuments(const std::string& project_path);
    bool LoadProjectLayout(const std::string& project_path);
    bool SaveProjectLayout(const std::string& project_path);

    int GetMode() const { return mode_; }

    // Takes the first stored bar of a workspace in the settings ("Bar-0",
    // "Bar-1", ... up to the first missing) whose value (kClassName or
    // kWindowName) is exactly the match out of the layout, with its toolbar
    // information; false when the workspace stores no such bar. The
    // settings are not saved here.
    static bool RemoveStoredBar(CSettingsStore& store, const char* workspace, const char* value,
                                const std::string& match);

    // A stored thread name: the part before the first "///" is the
    // thread's, the part after it the chip's (empty without "///").
    static void SplitThreadName(const std::string& stored, std::string& thread, std::string& chip);

private:
    bool LoadRegistry(int mode, const char* workspace);
    bool SaveRegistry(int mode, const char* workspace);
    bool LoadFile(int mode, const std::string& path);
    bool SaveFile(int mode, const std::string& path);
    // The state of the current mode read from, or written to, the tree
    // under root.
    void Read(const CSettingsStore& store, const std::string& root);
    void Write(CSettingsStore& store, const std::string& root);
    void ReadCustomData(const CSettingsStore& store, const std::string& root);
    void WriteCustomData(CSettingsStore& store, const std::string& root);

    CSettingsStore* settings_;
    IWorkspaceFrame& frame_;
    int mode_ = kMainFrame;
};
