/*
 * Supplies two simulator targets: one in this process, with extension libraries as foreign models,
 * and one on a remote node. The local debugger loads the libraries in PrepareSession, after
 * consent for each path, and puts their getters into its manager's table, from which
 * RegisterForeignModels hands the hooks to the simulator. Unloading ends the session and clears
 * the table before closing a library, because both refer to code inside it. The remote manager
 * opens a connection, starts a callback service and answers console requests through a static
 * function that finds its session in shared state under a lock.
 */
#include "gui/debug/session/sim_targets.h"

#include "gui/debug/session/session_strings.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"
#include "platform/paths.h"
#include "remote/simlink/simlink.h"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>

namespace {

int ReturnOneHook()
{
    return 1;
}

// Reading dlerror also clears it, so the text is fetched once and kept; with no pending error the
// result is empty and can be appended to a message as it is.
std::string DlError()
{
    const char* why = dlerror();
    return why ? std::string(" : ") + why : std::string();
}

// The model's name: the library's file name without folder and extension.
std::string ModelName(const std::string& path)
{
    // With no slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
    // name. The cut is at the first dot: "/opt/libxbarmodel.so" gives "libxbarmodel".
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// ---- local manager ------------------------------------------------------------

CLocalDiraInterfaceMgr::CLocalDiraInterfaceMgr() : CDiraInterfaceMgr(std::make_unique<CLocalDiraInterface>())
{
}

// Starts an empty table with room for count models. A session that has registered the old models
// is ended first, since it was given their hooks.
void CLocalDiraInterfaceMgr::PrepareModelTable(int count)
{
    if (registered_)
        EndSession();
    getters_.clear();
    names_.clear();
    capacity_ = count;
}

int CLocalDiraInterfaceMgr::AddModel(GET_FOREIGN_MODEL_FUNCTIONS getter, const std::string& name)
{
    // A getter beyond the prepared capacity is dropped. The result is the number of models held
    // either way: with a capacity of 2, a third call still returns 2.
    if (static_cast<int>(getters_.size()) < capacity_) {
        getters_.push_back(getter);
        names_.push_back(name);
    }
    return static_cast<int>(getters_.size());
}

// Has to run before the libraries are closed, as the getters point into them. The capacity of 0
// makes AddModel drop everything until PrepareModelTable is called again.
void CLocalDiraInterfaceMgr::ClearModels()
{
    if (registered_)
        EndSession();
    getters_.clear();
    names_.clear();
    capacity_ = 0;
}

void CLocalDiraInterfaceMgr::RegisterForeignModels()
{
    for (size_t i = 0; i < getters_.size(); ++i) {
        // Hooks a model leaves out stay the routine that reports success.
        DIRA_FOREIGN_MODEL_FN hooks[5] = {ReturnOneHook, ReturnOneHook, ReturnOneHook, ReturnOneHook,
                                          ReturnOneHook};
        // The getter may overwrite any of the five slots through these pointers.
        getters_[i](&hooks[0], &hooks[1], &hooks[2], &hooks[3], &hooks[4]);
        if (!Local().Register_Foreign_Model(names_[i].c_str(), hooks[0], hooks[1], hooks[2], hooks[3],
                                            hooks[4]))
            throw CFatalError(session_text::kForeignModels);
    }
    // Reached only when every model was accepted; it tells PrepareModelTable and ClearModels that
    // a session must end before the table changes.
    registered_ = true;
}

void CLocalDiraInterfaceMgr::ReleaseTarget()
{
    // The table itself is kept, so a later session can register the same models without reloading
    // their libraries.
    registered_ = false;
}

void CLocalDiraInterfaceMgr::AfterWorkerEnded()
{
    Local().ReleaseLibrary();
    // Taken after the release so that an error from releasing the library is reported too.
    const std::string why = Local().TakeError();
    if (!why.empty())
        ErrorReporter().ReportText(why);
}

// ---- remote manager -----------------------------------------------------------

CRemoteDiraInterfaceMgr::CRemoteDiraInterfaceMgr()
    : CDiraInterfaceMgr(std::make_unique<CRemoteDiraInterface>())
{
}

void CRemoteDiraInterfaceMgr::SetNodeName(const std::string& name)
{
    // An open connection belongs to the old node, so its session ends before the name changes;
    // ReleaseTarget needs the old name to close it.
    if (connected_)
        EndSession();
    // A leading pair of backslashes is removed: "\\host" is stored as "host".
    node_ = name.rfind("\\\\", 0) == 0 ? name.substr(2) : name;
}

void CRemoteDiraInterfaceMgr::ConnectTarget()
{
    if (Open_Connection(node_.c_str(), RS_MODE_SIMULATION) != 0)
        throw CFatalError(Format(session_text::kRemoteConnect, node_.c_str()));
    connected_ = true;
}

namespace {

// The session whose server console asks for lines, and how many of those
// requests are being answered: a session waits for them before its
// thread ends.
std::mutex console_lock;
std::condition_variable console_left;
// Guarded by console_lock, as is the count below; null means that no session is serving and
// requests get "exit".
CRemoteDiraInterfaceMgr* console_owner = nullptr;
int console_requests = 0;

}  // namespace

// Called back without a session argument, so it looks up the serving session. Counting the request
// under the same lock as the lookup keeps ServeCommands from finishing while the owner is still in
// use.
const char* CRemoteDiraInterfaceMgr::ConsoleInput()
{
    CRemoteDiraInterfaceMgr* owner;
    {
        std::lock_guard<std::mutex> hold(console_lock);
        owner = console_owner;
        if (!owner)
            return "exit";
        ++console_requests;
    }
    // The client library copies the line once this returns; the session
    // may be gone by then.
    thread_local std::string line;
    // Runs without the lock: waiting for a line with it held would block ServeCommands from
    // clearing the owner.
    line = owner->NextConsoleLine();
    std::lock_guard<std::mutex> hold(console_lock);
    if (--console_requests == 0)
        console_left.notify_all();
    return line.c_str();
}

void CRemoteDiraInterfaceMgr::PrepareConsole()
{
    if (!Remote().StartCallbackService(&ConsoleInput))
        throw CFatalError(Format(session_text::kRemoteCallbacks, node_.c_str()));
}

// Publishes this session as the console's owner, runs the remote console until it returns, then
// withdraws and waits for requests still being answered.
void CRemoteDiraInterfaceMgr::ServeCommands()
{
    {
        std::lock_guard<std::mutex> hold(console_lock);
        console_owner = this;
    }
    Remote().RunConsole();
    EndConsole();
    std::unique_lock<std::mutex> hold(console_lock);
    // Cleared before the wait, so new requests get "exit" and the count can only fall. The wait
    // releases the lock, which ConsoleInput needs to count itself out.
    console_owner = nullptr;
    console_left.wait(hold, [] { return console_requests == 0; });
}

void CRemoteDiraInterfaceMgr::ReleaseTarget()
{
    if (!connected_)
        return;
    // A failed close leaves a notice instead of throwing, and connected_ stays set, so a later
    // call tries again.
    if (Close_Connection(node_.c_str()) != 0)
        AddNotice(Format(session_text::kRemoteClose, node_.c_str()));
    else
        connected_ = false;
}

// ---- plug-in consent ----------------------------------------------------------

bool CPluginConsent::MayLoad(const std::string& path)
{
    // A stored consent is checked first and therefore also holds in a batch run, where no question
    // can be asked and allow_plugins decides otherwise.
    if (store_ && store_->GetString(kSection, path) == "1")
        return true;
    if (AppFlags().batch_run) {
        if (AppFlags().allow_plugins)
            return true;
        ErrorReporter().ReportText(Format(session_text::kPluginBatchRefused, path.c_str()));
        return false;
    }
    if (AskUser(Format(session_text::kPluginConsent, path.c_str()), Buttons::YesNo, BoxIcon::Warning) !=
        Answer::Yes) {
        ErrorReporter().ReportText(Format(session_text::kPluginRefused, path.c_str()));
        return false;
    }
    // Only a yes is stored, under the path it was given for; a refused library is asked about
    // again at the next attempt.
    if (store_) {
        store_->SetString(kSection, path, "1");
        store_->Save();
    }
    return true;
}

// ---- local debugger -------------------------------------------------------------

CLocalSimDebugger::CLocalSimDebugger() : CSimDebugger(std::make_unique<CLocalDiraInterfaceMgr>()) {}

CLocalSimDebugger::~CLocalSimDebugger()
{
    // The manager is a member of the base class and so still exists here to end the session before
    // the libraries go.
    UnloadExtensions();
}

void CLocalSimDebugger::SetForeignModelOptions(const CForeignModelOptions& options)
{
    // Equal options keep the loaded libraries and the running session; different ones unload both,
    // and the next PrepareSession loads what the new options name.
    if (options == options_)
        return;
    options_ = options;
    UnloadExtensions();
}

void CLocalSimDebugger::UnloadExtensions()
{
    manager_->EndSession();
    if (local_loaded_)
        UnloadLocalExtensions();
    else if (remote_library_)
        UnloadRemoteExtension();
}

bool CLocalSimDebugger::PrepareSession()
{
    if (options_changed_) {
        manager_->EndSession();
        UnloadExtensions();
        options_changed_ = false;
    }
    // The crossbar model takes this branch whatever the mode, so it wins over a remote extension.
    // Without any extension the table is emptied.
    if (options_.mode == CForeignModelOptions::kLocalExtension || options_.use_xsw_foreign_model) {
        if (!LoadLocalExtensions())
            return false;
    } else if (options_.mode == CForeignModelOptions::kRemoteExtension) {
        if (!LoadRemoteExtension(options_.remote_ext_dll.GetAbsolutePath()))
            return false;
    } else {
        LocalManager().PrepareModelTable(0);
    }
    return manager_->StartSession();
}

bool CLocalSimDebugger::LoadLocalExtensions()
{
    if (local_loaded_)
        return true;
    const bool listed = options_.mode == CForeignModelOptions::kLocalExtension;
    // The count must match the paths gathered below, or AddModel would drop the surplus: two
    // listed libraries plus the crossbar model give 3, and the crossbar model alone gives 1.
    const int count = (listed ? static_cast<int>(options_.local_dlls.size()) : 0) +
                      (options_.use_xsw_foreign_model ? 1 : 0);
    LocalManager().PrepareModelTable(count);
    std::vector<std::string> paths;
    if (listed)
        for (const CFdskFile& f : options_.local_dlls)
            paths.push_back(f.GetAbsolutePath());
    if (options_.use_xsw_foreign_model)
        paths.push_back(platform::program_dir() + "libxbarmodel.so");
    for (size_t i = 0; i < paths.size(); ++i) {
        void* handle = nullptr;
        if (!LoadExtensionLibrary(paths[i], handle)) {
            UnloadLocalExtensions();
            return false;
        }
        // Recorded before the exported functions are looked up, so that a failure from here on
        // closes this library along with the earlier ones.
        libraries_.push_back(handle);
        if (!AddModelFromLibrary(handle, paths[i])) {
            UnloadLocalExtensions();
            return false;
        }
        // The crossbar library was appended last, so the last index identifies it; it alone is
        // given a configuration.
        const bool xbar = options_.use_xsw_foreign_model && i + 1 == paths.size();
        if (xbar) {
            using Configure = int (*)(const char*);
            auto configure = reinterpret_cast<Configure>(dlsym(handle, "ConfigureXbarmodel"));
            if (!configure) {
                ErrorReporter().ReportText(
                    "Simulation extension DLL does not contain the required\nexported function "
                    "\"ConfigureXbarmodel\"." +
                    DlError());
                UnloadLocalExtensions();
                return false;
            }
            configure(options_.xsw_config.c_str());
        }
    }
    local_loaded_ = true;
    return true;
}

bool CLocalSimDebugger::LoadExtensionLibrary(const std::string& path, void*& handle)
{
    // Consent comes before dlopen because loading already runs the library's initialisers.
    if (!consent_.MayLoad(path))
        return false;
    // RTLD_NOW makes unresolved symbols fail here rather than in a running simulation; RTLD_LOCAL
    // keeps one extension's symbols from resolving references in libraries loaded later.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ErrorReporter().ReportText(
            Format("Error loading simulation extension DLL in file '%s'.", path.c_str()) + DlError());
        return false;
    }
    return true;
}

bool CLocalSimDebugger::AddModelFromLibrary(void* handle, const std::string& path)
{
    auto getter = reinterpret_cast<GET_FOREIGN_MODEL_FUNCTIONS>(dlsym(handle, "GetForeignModelFunctions"));
    if (!getter) {
        ErrorReporter().ReportText(
            "Simulation extension DLL does not contain the required\nexported function "
            "\"GetForeignModelFunctions\"." +
            DlError());
        return false;
    }
    LocalManager().AddModel(getter, ModelName(path));
    return true;
}

bool CLocalSimDebugger::LoadRemoteExtension(const std::string& path)
{
    if (remote_library_)
        return true;
    void* handle = nullptr;
    if (!LoadExtensionLibrary(path, handle))
        return false;
    // Stored at once so that UnloadRemoteExtension can close the library if a later step fails.
    remote_library_ = handle;
    LocalManager().PrepareModelTable(1);
    if (!AddModelFromLibrary(handle, path)) {
        UnloadRemoteExtension();
        return false;
    }
    using SetNode = int (*)(const char*);
    auto set_node = reinterpret_cast<SetNode>(dlsym(handle, "SetRemoteNodeName"));
    if (!set_node) {
        ErrorReporter().ReportText(
            "Simulation extension DLL does not contain the required\nexported function \"SetRemoteNodeName\"." +
            DlError());
        UnloadRemoteExtension();
        return false;
    }
    const std::string node = options_.remote_ext_node;
    set_node(node.c_str());
    return true;
}

void CLocalSimDebugger::UnloadLocalExtensions()
{
    // Ends a session that registered the models and drops the getters before dlclose can unmap
    // their code.
    LocalManager().ClearModels();
    for (void* handle : libraries_)
        if (handle && dlclose(handle) != 0)
            ErrorReporter().ReportText("Error freeing the simulation extension DLL." + DlError());
    libraries_.clear();
    local_loaded_ = false;
}

void CLocalSimDebugger::UnloadRemoteExtension()
{
    LocalManager().ClearModels();
    if (remote_library_ && dlclose(remote_library_) != 0)
        ErrorReporter().ReportText("Error freeing the simulation extension DLL." + DlError());
    remote_library_ = nullptr;
}

void CLocalSimDebugger::OnProjectClosed()
{
    // The options are reset last and directly: the libraries are already unloaded, so
    // SetForeignModelOptions has nothing left to do.
    CSimDebugger::OnProjectClosed();
    UnloadExtensions();
    options_ = CForeignModelOptions();
}

// ---- remote debugger ------------------------------------------------------------

CRemoteSimDebugger::CRemoteSimDebugger() : CSimDebugger(std::make_unique<CRemoteDiraInterfaceMgr>()) {}

void CRemoteSimDebugger::SetRemoteNode(const std::string& name)
{
    // Setting the same name again keeps an existing connection; a new one makes the manager end
    // its session.
    if (name == node_)
        return;
    node_ = name;
    RemoteManager().SetNodeName(name);
}

void CRemoteSimDebugger::OnProjectClosed()
{
    // Forgetting the name lets the next project's node reach the manager even when it is the same
    // one.
    node_.clear();
    CSimDebugger::OnProjectClosed();
}
