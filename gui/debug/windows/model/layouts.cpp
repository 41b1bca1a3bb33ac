/*
 * Saves and restores the window layouts, three of them in the shared settings store and two in
 * files beside a project. Every public load or save goes through LoadRegistry, SaveRegistry,
 * LoadFile or SaveFile, which set mode_ and then hand a store and a root key to Read or Write.
 * Those two, and the custom data methods they end with, branch on mode_ to decide which parts
 * belong to the layout, so it must be set before they run. What is read is applied to frame_ at
 * once, and what is written is asked from it.
 */
#include "gui/debug/windows/model/layouts.h"

#include "gui/debug/chip.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/project/project.h"

#include <filesystem>
#include <set>

namespace {

std::string Key(const std::string& root, const std::string& sub)
{
    // An empty root leaves out the separator, so the same Read and Write serve project files,
    // whose sections sit at the top level, and the settings store, whose sections sit below a
    // workspace key.
    return root.empty() ? sub : root + "\\" + sub;
}

// A missing or unreadable value gives the fallback.
bool ReadFlag(const CSettingsStore& store, const std::string& section, const char* name, bool missing)
{
    uint32_t v = 0;
    if (!DecodeDword(store.GetString(section, name), v))
        return missing;
    // Only a stored 1 means on. Any other readable number is off and does not bring in the
    // fallback.
    return v == 1;
}

bool ReadBytes(const CSettingsStore& store, const std::string& section, const char* name,
               std::vector<uint8_t>& bytes)
{
    std::string text = store.GetString(section, name);
    // An absent value reads as empty text and fails here without touching bytes, so callers must
    // go by the result and not by the buffer.
    return !text.empty() && DecodeBinary(text, bytes);
}

}  // namespace

bool CGuiWorkspaceMgr::LoadMainFrameSettings()
{
    return LoadRegistry(kMainFrame, kMainFrameWorkspace);
}
bool CGuiWorkspaceMgr::SaveMainFrameSettings()
{
    return SaveRegistry(kMainFrame, kMainFrameWorkspace);
}
bool CGuiWorkspaceMgr::LoadBuildLayout()
{
    return LoadRegistry(kBuild, kBuildWorkspace);
}
bool CGuiWorkspaceMgr::SaveBuildLayout()
{
    return SaveRegistry(kBuild, kBuildWorkspace);
}
bool CGuiWorkspaceMgr::LoadDebugLayout()
{
    return LoadRegistry(kDebug, kDebugWorkspace);
}
bool CGuiWorkspaceMgr::SaveDebugLayout()
{
    return SaveRegistry(kDebug, kDebugWorkspace);
}
bool CGuiWorkspaceMgr::LoadProjectDocuments(const std::string& p)
{
    // The suffix is appended to the path as given, not put in place of an extension: "demo" keeps
    // its documents in "demo.fdg" and its thread windows in "demo.fdt".
    return LoadFile(kProjectDocuments, p + ".fdg");
}
bool CGuiWorkspaceMgr::SaveProjectDocuments(const std::string& p)
{
    return SaveFile(kProjectDocuments, p + ".fdg");
}
bool CGuiWorkspaceMgr::LoadProjectLayout(const std::string& p)
{
    return LoadFile(kProjectDebugWindows, p + ".fdt");
}
bool CGuiWorkspaceMgr::SaveProjectLayout(const std::string& p)
{
    return SaveFile(kProjectDebugWindows, p + ".fdt");
}

void CGuiWorkspaceMgr::SplitThreadName(const std::string& stored, std::string& thread, std::string& chip)
{
    // "recv///chip0" splits at 4 into "recv" and, from 4 + 3 on, "chip0". Without a separator the
    // whole text is the thread and the chip is empty.
    size_t at = stored.find("///");
    thread = stored.substr(0, at);
    chip = at == std::string::npos ? std::string() : stored.substr(at + 3);
}

// Takes the first stored bar whose given value equals match out of a workspace's dock state. The
// saved bar state itself stays as it is; Read later notices that the toolbar has no entry and
// resets it. The change is made in the store only, and saving it is up to the caller.
bool CGuiWorkspaceMgr::RemoveStoredBar(CSettingsStore& store, const char* workspace, const char* value,
                                       const std::string& match)
{
    const std::string dock = Key(Key(Key(kRootKey, workspace), kWorkState), kDockState);
    for (int n = 0;; ++n) {
        const std::string bar = Key(dock, Format(kBarKey, n));
        // Bars are numbered from 0 without gaps by Write, so the first missing number ends the
        // search.
        if (!store.HasSection(bar))
            return false;
        if (store.GetString(bar, value) != match)
            continue;
        store.RemoveSection(Key(bar, kToolBarInfo));
        store.RemoveSection(bar);
        return true;
    }
}

bool CGuiWorkspaceMgr::LoadRegistry(int mode, const char* workspace)
{
    // Set even when the load then fails, because ReadCustomData below already depends on it.
    mode_ = mode;
    const std::string root = Key(kRootKey, workspace);
    if (!settings_)
        return false;
    if (!settings_->HasSection(Key(root, kWorkState))) {
        // The display settings take their defaults on the very first start.
        if (mode == kMainFrame)
            ReadCustomData(*settings_, root);
        // The result says whether a stored layout was found, so it is false even when the main
        // frame has just been given its defaults.
        return false;
    }
    Read(*settings_, root);
    return true;
}

bool CGuiWorkspaceMgr::SaveRegistry(int mode, const char* workspace)
{
    mode_ = mode;
    if (!settings_)
        return false;
    const std::string root = Key(kRootKey, workspace);
    // The workspace's section is dropped before Write fills it again, so that the save does not
    // add to what an earlier one left there.
    settings_->RemoveSection(root);
    Write(*settings_, root);
    return settings_->Save();
}

bool CGuiWorkspaceMgr::LoadFile(int mode, const std::string& path)
{
    mode_ = mode;
    // A project opened for the first time has no layout files yet.
    std::error_code ec;
    // The error_code form reports an unreadable path as false instead of throwing, so it is
    // treated like a missing file.
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    CSettingsStore file(path);
    if (!file.Load() || !file.HasSection(kWorkState))
        return false;
    Read(file, "");
    return true;
}

bool CGuiWorkspaceMgr::SaveFile(int mode, const std::string& path)
{
    mode_ = mode;
    CSettingsStore file(path);
    // Nothing is loaded beforehand: the layout is written as a whole and not merged with the
    // file's previous content.
    Write(file, "");
    return file.Save();
}

// Applies a stored layout to the frame, in the order placement, bars, documents, custom data. A
// part that is absent or cannot be decoded is passed over and the rest still takes effect.
void CGuiWorkspaceMgr::Read(const CSettingsStore& store, const std::string& root)
{
    const std::string state = Key(root, kWorkState);
    std::vector<uint8_t> bytes;
    if (mode_ == kMainFrame) {
        if (ReadBytes(store, state, kPlacement, bytes))
            frame_.RestoreFramePlacement(bytes);
    } else {
        frame_.RememberShowState();
    }
    const std::string dock = Key(state, kDockState);
    if ((mode_ == kBuild || mode_ == kDebug) && ReadBytes(store, dock, "State", bytes)) {
        // The bar state has to be restored before the toolbars are checked, since restoring it
        // afterwards would undo the resets below.
        frame_.RestoreBarState(bytes);
        // A toolbar whose stored bar was taken out (the start-up does so
        // when the compiler came or went) starts afresh.
        std::set<std::string> stored;
        // Collects the window names of the toolbars that still have an entry; entries of other
        // classes are left out, so they never cause a reset.
        for (const std::string& bar : store.SubSectionNames(dock))
            if (StartsWith(bar, "Bar-") && store.GetString(Key(dock, bar), kClassName) == kToolBarClass)
                stored.insert(store.GetString(Key(dock, bar), kWindowName));
        // A toolbar the frame has now but the store does not list is reset by name.
        for (const auto& [class_name, window_name] : frame_.BarNames())
            if (class_name == kToolBarClass && !stored.count(window_name))
                frame_.ResetToolBar(window_name);
    }
    if (mode_ == kProjectDocuments) {
        const std::string docs = Key(state, "Documents");
        uint32_t count = 0;
        DecodeDword(store.GetString(docs, "Count"), count);
        for (uint32_t i = 0; i < count; ++i) {
            std::string path = store.GetString(docs, Format("Document%u", i));
            // An empty entry ends the list even if the count promises more, whereas a path whose
            // file is gone skips only that document.
            if (path.empty())
                break;
            std::error_code ec;
            // A file that went away since is left out without a word.
            if (std::filesystem::is_regular_file(path, ec))
                frame_.OpenDocument(path);
        }
    }
    ReadCustomData(store, root);
}

void CGuiWorkspaceMgr::Write(CSettingsStore& store, const std::string& root)
{
    const std::string state = Key(root, kWorkState);
    // Loading takes a missing section to mean that no layout was stored. It is created here
    // because the project's thread windows write nothing below it, and their file would otherwise
    // be refused.
    store.AddSection(state);
    if (mode_ == kMainFrame)
        store.SetString(state, kPlacement, EncodeBinary(frame_.SaveFramePlacement()));
    if (mode_ == kBuild || mode_ == kDebug) {
        const std::string dock = Key(state, kDockState);
        store.SetString(dock, "State", EncodeBinary(frame_.SaveBarState()));
        int n = 0;
        // Besides the encoded state, each bar gets an entry of its own with class and window name.
        // RemoveStoredBar searches these and Read compares them with the frame's bars, so both
        // names must be written as BarNames gives them.
        for (const auto& [class_name, window_name] : frame_.BarNames()) {
            const std::string bar = Key(dock, Format(kBarKey, n++));
            store.SetString(bar, kClassName, class_name);
            store.SetString(bar, kWindowName, window_name);
        }
    }
    if (mode_ == kProjectDocuments) {
        const std::string docs = Key(state, "Documents");
        std::vector<std::string> paths = frame_.OpenDocumentPaths();
        // The count is written along with the numbered paths because Read uses it as its loop
        // limit; two open documents give a count of 2 and the entries Document0 and Document1.
        store.SetString(docs, "Count", EncodeDword(static_cast<uint32_t>(paths.size())));
        for (size_t i = 0; i < paths.size(); ++i)
            store.SetString(docs, Format("Document%zu", i), paths[i]);
    }
    WriteCustomData(store, root);
}

// Writes what only two of the modes have: the display settings for the main frame, and the open
// thread windows for a project. In the other modes it does nothing.
void CGuiWorkspaceMgr::WriteCustomData(CSettingsStore& store, const std::string& root)
{
    if (mode_ == kMainFrame) {
        const std::string node = Key(root, kCustomData);
        store.SetString(node, kWorkbookMode, EncodeDword(frame_.GetWorkbookMode() ? 1 : 0));
        store.SetString(node, kHexadecimalDisplay, EncodeDword(frame_.GetHexadecimalDisplay() ? 1 : 0));
        store.SetString(node, kVerboseBuildOutput, EncodeDword(frame_.GetVerboseBuildOutput() ? 1 : 0));
    } else if (mode_ == kProjectDebugWindows) {
        const std::string node = Key(root, kThreadWindows);
        store.RemoveSection(node);
        // Added back at once, so the section exists even when no thread window is open.
        store.AddSection(node);
        int n = 0;
        for (const IWorkspaceFrame::ThreadWindow& w : frame_.ThreadWindows()) {
            const std::string entry = Key(node, Format("%s%d", kThreadWindow, n++));
            // The chip's name goes along because the thread is looked up within its chip on
            // loading; SplitThreadName takes the two apart again, so both must use the same
            // separator.
            store.SetString(entry, kThreadName, w.thread->GetName() + "///" + w.thread->GetChip()->GetName());
            store.SetString(entry, kPlacement, EncodeBinary(w.placement));
        }
    }
}

void CGuiWorkspaceMgr::ReadCustomData(const CSettingsStore& store, const std::string& root)
{
    if (mode_ == kMainFrame) {
        const std::string node = Key(root, kCustomData);
        // On a first start these fallbacks are the defaults: workbook mode and hexadecimal display
        // on, verbose build output off.
        frame_.SetWorkbookMode(ReadFlag(store, node, kWorkbookMode, true));
        frame_.SetHexadecimalDisplay(ReadFlag(store, node, kHexadecimalDisplay, true));
        frame_.SetVerboseBuildOutput(ReadFlag(store, node, kVerboseBuildOutput, false));
        return;
    }
    if (mode_ != kProjectDebugWindows)
        return;
    const std::string node = Key(root, kThreadWindows);
    CProject* project = frame_.Project();
    // Chips and threads are looked up by name in the open project, so the project has to be there
    // before its layout is loaded.
    if (!project || !store.HasSection(node))
        return;
    for (int n = 0;; ++n) {
        const std::string entry = Key(node, Format("%s%d", kThreadWindow, n));
        // Entries are numbered without gaps when saved, so the first missing one marks the end.
        if (!store.HasSection(entry))
            break;
        std::string thread_name, chip_name;
        SplitThreadName(store.GetString(entry, kThreadName), thread_name, chip_name);
        CChip* chip = nullptr;
        if (!project->FindChip(chip_name, chip))
            break;
        CThread* thread = nullptr;
        // A window is opened only for a thread that was found. If either step fails, this entry is
        // skipped and the next one is tried.
        if (!chip->FindThreadByName(thread_name, thread) || !frame_.OpenThreadWindow(*thread))
            continue;
        std::vector<uint8_t> placement;
        // The window must be open before it can be placed. Without a readable placement it stays
        // where it opened.
        if (ReadBytes(store, entry, kPlacement, placement))
            frame_.PlaceThreadWindow(*thread, placement);
    }
}
