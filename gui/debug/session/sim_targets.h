// The two simulator targets with their session managers and debuggers:
// the simulator library in this process, with the foreign-model plug-ins
// the project names, and a simulation server reached over the network.
#pragma once

#include "gui/debug/debug_records.h"
#include "gui/debug/session/sim_debugger.h"

#include <string>
#include <vector>

class CSettingsStore;

using GET_FOREIGN_MODEL_FUNCTIONS = int (*)(DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*,
                                            DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*,
                                            DIRA_FOREIGN_MODEL_FN*);

class CLocalDiraInterfaceMgr : public CDiraInterfaceMgr {
public:
    CLocalDiraInterfaceMgr();
    CLocalDiraInterface& Local() { return static_cast<CLocalDiraInterface&>(Target()); }

    void PrepareModelTable(int count);
    int AddModel(GET_FOREIGN_MODEL_FUNCTIONS getter, const std::string& name);
    void ClearModels();
    int GetModelCount() const { return static_cast<int>(getters_.size()); }

protected:
    void RegisterForeignModels() override;
    void ReleaseTarget() override;
    void AfterWorkerEnded() override;

private:
    int capacity_ = 0;
    std::vector<GET_FOREIGN_MODEL_FUNCTIONS> getters_;
    std::vector<std::string> names_;
    std::atomic<bool> registered_{false};
};

class CRemoteDiraInterfaceMgr : public CDiraInterfaceMgr {
public:
    CRemoteDiraInterfaceMgr();
    // A leading "\\" is dropped; a connected session ends first.
    void SetNodeName(const std::string& name);
    const std::string& GetNodeName() const { return node_; }
    bool IsConnected() const { return connected_; }
    CRemoteDiraInterface& Remote() { return static_cast<CRemoteDiraInterface&>(Target()); }

protected:
    void ConnectTarget() override;
    // The server sends the simulator's call-backs only while its console
    // runs, so the session's lines go through that console: the server
    // asks for each line once the one before has ended.
    void PrepareConsole() override;
    void ServeCommands() override;
    // The server's console keeps no line half-read between two requests.
    void ResetConsole() override {}
    void ReleaseTarget() override;

private:
    // The server's console asks for its next line (on the client
    // library's console-input thread).
    static const char* ConsoleInput();

    std::string node_;
    std::atomic<bool> connected_{false};
};

// Whether a plug-in library may be loaded: the user agrees once per
// library path (remembered in the settings), and a batch run only with
// the command-line switch.
class CPluginConsent {
public:
    static constexpr const char* kSection = "Simulator Plug-ins";
    void Attach(CSettingsStore* store) { store_ = store; }
    bool MayLoad(const std::string& path);

private:
    CSettingsStore* store_ = nullptr;
};

class CLocalSimDebugger : public CSimDebugger {
public:
    CLocalSimDebugger();
    ~CLocalSimDebugger() override;

    CLocalDiraInterfaceMgr& LocalManager() { return static_cast<CLocalDiraInterfaceMgr&>(*manager_); }
    CPluginConsent& Consent() { return consent_; }
    // Loads the extensions the options name, then starts the session
    // thread, which registers their hooks before the console starts.
    bool PrepareSession() override;
    void SetForeignModelOptions(const CForeignModelOptions& options);
    void MarkOptionsChanged() { options_changed_ = true; }
    void UnloadExtensions();
    void OnProjectClosed() override;
    int LoadedLibraryCount() const { return static_cast<int>(libraries_.size()); }

private:
    bool LoadLocalExtensions();
    bool LoadRemoteExtension(const std::string& path);
    bool LoadExtensionLibrary(const std::string& path, void*& handle);
    bool AddModelFromLibrary(void* handle, const std::string& path);
    void UnloadLocalExtensions();
    void UnloadRemoteExtension();

    CForeignModelOptions options_;
    CPluginConsent consent_;
    std::vector<void*> libraries_;
    bool local_loaded_ = false;
    void* remote_library_ = nullptr;
    bool options_changed_ = false;
};

class CRemoteSimDebugger : public CSimDebugger {
public:
    CRemoteSimDebugger();
    CRemoteDiraInterfaceMgr& RemoteManager() { return static_cast<CRemoteDiraInterfaceMgr&>(*manager_); }
    void SetRemoteNode(const std::string& name);
    const std::string& GetRemoteNode() const { return node_; }
    void OnProjectClosed() override;

private:
    std::string node_;
};
